#pragma once

// What a fuzz target offers besides libFuzzer's two entry points: the seed inputs its fuzzing starts from,
// the pieces that steer its parsers, and a mending of a mutated input. The mutation driver
// (MutationDriver.cpp) uses these where libFuzzer is not at hand; each target's seed file defines them.

#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace obt::fuzz
{
struct Seed
{
    juce::String name;   // its file name in a corpus; a kind's seeds start with the kind and a "-"
    juce::MemoryBlock bytes;
};

std::vector<Seed> seeds();

/** Byte strings worth inserting or writing over an input. */
std::vector<juce::MemoryBlock> tokens();

/** Single bytes worth putting in place of one. */
std::string characters();

/** Brings a mutated input closer to one the target reads to its end (a length field, say). */
void mend (juce::MemoryBlock& input, juce::Random& rng);

/** Where the driver writes an input that crashed the target, in the working folder. */
extern const char* const crashFileName;
} // namespace obt::fuzz

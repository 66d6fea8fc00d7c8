#pragma once

// What the user hears apart from the parameters: the sound with its slices and the eight pattern slots.
// A published kit is never changed again; edits copy it, so the audio thread can read one through a raw
// pointer for a whole block without a lock.

#include "Pattern.h"
#include "Slicing.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <memory>
#include <vector>

namespace obt
{
/** A loaded sound, shared between kits and never changed after it is made. */
struct SampleData
{
    juce::AudioBuffer<float> audio;  // always two channels; a mono source is duplicated into both
    double sampleRate = 48000.0;     // slice positions count samples at this rate
    juce::String name;
    int builtinIndex = -1;           // built-in voice 0 .. 6, or -1 for a user's file
    std::vector<float> mono;         // mixToMono (audio)
    Analysis analysis;
    juce::String packedAudio;        // user files only: the compressed text kept in the saved state
    std::size_t bytes = 0;           // the memory all of the above holds: soundBytes, worked out once when made
};

constexpr int patternSlots = 8;

/** "A" to "H". Clamped, as the letter also goes into file names, where '/' or '@' must never appear. */
inline juce::String slotLetter (int slot)
{
    return juce::String::charToString ((juce::juce_wchar) ('A' + juce::jlimit (0, patternSlots - 1, slot)));
}

// The sounds a kit can hold, whether loaded from a file or restored from a project: rates from 8 to
// 192 kHz, and at most the first 30 seconds.
constexpr double lowestSoundRate = 8000.0;
constexpr double highestSoundRate = 192000.0;
constexpr double longestSoundSeconds = 30.0;

constexpr bool isUsableSoundRate (double rate) { return rate >= lowestSoundRate && rate <= highestSoundRate; }

/** The most samples of a sound at this rate that a kit keeps. */
constexpr juce::int64 longestSoundSamples (double rate) { return (juce::int64) (rate * longestSoundSeconds); }

/** The sound, at most 16 slices ordered by start, and the slots A to H. Default: no sound, all rests. */
struct Kit
{
    std::shared_ptr<const SampleData> sample;
    std::vector<Slice> slices;
    std::array<Pattern, patternSlots> patterns {};
};

} // namespace obt

#pragma once

// FLAC files for the reader's benchmarks and scripts/profile.sh: a valid stream of noise, and hostile files of
// any size (tests/support/FlacFrames.h): nothing but frame headers, frame headers each followed by what libFLAC
// takes for samples stored plainly, one long frame repeated with every copy numbered 0, and a 30 s stream's
// frames in reverse order. Each hostile file is refused or loads at about the cost of a valid 30 s stream.

#include "FlacFrames.h"
#include "ReaderWorkloads.h"
#include "SoundFileWriter.h"

#include <cstdint>

namespace obt::bench
{
constexpr int flacRate = 44100;

/** Stereo 16-bit noise, which FLAC packs as badly as any sound. */
inline float flacNoise (int c, int i)
{
    auto h = (std::uint32_t) i * 2654435761u ^ (std::uint32_t) (c + 1) * 0x9e3779b9u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    return (float) ((int) (h & 0xffff) - 32768) / 65536.0f;
}

/** A valid stereo 16-bit FLAC of `seconds` of noise, as libsndfile writes it. */
inline juce::MemoryBlock noiseFlac (double seconds)
{
    return test::soundFileBytes (SF_FORMAT_FLAC | SF_FORMAT_PCM_16, flacRate, 2, (int) (seconds * flacRate), flacNoise);
}

/** The stream header of a short valid stream, with its length unknown: hostile files follow it. */
inline juce::MemoryBlock hostileHead()
{
    auto head = test::splitFlac (noiseFlac (0.1)).head;
    test::setFlacTotalSamples (head, 0);
    return head;
}

/** The hostile files by name, at `bytes` each (the backward one is a 30 s stream's). */
inline juce::MemoryBlock hostileFlac (const juce::String& kind, size_t bytes)
{
    if (kind == "false-headers")
        return test::falseFrameHeaders (hostileHead(), bytes);
    if (kind == "false-headers-with-bodies")
        return test::falseFramesWithBodies (hostileHead(), bytes);
    if (kind == "repeated-frames")
        return test::repeatedSilentFrames (hostileHead(), bytes);
    if (kind == "backward-frames")
        return test::backwardFrames (noiseFlac (30.0));
    return {};
}
} // namespace obt::bench

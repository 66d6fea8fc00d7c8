#pragma once

// MP3 files for the reader's benchmarks and scripts/profile.sh: valid streams as libsndfile's writer (lame)
// writes them at its best quality, libsndfile's own read of such a file, and hostile files of any size
// (tests/support/Mp3Files.h): one frame header over and over, frames of noise, one frame repeated, and silent
// frames among headers of free-format frames that would send mpg123 searching ahead. A hostile file loads at no more cost than a
// valid one of its size, of which 30 seconds are decoded.

#include "FlacWorkloads.h"
#include "Mp3Files.h"
#include "ReaderWorkloads.h"
#include "SoundFileWriter.h"

#include <cmath>
#include <vector>

namespace obt::bench
{
constexpr int mp3Rate = 44100;

/** Chords under a little noise in stereo: a sound lame spends many bits on, as on most music. */
inline float mp3Music (int c, int i)
{
    const double t = (double) i / mp3Rate;
    double x = 0.0;
    for (const double pitch : { 220.0, 277.2, 329.6, 440.0 })
        x += std::sin (2.0 * juce::MathConstants<double>::pi * pitch * (c == 0 ? 1.0 : 1.002) * t);
    const double beat = 1.0 - std::fmod (t, 0.25) / 0.25;
    return (float) (0.15 * x * (0.4 + 0.6 * beat) + 0.2 * flacNoise (c, i));
}

/** A valid stereo MP3 of `seconds` of that sound, as libsndfile writes it (its Xing frame first). */
inline juce::MemoryBlock validMp3 (double seconds)
{
    return test::soundFileBytes (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, mp3Rate, 2, (int) (seconds * mp3Rate), mp3Music);
}

/** The hostile files by name, and a valid file of their size (its first `bytes` of a longer stream). */
inline juce::MemoryBlock mp3Of (const juce::String& kind, size_t bytes)
{
    if (kind == "false-headers")
        return test::falseMp3Headers (bytes);
    if (kind == "repeated-frames")
        return test::repeatedMp3Frame (validMp3 (1.0), bytes);
    if (kind == "noise-frames")
        return test::noiseMp3Frames (bytes);
    if (kind == "free-format-lures")
        return test::freeFormatLures (bytes);
    if (kind == "valid-of-size")
    {
        // That sound takes lame some 240 kbit/s: a stream of more bytes than wanted, cut where they end.
        auto valid = validMp3 ((double) bytes / 25000.0);
        valid.setSize (std::min (valid.getSize(), bytes));
        return valid;
    }
    return validMp3 (30.0);
}

/** libsndfile's own read of a whole MP3 file, opened by its path: how many frames it gave. */
inline juce::int64 readWithLibsndfile (const juce::File& file)
{
    SF_INFO info {};
    SNDFILE* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (sound == nullptr)
        return 0;
    std::vector<float> block ((size_t) 4096 * (size_t) info.channels);
    juce::int64 frames = 0;
    for (sf_count_t got; (got = sf_readf_float (sound, block.data(), 4096)) > 0;)
        frames += got;
    sf_close (sound);
    return frames;
}
} // namespace obt::bench

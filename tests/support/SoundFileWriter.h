#pragma once

// Sound files of every kind that libsndfile writes, and an Ogg stream in a RIFF file, which it does not,
// made by the tests and the load fuzzer's seed writer.
// Integer and companded kinds are written from integers, so that a lossless file holds exactly the values
// given (libsndfile scales floats by 2^(bits-1) - 1 on the way to integers, which would move them).

#include <juce_core/juce_core.h>

#include <sndfile.h>

#include <cmath>
#include <functional>
#include <vector>

namespace obt::test
{
/** Whether a file of this libsndfile format holds floating-point or lossy samples rather than integers. */
inline bool writtenAsFloat (int format)
{
    switch (format & SF_FORMAT_SUBMASK)
    {
        case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE: case SF_FORMAT_VORBIS: case SF_FORMAT_OPUS:
        case SF_FORMAT_MPEG_LAYER_III:
            return true;
        default:
            return false;
    }
}

/** Writes `file` in the libsndfile `format` (major and sub type), its channel c, sample i holding
    fn (c, i) (integer formats clamp it to [-1, 1)); true when libsndfile wrote it all. For integer formats, give values on the
    format's steps to have them back exactly. `bitrateMode`: an MP3's SF_BITRATE_MODE_..., or -1 for the writer's own. */
inline bool writeSoundFile (const juce::File& file, int format, int rate, int channels, int n,
                            const std::function<float (int, int)>& fn, int bitrateMode = -1)
{
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* sound = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    if (sound == nullptr)
        return false;
    // Lossy kinds at their best quality, so that a test can hold them to a close tolerance.
    double bestQuality = 0.0;
    sf_command (sound, SFC_SET_COMPRESSION_LEVEL, &bestQuality, sizeof (bestQuality));
    if (bitrateMode >= 0 && sf_command (sound, SFC_SET_BITRATE_MODE, &bitrateMode, sizeof (bitrateMode)) != SF_TRUE)
    {
        sf_close (sound);
        return false;
    }

    std::vector<float> floats ((size_t) n * (size_t) channels);
    std::vector<int> ints (floats.size());
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < channels; ++c)
        {
            const auto k = (size_t) (i * channels + c);
            floats[k] = fn (c, i);
            ints[k] = (int) juce::jlimit (-2147483648.0, 2147483647.0, std::round ((double) floats[k] * 2147483648.0));
        }

    const auto written = writtenAsFloat (format) ? sf_writef_float (sound, floats.data(), n)
                                                 : sf_writef_int (sound, ints.data(), n);
    return sf_close (sound) == 0 && written == n;
}

/** The bytes of the file writeSoundFile writes with these arguments; empty where it fails. */
inline juce::MemoryBlock soundFileBytes (int format, int rate, int channels, int n, const std::function<float (int, int)>& fn,
                                         int bitrateMode = -1)
{
    const juce::TemporaryFile temporary (".sound");
    juce::MemoryBlock bytes;
    if (! writeSoundFile (temporary.getFile(), format, rate, channels, n, fn, bitrateMode) || ! temporary.getFile().loadFileAsData (bytes))
        return {};
    return bytes;
}

/** A RIFF/WAVE file such as the old Vorbis ACM codecs wrote: a `fmt ` chunk with `formatTag` and a `data`
    chunk that holds the whole Ogg stream `ogg`. */
inline juce::MemoryBlock oggInRiff (const juce::MemoryBlock& ogg, int formatTag, int channels, int rate)
{
    juce::MemoryOutputStream out;
    const auto pad = (int) (ogg.getSize() & 1);
    out.write ("RIFF", 4);
    out.writeInt (4 + 26 + 8 + (int) ogg.getSize() + pad);
    out.write ("WAVEfmt ", 8);
    out.writeInt (18);
    out.writeShort ((short) formatTag);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * channels * 2);   // what a 16-bit PCM file would need, as those codecs wrote
    out.writeShort ((short) (2 * channels));
    out.writeShort (16);
    out.writeShort (0);
    out.write ("data", 4);
    out.writeInt ((int) ogg.getSize());
    out.write (ogg.getData(), ogg.getSize());
    if (pad != 0)
        out.writeByte (0);
    return out.getMemoryBlock();
}

/** x rounded to the steps of a `bits`-bit integer sample. */
inline float onSteps (float x, int bits)
{
    const float full = (float) (1 << (bits - 1));
    return std::round (x * full) / full;
}
} // namespace obt::test

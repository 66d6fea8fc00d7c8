#pragma once

// mpg123's own decode of a whole MP3 file, opened by its path and set up as libsndfile sets it up (float
// samples at the stream's rate, gapless, no stream that changes kind midway): the reference an MP3's load is
// held to. Written plainly with mpg123's file API, apart from the plug-in's reader.

#include <juce_core/juce_core.h>

#include <mpg123.h>

#include <vector>

namespace obt::test
{
struct Mpg123Decode
{
    double rate = 0.0;
    int channels = 0;
    std::vector<float> samples;   // every channel, interleaved

    juce::int64 frames() const { return channels > 0 ? (juce::int64) samples.size() / channels : 0; }
    float sample (int channel, juce::int64 frame) const { return samples[(size_t) (frame * channels + channel)]; }
};

inline Mpg123Decode decodeWithMpg123 (const juce::File& file)
{
    Mpg123Decode decoded;
    mpg123_init();
    auto* handle = mpg123_new (nullptr, nullptr);
    if (handle == nullptr)
        return decoded;
    mpg123_param (handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 1.0);
    mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN | MPG123_QUIET, 1.0);
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg123_open (handle, file.getFullPathName().toRawUTF8()) == MPG123_OK
        && mpg123_getformat (handle, &rate, &channels, &encoding) == MPG123_OK && channels > 0)
    {
        if (encoding != MPG123_ENC_FLOAT_32)
            mpg123_format (handle, rate, channels, MPG123_ENC_FLOAT_32);
        decoded.rate = (double) rate;
        decoded.channels = channels;
        std::vector<float> block ((size_t) 4096 * (size_t) channels);
        for (;;)
        {
            size_t done = 0;
            const int status = mpg123_read (handle, block.data(), block.size() * sizeof (float), &done);
            decoded.samples.insert (decoded.samples.end(), block.begin(), block.begin() + (std::ptrdiff_t) (done / sizeof (float)));
            if (status != MPG123_OK)
                break;
        }
        mpg123_close (handle);
    }
    mpg123_delete (handle);
    return decoded;
}
} // namespace obt::test

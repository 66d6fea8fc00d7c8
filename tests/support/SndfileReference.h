#pragma once

// What libsndfile itself gives for a sound file opened by its path: the reference the reader's samples are
// compared with.

#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <algorithm>
#include <vector>

namespace obt::test
{
struct SndfileRead
{
    bool opened = false;
    double rate = 0.0;
    int channels = 0;
    std::vector<float> samples;   // every channel, interleaved
};

/** What libsndfile reads of `file` (up to `most` frames), given its path; nothing where it does not open it. */
inline SndfileRead sndfileSamples (const juce::File& file, int most)
{
    SndfileRead read;
    SF_INFO info {};
    SNDFILE* in = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (in == nullptr)
        return read;
    read.opened = true;
    read.rate = info.samplerate;
    read.channels = info.channels;
    read.samples.resize ((size_t) most * (size_t) std::max (1, info.channels));
    read.samples.resize ((size_t) std::max<sf_count_t> (0, sf_readf_float (in, read.samples.data(), most)) * (size_t) info.channels);
    sf_close (in);
    return read;
}

/** Whether `got` (one channel a row) holds exactly the interleaved `samples` of `channels` channels, a mono
    sound in every row. */
inline bool sameSamples (const juce::AudioBuffer<float>& got, const std::vector<float>& samples, int channels)
{
    if (channels < 1 || (size_t) got.getNumSamples() * (size_t) channels != samples.size())
        return false;
    for (int c = 0; c < got.getNumChannels(); ++c)
        for (int i = 0; i < got.getNumSamples(); ++i)
            if (got.getSample (c, i) != samples[(size_t) (i * channels + std::min (c, channels - 1))])
                return false;
    return true;
}
} // namespace obt::test

#pragma once

// What libsndfile itself gives for a sound file opened by its path: the reference the reader's samples are
// compared with.

#include <juce_audio_basics/juce_audio_basics.h>

#include <sndfile.h>

#include <vector>

namespace obt::test
{
struct SndfileSound
{
    bool opened = false;
    double rate = 0.0;
    int channels = 0;
    juce::AudioBuffer<float> audio;   // the first two channels, at most `most` frames
};

inline SndfileSound readWithLibsndfile (const juce::File& file, juce::int64 most)
{
    SndfileSound sound;
    SF_INFO info {};
    SNDFILE* in = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &info);
    if (in == nullptr)
        return sound;
    sound.opened = true;
    sound.rate = info.samplerate;
    sound.channels = info.channels;
    const int kept = juce::jmin (info.channels, 2);
    sound.audio.setSize (kept, 0);

    constexpr int blockFrames = 4096;
    std::vector<float> block ((size_t) (blockFrames * info.channels));
    int held = 0;
    while (held < most)
    {
        const auto got = (int) sf_readf_float (in, block.data(), juce::jmin<juce::int64> (blockFrames, most - held));
        if (got <= 0)
            break;
        sound.audio.setSize (kept, held + got, true);
        for (int c = 0; c < kept; ++c)
            for (int i = 0; i < got; ++i)
                sound.audio.setSample (c, held + i, block[(size_t) (i * info.channels + c)]);
        held += got;
    }
    sf_close (in);
    return sound;
}
} // namespace obt::test

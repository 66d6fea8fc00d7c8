// FLAC and Ogg Vorbis files load like a WAV, with the same limits and texts. The files are made here with
// libsndfile's writers at their best quality.

#include "FileBytes.h"
#include "FlacFrames.h"
#include "ProcessorFixture.h"

#include <cmath>
#include <filesystem>

using namespace obt;
using namespace obt::test;

namespace
{
/** Decaying tone bursts on 16-bit steps, the right channel at half level: a 16-bit WAV and a 16-bit FLAC
    of it hold exactly the same values. */
float toneBursts (int c, int i)
{
    const int period = 4800;
    const float decay = 1.0f - (float) (i % period) / (float) period;
    const float tone = std::sin (2.0f * juce::MathConstants<float>::pi * 440.0f * (float) i / 48000.0f);
    const float level = c == 0 ? 0.6f : 0.3f;
    return std::round (level * decay * decay * tone * 32767.0f) / 32768.0f;
}

constexpr int flac16 = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
constexpr int vorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS;

/** The root mean square of the difference between two buffers' first channels, relative to the first's. */
float relativeError (const juce::AudioBuffer<float>& got, const juce::AudioBuffer<float>& expected)
{
    double difference = 0.0, signal = 0.0;
    const int n = juce::jmin (got.getNumSamples(), expected.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
            const double d = got.getSample (c, i) - expected.getSample (c, i);
            difference += d * d;
            signal += (double) expected.getSample (c, i) * expected.getSample (c, i);
        }
    return (float) std::sqrt (difference / signal);
}
} // namespace

TEST (CompressedFiles, FlacLoadsTheWavsSamplesExactlyAndOggWithinItsLossyTolerance)
{
    ScratchFolder scratch;
    const int n = 2 * 48000;
    Processor p;
    ASSERT_EQ (p.loadFile (scratch.sound ("burst.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, n, toneBursts)), "");
    const auto wav = p.kit()->sample;
    const auto wavSlices = p.kit()->slices.size();

    ASSERT_EQ (p.loadFile (scratch.sound ("burst.flac", flac16, 48000, 2, n, toneBursts)), "");
    const auto fromFlac = p.kit()->sample;
    EXPECT_EQ (fromFlac->name, "burst.flac");
    EXPECT_EQ (p.status.get(), "burst.flac loaded: " + juce::String ((int) p.kit()->slices.size()) + " slices.");
    EXPECT_EQ (fromFlac->sampleRate, 48000.0);
    ASSERT_EQ (fromFlac->audio.getNumSamples(), n);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
            ASSERT_EQ (fromFlac->audio.getSample (c, i), wav->audio.getSample (c, i)) << c << " " << i;
    EXPECT_EQ (p.kit()->slices.size(), wavSlices);

    ASSERT_EQ (p.loadFile (scratch.sound ("burst.ogg", vorbis, 48000, 2, n, toneBursts)), "");
    const auto fromOgg = p.kit()->sample;
    EXPECT_EQ (p.status.get(), "burst.ogg loaded: " + juce::String ((int) p.kit()->slices.size()) + " slices.");
    EXPECT_EQ (fromOgg->audio.getNumSamples(), n);
    EXPECT_LT (relativeError (fromOgg->audio, wav->audio), 0.02f);
    EXPECT_EQ (p.undoDepth(), 3u);
}

TEST (CompressedFiles, KeepTheLimitsAndTextsOfEveryOtherFile)
{
    ScratchFolder scratch;
    Processor p;

    // The first 30 seconds and the first two channels.
    const auto three = [] (int c, int i) { return (float) (c + 1) * 0.25f * bursts (i, 8000); };
    ASSERT_EQ (p.loadFile (scratch.sound ("long.flac", flac16, 8000, 3, 31 * 8000, three)), "");
    const auto& audio = p.kit()->sample->audio;
    EXPECT_EQ (audio.getNumSamples(), 30 * 8000);
    ASSERT_EQ (audio.getNumChannels(), 2);
    EXPECT_NEAR (audio.getMagnitude (1, 0, 8000) / audio.getMagnitude (0, 0, 8000), 2.0f, 0.01f);
    EXPECT_EQ (p.status.get(), "long.flac: only the first 30 seconds are used.");

    ASSERT_EQ (p.loadFile (scratch.sound ("mono.ogg", vorbis, 44100, 1, 44100, toneBursts)), "");
    const auto& mono = p.kit()->sample->audio;
    ASSERT_EQ (mono.getNumChannels(), 2);
    EXPECT_EQ (mono.getNumSamples(), 44100);
    for (int i = 0; i < mono.getNumSamples(); ++i)
        ASSERT_EQ (mono.getSample (0, i), mono.getSample (1, i));

    // Failures: the texts of every other file, and nothing changes.
    const LoadState before (p);

    const auto text = scratch["notes.flac"];
    ASSERT_TRUE (text.replaceWithText ("not a sound"));
    EXPECT_EQ (p.loadFile (text), "Could not open notes.flac. Use a WAV or AIFF file.");
    EXPECT_EQ (p.loadFile (scratch.sound ("crumb.flac", flac16, 48000, 2, 63, toneBursts)), "crumb.flac is not a usable sound.");
    EXPECT_EQ (p.loadFile (scratch.sound ("crumb.ogg", vorbis, 48000, 1, 40, toneBursts)), "crumb.ogg is not a usable sound.");

    EXPECT_EQ (LoadState (p), before);
}

TEST (CompressedFiles, ATruncatedFlacKeepsOnlyTheSoundItHolds)
{
    // Its header still announces the whole length; the decoder runs out of frames where the file ends.
    ScratchFolder scratch;
    const int n = 10 * 48000;
    const auto whole = scratch.sound ("cut.flac", flac16, 48000, 2, n, toneBursts);

    Processor p;
    ASSERT_EQ (p.loadFile (whole), "");
    const auto complete = p.kit()->sample;
    ASSERT_EQ (complete->audio.getNumSamples(), n);

    std::filesystem::resize_file (whole.getFullPathName().toStdString(), (std::uintmax_t) whole.getSize() / 2);
    ASSERT_EQ (p.loadFile (whole), "");
    const auto& audio = p.kit()->sample->audio;
    EXPECT_GT (audio.getNumSamples(), n / 4);
    EXPECT_LT (audio.getNumSamples(), 3 * n / 4);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            ASSERT_EQ (audio.getSample (c, i), complete->audio.getSample (c, i)) << c << " " << i;
    // What it held ends in sound, not in the silence a reader pads a short file with.
    EXPECT_GT (audio.getMagnitude (0, audio.getNumSamples() - 4800, 4800), 0.01f);
    EXPECT_EQ (p.status.get(), "cut.flac loaded: " + juce::String ((int) p.kit()->slices.size()) + " slices.");

    // Cut inside its first frame, it holds no usable sound.
    const auto tiny = scratch.sound ("crumb.flac", flac16, 48000, 2, n, toneBursts);
    std::filesystem::resize_file (tiny.getFullPathName().toStdString(), 200);
    const auto before = p.kit();
    EXPECT_EQ (p.loadFile (tiny), "crumb.flac is not a usable sound.");
    EXPECT_EQ (p.kit(), before);
}

TEST (CompressedFiles, ADamagedFlacFrameCostsOnlyItselfAndTheFileKeepsItsLength)
{
    // A frame header starts with the sync code FF F8, and its third byte holds the block size and rate
    // codes, which its checksum covers. libsndfile's writer makes every frame but the last as long as the
    // stream header's largest block size says.
    ScratchFolder scratch;
    const int n = 3 * 48000;
    const auto whole = bytesOf (scratch.sound ("whole.flac", flac16, 48000, 2, n, toneBursts));
    const int block = (whole[10] & 0xff) << 8 | (whole[11] & 0xff);
    ASSERT_GT (block, 0);
    const auto middle = find (whole, "\xff\xf8", (std::ptrdiff_t) whole.getSize() / 2);
    ASSERT_GT (middle, 0);

    struct Case
    {
        const char* name;
        std::ptrdiff_t at;
        int bit;
    };
    const Case cases[] = {
        { "header.flac", middle + 2, 4 },
        { "body.flac", middle + 1000, 0 },
        { "at a tenth.flac", (std::ptrdiff_t) whole.getSize() / 10, 0 },
    };
    for (const auto& c : cases)
    {
        auto bytes = whole;
        static_cast<unsigned char*> (bytes.getData())[c.at] ^= (unsigned char) (1 << c.bit);
        const auto file = scratch[c.name];
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        Processor p;
        ASSERT_EQ (p.loadFile (file), "") << c.name;
        EXPECT_EQ (p.status.get(), juce::String (c.name) + " loaded: " + juce::String ((int) p.kit()->slices.size()) + " slices.");
        const auto& audio = p.kit()->sample->audio;
        ASSERT_EQ (audio.getNumSamples(), n) << c.name;

        // Every sample as written, but for those of one frame, which are silent.
        int first = n, last = -1;
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < 2; ++ch)
                if (audio.getSample (ch, i) != toneBursts (ch, i))
                {
                    first = std::min (first, i);
                    last = std::max (last, i);
                }
        ASSERT_GE (last, first) << c.name << ": the damage cost nothing";
        EXPECT_EQ (first / block, last / block) << c.name << ": samples " << first << " to " << last;
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_EQ (audio.getMagnitude (ch, first, last - first + 1), 0.0f) << c.name;
    }
}

TEST (CompressedFiles, AFlacStreamNumberedPastZeroLoadsLikeOneNumberedFromZero)
{
    // Frames numbered from 1000 put the first sample past the 30 seconds; from 12, a second and a half in.
    ScratchFolder scratch;
    const int n = 4 * 8000;
    Processor p;
    ASSERT_EQ (p.loadFile (scratch.sound ("from0.flac", flac16, 8000, 2, n, toneBursts)), "");
    const auto fromZero = p.kit()->sample;

    for (const juce::uint64 first : { 12u, 1000u })
    {
        auto parts = splitFlac (bytesOf (scratch["from0.flac"]));
        renumberFlac (parts, first, false);
        const auto bytes = joinFlac (parts);
        const auto name = "from" + juce::String ((juce::int64) first) + ".flac";
        ASSERT_TRUE (scratch[name].replaceWithData (bytes.getData(), bytes.getSize()));

        ASSERT_EQ (p.loadFile (scratch[name]), "") << name;
        EXPECT_EQ (p.status.get(), name + " loaded: " + juce::String ((int) p.kit()->slices.size()) + " slices.");
        const auto& audio = p.kit()->sample->audio;
        ASSERT_EQ (audio.getNumSamples(), n) << name;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (audio.getSample (c, i), fromZero->audio.getSample (c, i)) << name << " " << c << " " << i;
    }
}

// Sound files other programs wrote, one recording saved by an audio editor, a DAW and several encoders:
// every one of a kind the plug-in loads loads whole, with the samples libsndfile gives for it, and every
// other one is refused.

#include "ProcessorFixture.h"
#include "SndfileReference.h"

using namespace obt;
using namespace obt::test;

TEST (FilesOtherProgramsWrote, EachOfAKindThatLoadsLoadsWithLibsndfilesSamplesAndTheRestAreRefused)
{
    const juce::File folder (OBT_TEST_FILES_DIR);
    ASSERT_TRUE (folder.getChildFile ("lena.wav").existsAsFile())
        << "the sound files other programs wrote are fetched by scripts/fetch-test-files.sh into " << folder.getFullPathName();

    const char* const loading[] = {
        "lena.wav", "lena.aiff", "lena-24.aiff", "lena-32.aiff", "lena-alaw.aiff", "lena-ulaw.aiff",
        "lena.caf", "lena-f32.caf", "lena-alaw.caf", "lena.flac", "lena.mp3", "lena.ogg", "lena.opus",
        "audacity/lena-24.aiff", "audacity/lena-32.wav", "audacity/lena-64.aiff", "audacity/lena-a.aiff",
        "audacity/lena-u.aiff", "audacity/lena-ima-adpcm.aiff",
        "logic/lena-24.aif", "logic/lena-32.aif", "logic/lena-24.wav",
    };
    // AAC, in its own stream or in MP4, WebM and headerless samples are no kind the plug-in reads, nor are
    // the DWVW and GSM codecs inside AIFC.
    const char* const refused[] = {
        "lena.aac", "lena.m4a", "lena.webm", "lena-vorbis.webm", "lena.raw",
        "audacity/lena-24-dwvw.aiff", "audacity/lena-gsm.aiff",
    };

    Processor p;
    for (const auto* path : loading)
    {
        const auto file = folder.getChildFile (path);
        const auto name = file.getFileName();
        const auto expected = sndfileSamples (file, 1 << 21);
        ASSERT_TRUE (expected.opened) << path;

        // Every file is tried, so that one failure shows all.
        const auto error = p.loadFile (file);
        EXPECT_EQ (error, "") << path;
        if (error.isNotEmpty())
            continue;
        const auto& sound = *p.kit()->sample;
        EXPECT_EQ (p.status.get(), name + " loaded: " + juce::String ((int) p.kit()->slices.size()) + " slices.") << path;
        EXPECT_EQ (sound.sampleRate, expected.rate) << path;
        EXPECT_EQ ((size_t) sound.audio.getNumSamples() * (size_t) expected.channels, expected.samples.size()) << path;
        EXPECT_TRUE (sameSamples (sound.audio, expected.samples, expected.channels)) << path;
    }

    const LoadState before (p);
    for (const auto* path : refused)
    {
        const auto file = folder.getChildFile (path);
        EXPECT_EQ (p.loadFile (file), "Could not open " + file.getFileName() + ". Use a WAV or AIFF file.") << path;
        EXPECT_EQ (LoadState (p), before) << path;
    }
}

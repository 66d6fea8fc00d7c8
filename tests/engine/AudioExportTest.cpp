// The pattern as a loop-ready WAV and a slice as a WAV, read back with JUCE.

#include "Export.h"
#include "ExportSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

using namespace obt;

namespace
{
/** A busy pattern in slot 0: every other step, a repeat, a reversed and a pitched step. */
Kit busyKit()
{
    // Steps 0, 2, …, 14 play slices 1, 2, 3, 4, 1, 2, 3, 4. Step 6 also gets three repeats, step
    // 10 a reversal and step 12 a pitch of -5.
    auto kit = test::makeKit();
    for (int i = 0; i < 16; i += 2)
        kit.patterns[0][(size_t) i] = test::hit (1 + (i / 2) % 4);
    kit.patterns[0][6].repeats = 3;
    kit.patterns[0][10].reverse = true;
    kit.patterns[0][12].pitch = -5;
    return kit;
}

// Reads two channels and a's length from both buffers, so b needs at least as many of each.
float largestDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}

std::unique_ptr<juce::AudioFormatReader> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // release hands the stream to createReaderFor, and the true flag makes JUCE delete it if
    // opening fails. A non-WAV file gives a null reader.
    return std::unique_ptr<juce::AudioFormatReader> (wav.createReaderFor (file.createInputStream().release(), true));
}

class AudioExport : public ::testing::Test
{
protected:
    // Each TEST_F builds a new fixture, so every test writes into its own empty folder.
    test::TempFolder folder;
};
} // namespace

TEST_F (AudioExport, WritesOneCycleAsA24BitStereoFile)
{
    struct Case { int stepsPerBar; double bpm; double rate; int samples; };
    // A cycle is 16 steps. At 120 BPM and 16 steps per bar a step is a quarter beat, giving 4
    // beats = 2 s = 96000 samples. 8 per bar gives 192000, and 32 gives 48000. At 100 BPM 4 beats
    // last 2.4 s, which is 105840 at 44100 Hz.
    const Case cases[] = {
        { 16, 120.0, 48000.0, 96000 },
        { 8, 120.0, 48000.0, 192000 },
        { 32, 120.0, 48000.0, 48000 },
        { 16, 100.0, 44100.0, 105840 },
    };
    const auto kit = busyKit();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stepsPerBar);
        Settings settings;
        settings.stepsPerBar = c.stepsPerBar;

        const auto loop = renderPattern (kit, 0, settings, c.bpm, c.rate);
        ASSERT_EQ (loop.getNumChannels(), 2);
        ASSERT_EQ (loop.getNumSamples(), c.samples);

        const auto file = folder["loop.wav"];
        ASSERT_TRUE (writeWav (file, loop, c.rate));
        const auto reader = readWav (file);
        ASSERT_NE (reader, nullptr);
        EXPECT_EQ (reader->bitsPerSample, 24u);
        EXPECT_FALSE (reader->usesFloatingPointData);
        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, c.rate);
        ASSERT_EQ (reader->lengthInSamples, c.samples);

        juce::AudioBuffer<float> back (2, c.samples);
        reader->read (&back, 0, c.samples, 0, true, true);
        // A 24-bit step over ±1 is 2^-23 ≈ 1.19e-7, so the bound of 2.5e-7 allows about two steps
        // of rounding.
        EXPECT_LT (largestDifference (back, loop), 1.0f / 4000000.0f); // 24-bit steps
        EXPECT_GT (loop.getMagnitude (0, c.samples), 0.05f);
    }
}

TEST_F (AudioExport, LoopEqualsTheMiddleCycleOfALongerRender)
{
    // Delay, reverb and a slice that rings across the loop point all carry over from cycle to cycle.
    auto kit = busyKit();
    kit.patterns[0][15] = test::hit (3);
    Settings settings;
    settings.mono = false;
    settings.delayOn = true;
    settings.reverbOn = true;

    const auto loop = renderPattern (kit, 0, settings, 120.0, 48000.0);
    ASSERT_EQ (loop.getNumSamples(), 96000);

    // The engine playing three cycles on its own clock from beat 0, in blocks cut elsewhere.
    test::EngineRig rig (512, settings, kit);
    const auto longer = rig.run (3 * 96000, 300);
    float worst = 0.0f;
    for (int i = 0; i < 96000; ++i)
        worst = std::max ({ worst, std::abs (loop.getSample (0, i) - longer.left[(size_t) (96000 + i)]),
                            std::abs (loop.getSample (1, i) - longer.right[(size_t) (96000 + i)]) });
    EXPECT_LT (worst, 1.0e-6f);
    EXPECT_GT (loop.getMagnitude (0, 96000), 0.05f);
}

TEST_F (AudioExport, LoopStartsWithTheTailOfTheLastStep)
{
    auto kit = test::makeKit (4, 24000); // half-second slices: far longer than a step
    kit.patterns[0][15] = test::hit (2);
    Settings settings;
    settings.mono = false;

    const auto loop = renderPattern (kit, 0, settings, 120.0, 48000.0);
    ASSERT_EQ (loop.getNumSamples(), 96000);

    // Step 0 is a rest: whatever sounds at the loop's start is step 15 ringing on from the previous pass.
    EXPECT_GT (loop.getMagnitude (0, 2000), 0.01f);
}

TEST_F (AudioExport, PlaysThePatternWithThePatternSwitchOff)
{
    const auto kit = busyKit();
    Settings on, off;
    off.patternOn = false;

    const auto withSwitchOn = renderPattern (kit, 0, on, 120.0, 48000.0);
    const auto withSwitchOff = renderPattern (kit, 0, off, 120.0, 48000.0);
    ASSERT_EQ (withSwitchOff.getNumSamples(), 96000);
    EXPECT_GT (withSwitchOff.getMagnitude (0, 96000), 0.05f);
    // Exactly zero: the pattern switch has no effect on export.
    EXPECT_EQ (largestDifference (withSwitchOn, withSwitchOff), 0.0f);
}

TEST_F (AudioExport, PlaysOnlyTheGivenSlot)
{
    auto kit = test::makeKit();
    kit.patterns[5][0] = test::hit (1);

    EXPECT_GT (renderPattern (kit, 5, {}, 120.0, 48000.0).getMagnitude (0, 96000), 0.05f);
    // Slot 0 is left empty by makeKit here, so a render of it must be pure silence.
    EXPECT_EQ (renderPattern (kit, 0, {}, 120.0, 48000.0).getMagnitude (0, 96000), 0.0f);
}

TEST_F (AudioExport, RendersNothingWithoutAPositiveTempoAndRate)
{
    const auto kit = busyKit();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case { double bpm, rate; };
    const Case cases[] = { { 0.0, 48000.0 }, { -120.0, 48000.0 }, { nan, 48000.0 }, { 120.0, 0.0 }, { 120.0, -44100.0 },
                           { 120.0, nan }, { 1.0e-9, 48000.0 } /* a cycle of years */ };
    for (const auto& c : cases)
    {
        const auto loop = renderPattern (kit, 0, {}, c.bpm, c.rate);
        EXPECT_EQ (loop.getNumSamples(), 0) << c.bpm << " BPM, " << c.rate << " Hz";
        // An empty buffer must not be written, and the file must not be created.
        EXPECT_FALSE (writeWav (folder["none.wav"], loop, 48000.0));
    }
    EXPECT_FALSE (folder["none.wav"].exists());
}

//==============================================================================
TEST_F (AudioExport, CopiesASliceBetweenShortFades)
{
    struct Case { int length; double rate; int channels; int fade; };
    const Case cases[] = {
        { 100, 48000.0, 2, 25 },     // 3 ms would be 144 samples: at most a quarter of the slice
        { 48000, 44100.0, 2, 132 },
        { 3, 48000.0, 2, 0 },        // too short for any fade
        { 400, 48000.0, 1, 100 },    // a one-channel sound fills both channels
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        Kit kit;
        kit.sample = test::makeSound (c.length + 20, c.rate, "Flat", [] (int ch, int) { return ch == 0 ? 1.0f : 0.5f; },
                                      c.channels);
        // The slice starts 10 samples in and ends 10 before the end of the sound, so the copy must
        // skip both margins.
        kit.slices = { { 4, 10, 10 + c.length } };

        const auto out = renderSlice (kit, 4);
        ASSERT_EQ (out.getNumChannels(), 2);
        ASSERT_EQ (out.getNumSamples(), c.length);

        // A one-channel sound is copied to the right at full level; the stereo sound's right
        // channel holds 0.5.
        const float right = c.channels == 1 ? 1.0f : 0.5f;
        for (int i = 0; i < c.length; ++i)
        {
            // A linear ramp up from 0 over the first fade samples, and down over the last. With
            // fade 25 the last sample's gain is 1 - 24/25 = 0.04, i.e. 1/fade.
            float gain = 1.0f;
            if (i < c.fade)
                gain = (float) i / (float) c.fade;
            else if (i >= c.length - c.fade)
                gain = 1.0f - (float) (i - (c.length - c.fade)) / (float) c.fade;
            EXPECT_NEAR (out.getSample (0, i), gain, 1.0e-5f) << "sample " << i;
            EXPECT_NEAR (out.getSample (1, i), gain * right, 1.0e-5f) << "sample " << i;
        }
        if (c.fade > 0)
        {
            EXPECT_EQ (out.getSample (0, 0), 0.0f);
            EXPECT_NEAR (out.getSample (0, c.length - 1), 1.0f / (float) c.fade, 1.0e-5f);
        }
    }
}

TEST_F (AudioExport, WritesASliceAtTheSoundsOwnRate)
{
    auto kit = test::makeKit (4, 6000, 44100.0);
    const auto slice = renderSlice (kit, 2);
    ASSERT_EQ (slice.getNumSamples(), 6000);

    ASSERT_TRUE (writeWav (folder["slice.wav"], slice, kit.sample->sampleRate));
    const auto reader = readWav (folder["slice.wav"]);
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->sampleRate, 44100.0);
    EXPECT_EQ (reader->lengthInSamples, 6000);
}

TEST_F (AudioExport, GivesNoFileForAnUnknownSlice)
{
    const auto kit = test::makeKit();
    for (const auto& out : { renderSlice (kit, 99), renderSlice (Kit {}, 1) })
    {
        EXPECT_EQ (out.getNumChannels(), 0);
        EXPECT_EQ (out.getNumSamples(), 0);
        // The write must fail on an empty buffer before any folder is made.
        EXPECT_FALSE (writeWav (folder["new folder/slice.wav"], out, 48000.0));
    }
    EXPECT_FALSE (folder["new folder"].exists()); // nothing touched on disk
}

TEST_F (AudioExport, GivesNoBufferForASliceOutsideTheSound)
{
    auto kit = test::makeKit (2, 1000); // a sound of 2000 samples
    // Slice 7 runs past the sound's 2000 samples, and slice 8 starts before its first sample; both
    // must give empty buffers.
    kit.slices.push_back ({ 7, 1500, 2500 });
    kit.slices.push_back ({ 8, -10, 100 });
    EXPECT_EQ (renderSlice (kit, 7).getNumSamples(), 0);
    EXPECT_EQ (renderSlice (kit, 8).getNumSamples(), 0);
}

// The end of every block: the tone low-pass, the delay and reverb switches and sends, and the ramped volume.

#include "EngineTestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

using namespace obt;
using namespace obt::test;

namespace
{
const Clock stopped { .playing = false };

Settings polySettings()
{
    auto s = unitySettings();
    s.mono = false;
    return s;
}

/** A long slice that alternates +1 and -1: all of its energy sits at the top of the spectrum. */
Kit nyquistKit()
{
    std::vector<float> wave (48000);
    for (size_t i = 0; i < wave.size(); ++i)
        wave[i] = i % 2 == 0 ? 1.0f : -1.0f;
    return kitOf (soundOf (wave, wave), { { 1, 0, 48000 } });
}

/** A 10 ms burst of 1.0: a short sound whose echoes and tail stand apart from it. */
Kit burstKit() { return kitOf (flatSound (1000), { { 1, 0, 480 } }); }

/** A delay that returns the sound once, unfiltered, at full level. */
Settings echoSettings (int delayTime)
{
    auto s = polySettings();
    s.delayOn = true;
    s.delayMix = 1.0f;
    s.delayFeedback = 0.0f;
    s.pingPong = false;
    s.delayTime = delayTime;
    return s;
}

using BeforeBlock = std::function<void (Settings&, int)>;

/** The left output of `blocks` blocks with slice key C3 pressed at the start; `beforeBlock` may change the
    settings before each block. */
std::vector<float> renderKey (const Settings& s, const Kit& kit, int blocks, const BeforeBlock& beforeBlock = {},
                              int blockSize = 512, const Clock& clock = stopped)
{
    EngineRig rig (blockSize, s, kit);
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        if (beforeBlock)
            beforeBlock (rig.engine.settings, b);
        if (b == 0)
            rig.blockWithMidi (blockSize, 0.0, clock, { { 0, noteOn (60) } });
        else
            rig.block (blockSize, 0.0, clock);
        out.insert (out.end(), rig.left.begin(), rig.left.begin() + blockSize);
    }
    return out;
}

double rms (const std::vector<float>& v, size_t from, size_t to)
{
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double) v[i] * v[i];
    return std::sqrt (sum / (double) (to - from));
}

/** Index of the first sample at or after `from` whose magnitude exceeds a trace. */
int firstSound (const std::vector<float>& v, int from)
{
    for (size_t i = (size_t) from; i < v.size(); ++i)
        if (std::abs (v[i]) > 1.0e-4f)
            return (int) i;
    return -1;
}
} // namespace

TEST (ToneFilter, IsALowPassAtTheSmoothedCutoffAndSkippedWhenOpen)
{
    auto open = polySettings();
    const auto dry = renderKey (open, nyquistKit(), 8);
    EXPECT_EQ (dry[300], 1.0f) << "open: the filter is skipped, the signal passes untouched";
    EXPECT_EQ (dry[301], -1.0f);

    // Closed to 1000 Hz since the reset: the same low-pass on every block.
    auto closed = open;
    closed.tone = 1000.0f;
    const auto low = renderKey (closed, nyquistKit(), 8);
    {
        dsp::Svf reference;
        reference.setCutoff (1000.0, testRate, 1.0f / 0.707f);
        for (size_t i = 0; i < dry.size(); ++i)
            ASSERT_NEAR (low[i], reference.lowPass (dry[i]), 1e-6f) << i;
    }
    EXPECT_LT (rms (low, 1000, 4000), 0.01 * rms (dry, 1000, 4000));

    // Moved from open to 1000 Hz: the cutoff covers 30 % of the remaining distance per block.
    const auto moving = renderKey (open, nyquistKit(), 8, [] (Settings& settings, int) { settings.tone = 1000.0f; });
    dsp::Svf reference;
    float cutoff = 20000.0f;
    for (size_t b = 0; b < 8; ++b)
    {
        cutoff += 0.3f * (1000.0f - cutoff);
        reference.setCutoff (cutoff, testRate, 1.0f / 0.707f);
        for (size_t i = b * 512; i < (b + 1) * 512; ++i)
            ASSERT_NEAR (moving[i], reference.lowPass (dry[i]), 1e-6f) << i;
    }
}

TEST (Volume, RampsToEachNewValueOverOneBlock)
{
    auto s = polySettings();
    s.volumeDb = -3.0f;
    EngineRig rig (512, s, kitOf (flatSound (48000), { { 1, 0, 48000 } }));
    rig.blockWithMidi (512, 0.0, stopped, { { 0, noteOn (60) } });

    const float minus3 = std::pow (10.0f, -0.15f);
    EXPECT_FLOAT_EQ (rig.left[200], minus3) << "a reset starts at the target: no fade-in";

    rig.engine.settings.volumeDb = 0.0f;
    rig.block (512, 0.0, stopped);
    EXPECT_FLOAT_EQ (rig.left[0], minus3 + (1.0f - minus3) / 512.0f);
    EXPECT_FLOAT_EQ (rig.left[255], minus3 + (1.0f - minus3) * 0.5f);
    EXPECT_FLOAT_EQ (rig.left[511], 1.0f);
    rig.block (512, 0.0, stopped);
    EXPECT_EQ (rig.left[0], 1.0f) << "0 dB is unity";

    rig.engine.settings.volumeDb = -100.0f;
    rig.block (512, 0.0, stopped);
    EXPECT_FLOAT_EQ (rig.left[255], 0.5f);
    EXPECT_EQ (rig.left[511], 0.0f);
    rig.block (512, 0.0, stopped);
    EXPECT_EQ (*std::max_element (rig.left.begin(), rig.left.begin() + 512), 0.0f) << "-100 dB is silence";
}

TEST (Delay, EchoesAfterTheNoteValueAndStopsAtOnceWhenSwitchedOff)
{
    // 1/16 is a quarter beat, 6000 samples at 120 BPM. The delay is off from sample 6144 to 7167, in the
    // middle of the echo.
    const auto out = renderKey (echoSettings (0), burstKit(), 32,
                                [] (Settings& settings, int b) { settings.delayOn = b < 12 || b >= 14; });

    EXPECT_NEAR (firstSound (out, 600), 6000, 16) << "the line's modulation moves it by a few samples";
    EXPECT_GT (rms (out, 6000, 6144), 0.3);
    EXPECT_EQ (firstSound (out, 6144), -1) << "off: the tail stops at once, and on again the line is empty";
}

TEST (Delay, NeverAsksForMoreThanTheLinesHold)
{
    // 1/2 at 20 BPM would be six seconds; the engine asks for 3.9 s (187200 samples at 48 kHz).
    const auto out = renderKey (echoSettings (5), burstKit(), 49, {}, 4096, { .bpm = 20.0, .playing = false });
    EXPECT_NEAR (firstSound (out, 600), 187200, 16);
}

TEST (Reverb, AddsATailThatStopsAtOnceWhenSwitchedOff)
{
    auto s = polySettings();
    s.reverbOn = true;
    s.reverbMix = 1.0f;
    const auto out = renderKey (s, burstKit(), 40, [] (Settings& settings, int b) { settings.reverbOn = b < 30; });

    EXPECT_GT (rms (out, 2000, 15000), 1.0e-3) << "a tail after the 10 ms burst";
    EXPECT_GT (std::abs (out[30 * 512 - 1]), 0.0f) << "still ringing when switched off";
    EXPECT_EQ (firstSound (out, 30 * 512), -1);
}

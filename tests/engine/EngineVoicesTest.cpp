// The sample voices: which slices sound, stealing, mono, playback rate and pitch, lengths, the envelope,
// cubic and reverse reading, a change of sound, and the display of the newest voices.

#include "EngineTestKit.h"

#include <gtest/gtest.h>

using namespace obt;
using namespace obt::test;

namespace
{
Settings polySettings()
{
    auto s = unitySettings();
    s.mono = false;
    return s;
}

const Clock stopped { .playing = false };

/** The sound's sample that a single voice reads at output sample i (see the fixture's ramp). */
float readPosition (const EngineRig& rig, int i)
{
    return 1024.0f * rig.right[(size_t) i] / rig.left[(size_t) i];
}
} // namespace

TEST (Voices, SlicesShorterThanFourSamplesNeverSound)
{
    EngineRig rig (512, polySettings(), kitOf (flatSound (1000), { { 1, 0, 3 }, { 2, 100, 104 } }));
    rig.blockWithMidi (512, 0.0, stopped, { { 0, noteOn (60) } });
    EXPECT_EQ (rig.engine.voiceStarts, 0);
    EXPECT_EQ (rig.left[10], 0.0f);

    rig.blockWithMidi (512, 0.0, stopped, { { 0, noteOn (61) } });
    EXPECT_EQ (rig.engine.voiceStarts, 1);
    EXPECT_GT (rig.left[0], 0.0f);
}

TEST (Voices, TheTwentyFifthStartTakesOverTheOldestVoiceAtOnce)
{
    EngineRig rig (512, polySettings());
    std::vector<TimedMessage> messages;
    for (int i = 0; i < 25; ++i)
        messages.push_back ({ i, noteOn (60 + i % 16) });
    rig.blockWithMidi (512, 0.0, stopped, messages);

    EXPECT_EQ (rig.engine.voiceStarts, 25);
    const auto& taken = rig.engine.voices[0];
    EXPECT_EQ (taken.serial, 25u) << "the first voice, the oldest, was taken";
    EXPECT_EQ (taken.pos, 512.0 - 24.0) << "and restarted from the slice start";
    EXPECT_EQ (taken.state, 1) << "no release";
    EXPECT_EQ (taken.slice, idAt (8));
    for (const auto& v : rig.engine.voices)
        EXPECT_TRUE (v.active);
}

TEST (Voices, MonoFadesThePreviousVoiceWhileTheNextStarts)
{
    struct Case { bool gateMode; bool patternVoice; int release; const char* what; };
    const Case cases[] = {
        { false, false, 192, "a slice key in Trigger mode: 4 ms" },
        { true, false, 960, "a slice key in Gate mode: 20 ms" },
        { true, true, 192, "a pattern voice, also in Gate mode: 4 ms" },
    };
    for (const auto& c : cases)
    {
        auto s = unitySettings();
        s.gateMode = c.gateMode;
        EngineRig rig (4096, s);
        std::vector<TimedMessage> messages { { 1000, noteOn (61) } };
        if (! c.patternVoice)
            messages.push_back ({ 0, noteOn (60) });
        rig.blockWithMidi (4096, 0.0, { .playing = c.patternVoice }, messages);

        // The new voice is full from sample 1096 on; the rest is the old one fading from sample 1000.
        const int k = c.release * 3 / 4 - 1;
        EXPECT_NEAR (rig.left[(size_t) (1000 + k)], 1.25f, 1e-3f) << c.what;
        EXPECT_EQ (rig.left[(size_t) (1000 + c.release + 1)], 1.0f) << c.what;
    }
}

TEST (Voices, PlaybackRateFollowsTheSoundsRateAndThePitch)
{
    struct Case { double soundRate; float globalPitch; int stepPitch; double rate; };
    const Case cases[] = {
        { 44100.0, 0.0f, 0, 0.91875 },
        { 44100.0, 0.0f, 12, 1.8375 },
        { 48000.0, 5.0f, 7, 2.0 },
        { 48000.0, -12.0f, 0, 0.5 },
        { 96000.0, 0.0f, -12, 1.0 },
    };
    for (const auto& c : cases)
    {
        auto s = polySettings();
        s.pitch = c.globalPitch;
        EngineRig rig (512, s, kitOf (flatSound (48000, c.soundRate), { { 1, 0, 20000 } }));
        rig.block (512, 0.0, stopped);   // takes up the kit's sound
        rig.engine.startVoice (rig.kit, 1, 1.0f, 0.0, c.stepPitch, false, -1);
        EXPECT_NEAR (rig.engine.voices[0].rate, c.rate, 1e-12) << c.soundRate << " " << c.stepPitch;
    }
}

TEST (Voices, LengthLimitsCountOutputSamples)
{
    struct Case { double length; double pitch; std::int64_t remaining; };
    const Case cases[] = {
        { 0.1, 0, 4800 },       // seconds
        { -0.5, 0, 5000 },      // half of the 10000-sample slice
        { -0.5, 12, 2500 },     // at double speed it takes half the output samples
        { 0.0, 0, -1 },         // the whole slice
    };
    for (const auto& c : cases)
    {
        EngineRig rig (512, polySettings(), kitOf (flatSound (20000), { { 1, 0, 10000 } }));
        rig.block (512, 0.0, stopped);
        rig.engine.startVoice (rig.kit, 1, 1.0f, c.length, (int) c.pitch, false, -1);
        EXPECT_EQ (rig.engine.voices[0].remaining, c.remaining) << c.length;
    }

    // Audibly: the release starts at output sample 4800 and takes 4 ms.
    auto s = unitySettings();
    EngineRig rig (8192, s, kitOf (flatSound (20000), { { 1, 0, 10000 } }));
    rig.kit.patterns[0].fill (hit (1, 0.8f));    // mono: 0.8 of a step of 0.125 s is 0.1 s
    rig.block (8192, 0.0);
    EXPECT_EQ (rig.left[4800], 1.0f);
    EXPECT_LT (rig.left[4801], 1.0f);
    EXPECT_EQ (rig.left[4800 + 193], 0.0f);
}

TEST (Voices, TheEnvelopeRisesIn2MsAndTheEndOfASliceReleasesIn4Ms)
{
    // A 480-sample slice: full after 96 samples, release when 192 remain, cut when the slice ends.
    EngineRig rig (512, polySettings(), kitOf (flatSound (1000), { { 1, 0, 480 } }));
    rig.blockWithMidi (512, 0.0, stopped, { { 0, noteOn (60) } });

    EXPECT_FLOAT_EQ (rig.left[0], 1.0f / 96.0f);
    EXPECT_NEAR (rig.left[47], 0.5f, 1e-5f);
    EXPECT_NEAR (rig.left[95], 1.0f, 1e-5f);
    EXPECT_EQ (rig.left[96], 1.0f);
    EXPECT_EQ (rig.left[288], 1.0f);
    EXPECT_FLOAT_EQ (rig.left[289], 1.0f - 1.0f / 192.0f);
    EXPECT_GT (rig.left[479], 0.0f) << "the release has not finished";
    EXPECT_EQ (rig.left[480], 0.0f) << "but the slice has";
    EXPECT_FALSE (rig.engine.voices[0].active);
}

TEST (Voices, ReadForwardOrBackwardWithACubicBetweenSamples)
{
    struct Case { bool reverse; int pitch; double first; double perSample; };
    const Case cases[] = {
        { false, 0, 3000.0, 1.0 },
        { true, 0, 5399.0, -1.0 },      // from the slice's last sample towards its first
        { false, -12, 3000.0, 0.5 },    // half speed: every other read lies between two samples
        { true, -12, 5399.0, -0.5 },
    };
    for (const auto& c : cases)
    {
        auto s = polySettings();
        EngineRig rig (512, s);
        rig.kit.patterns[0] = {};
        rig.kit.patterns[0][0] = hit (idAt (1), 1.0f, 1.0f, c.pitch, 1, c.reverse);
        rig.block (512, 0.0);
        for (int i : { 0, 2, 7, 100, 511 })
            EXPECT_NEAR (readPosition (rig, i), c.first + c.perSample * i, 0.01)
                << c.reverse << " " << c.pitch << " at " << i;
    }
}

TEST (Voices, ANewSoundCutsEveryVoiceButANewKitWithTheSameSoundDoesNot)
{
    EngineRig rig (512, polySettings());
    rig.blockWithMidi (512, 0.0, stopped, { { 0, noteOn (60) } });

    Kit edited = rig.kit;
    edited.patterns[3] = {};
    rig.blockWith (&edited, 512, 0.0, stopped);
    EXPECT_EQ (rig.left[0], 1.0f) << "an edited kit plays on";

    Kit other = edited;
    other.sample = pulseSound();
    rig.blockWith (&other, 512, 0.0, stopped);
    EXPECT_EQ (rig.left[0], 0.0f) << "another sound: cut at once";
    for (const auto& v : rig.engine.voices)
        EXPECT_FALSE (v.active);
}

TEST (Voices, TheDisplayShowsTheFourNewestVoicesNewestFirst)
{
    EngineRig rig (512, polySettings());
    for (const auto& place : rig.engine.display)
        EXPECT_EQ (place.slice, -1);

    rig.engine.settings.gateMode = true;
    rig.blockWithMidi (512, 0.0, stopped,
                       { { 0, noteOn (60) }, { 10, noteOn (61) }, { 20, noteOn (62) }, { 30, noteOn (63) },
                         { 40, noteOn (64, 64) } });

    const auto& d = rig.engine.display;
    EXPECT_EQ (d[0].slice, idAt (4));
    EXPECT_EQ (d[1].slice, idAt (3));
    EXPECT_EQ (d[2].slice, idAt (2));
    EXPECT_EQ (d[3].slice, idAt (1));
    EXPECT_EQ (d[0].pos, (float) (4 * pulseSpacing + 512 - 40));
    EXPECT_FLOAT_EQ (d[0].level, std::pow (64.0f / 127.0f, 0.7f));

    // A reversed voice shows how far it has come back from the slice end.
    rig.engine.startVoice (rig.kit, idAt (5), 1.0f, 0.0, 0, true, -1);
    rig.block (512, 0.0, stopped);
    EXPECT_EQ (rig.engine.display[0].slice, idAt (5));
    EXPECT_EQ (rig.engine.display[0].pos, (float) (6 * pulseSpacing - pulseSpacing + pulseLength - 512));

    // Everything fades (20 ms in Gate mode) after an all-notes-off.
    rig.blockWithMidi (512, 0.0, stopped, { { 0, allNotesOff() } });
    rig.block (512, 0.0, stopped);
    for (const auto& place : rig.engine.display)
    {
        EXPECT_EQ (place.slice, -1);
        EXPECT_EQ (place.pos, 0.0f);
        EXPECT_EQ (place.level, 0.0f);
    }
}

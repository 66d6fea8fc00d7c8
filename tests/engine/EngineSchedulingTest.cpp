// The step scheduler: where hits land, swing, repeats, played lengths, slot switching, the host-synced
// rule that a slot key must be held, and the bounds of a block.

#include "AllocCounter.h"
#include "EngineTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace obt;
using namespace obt::test;

namespace
{
std::vector<int> everyNth (int count, int spacing, int offset = 0)
{
    std::vector<int> v;
    for (int i = 0; i < count; ++i)
        v.push_back (offset + i * spacing);
    return v;
}
} // namespace

TEST (StepScheduling, HitsLandOnTheSampleOfTheirBeat)
{
    struct Case { int stepsPerBar; int spacing; };
    for (const auto c : { Case { 8, 12000 }, Case { 16, 6000 }, Case { 32, 3000 } })
    {
        auto s = unitySettings();
        s.stepsPerBar = c.stepsPerBar;
        EngineRig rig (512, s);
        const auto r = rig.run (48000, 512);
        EXPECT_EQ (EngineRig::hitPositions (r), everyNth (48000 / c.spacing, c.spacing)) << c.stepsPerBar;
    }

    // 16 steps per bar, 120 BPM, 48 kHz: the step at beat 1.0 is step 4, on sample 24000.
    EngineRig rig (512);
    const auto r = rig.run (48000, 512);
    ASSERT_GE (r.trigs.size(), 5u);
    EXPECT_EQ (r.trigs[4].pos, 24000);

    // Between two samples a hit goes to the nearer one: at 123 BPM a step is 5853.66 samples long.
    EngineRig odd (512);
    const auto hits = EngineRig::hitPositions (odd.run (48000, 512, { .bpm = 123.0 }));
    ASSERT_EQ (hits.size(), 9u);
    for (size_t k = 0; k < hits.size(); ++k)
        EXPECT_EQ (hits[k], std::lround (k * 6000.0 * 120.0 / 123.0)) << k;
}

TEST (StepScheduling, ReportsTheStepUnderTheBlockStart)
{
    EngineRig rig (512);
    rig.block (512, 1.1);
    EXPECT_EQ (rig.engine.currentStep, 4);
    rig.block (512, 4.3);
    EXPECT_EQ (rig.engine.currentStep, 1) << "step 17 is step 1 of the next cycle";
    rig.block (512, -0.1);
    EXPECT_EQ (rig.engine.currentStep, 15) << "before beat 0 the previous cycle plays";

    rig.block (512, 4.3, { .playing = false });
    EXPECT_EQ (rig.engine.currentStep, -1);
}

TEST (StepScheduling, SwingDelaysOddStepsAndTheirRepeats)
{
    auto s = unitySettings();
    s.swing = 1.0f;
    EngineRig rig (512, s);
    rig.kit.patterns[0] = {};
    rig.kit.patterns[0][0] = hit (10);
    rig.kit.patterns[0][1] = hit (10);
    rig.kit.patterns[0][3] = hit (10, 1.0f, 1.0f, 0, 2);

    // Step 1 at beat 0.25 + 0.25 / 3; step 3's two halves both move by the same third of a step.
    EXPECT_EQ (EngineRig::hitPositions (rig.run (24000, 512)), (std::vector<int> { 0, 8000, 20000, 23000 }));

    rig.engine.settings.swing = 0.5f;
    rig.engine.reset();
    EXPECT_EQ (EngineRig::hitPositions (rig.run (24000, 512)), (std::vector<int> { 0, 7000, 19000, 22000 }));
}

TEST (StepScheduling, RepeatsSplitTheStepIntoEqualHits)
{
    EngineRig rig (512);
    rig.kit.patterns[0] = {};
    rig.kit.patterns[0][0] = hit (10, 0.8f, 0.5f, 3, 4, true);
    const auto r = rig.run (6000, 512);

    EXPECT_EQ (EngineRig::hitPositions (r), (std::vector<int> { 0, 1500, 3000, 4500 }));
    for (const auto& t : r.trigs)
    {
        EXPECT_EQ (t.slice, 10);
        EXPECT_FLOAT_EQ (t.gain, 0.5f);
        EXPECT_EQ (t.pitch, 3);
        EXPECT_TRUE (t.reverse);
        EXPECT_NEAR (t.length, 0.0625 * 0.8 * 0.5, 1e-9) << "mono: a repeat's share of the step, gated, in seconds";
    }
}

TEST (StepScheduling, LengthFollowsTheGateAndTheTimeToTheNextHit)
{
    struct Case { bool mono; float gate; double length; const char* what; };
    const Case cases[] = {
        { true, 0.5f, 0.25 * 2 * 0.5 * 0.5, "mono: two steps to the next hit, half of it, at 120 BPM" },
        { false, 0.999f, 0.0, "poly, full gate: the whole slice" },
        { false, 0.998f, -(double) 0.998f, "poly: that share of the slice" },
        { false, 0.05f, -(double) 0.05f, "poly, shortest gate" },
    };
    for (const auto& c : cases)
    {
        auto s = unitySettings();
        s.mono = c.mono;
        EngineRig rig (512, s);
        rig.kit.patterns[0] = {};
        rig.kit.patterns[0][0] = hit (10, c.gate);
        rig.kit.patterns[0][2] = hit (20);
        rig.block (512, 0.0);
        ASSERT_EQ (rig.engine.trigs.size(), 1u) << c.what;
        EXPECT_DOUBLE_EQ (rig.engine.trigs[0].length, c.length) << c.what;
    }
}

TEST (StepScheduling, SkipsRestsAndSilentStepsAndDoesNotCountThemAsNextHit)
{
    EngineRig rig (512);
    rig.kit.patterns[0] = {};
    rig.kit.patterns[0][0] = hit (10);
    rig.kit.patterns[0][1] = hit (20, 1.0f, 0.0f);     // volume 0: never produced by cleaning, still skipped
    rig.kit.patterns[0][3] = hit (30);

    const auto r = rig.run (24000, 512);
    EXPECT_EQ (EngineRig::hitPositions (r), (std::vector<int> { 0, 18000 }));
    EXPECT_DOUBLE_EQ (r.trigs[0].length, 0.75 * 0.5) << "three steps to the next hit at 120 BPM";
    EXPECT_DOUBLE_EQ (r.trigs[1].length, 13 * 0.25 * 0.5) << "around the cycle to step 0";
}

TEST (StepScheduling, SchedulesNothingWithoutPatternKitSlicesOrTempo)
{
    EngineRig rig (512);
    rig.block (512, 1.1);
    ASSERT_EQ (rig.engine.currentStep, 4);

    Kit noSlices = rig.kit;
    noSlices.slices.clear();
    Kit noSound = rig.kit;
    noSound.sample = nullptr;

    const auto nothingScheduled = [&rig] (const char* what)
    {
        EXPECT_TRUE (rig.engine.trigs.empty()) << what;
        EXPECT_EQ (rig.engine.currentStep, 4) << what << ": the last step stays reported";
    };

    rig.blockWith (nullptr, 512, 0.0);
    nothingScheduled ("no kit");
    rig.blockWith (&noSlices, 512, 0.0);
    nothingScheduled ("no slices");
    rig.blockWith (&noSound, 512, 0.0);
    nothingScheduled ("no sound");
    rig.block (512, 0.0, { .bpm = 0.0 });
    nothingScheduled ("tempo 0");
    rig.block (512, std::numeric_limits<double>::quiet_NaN());
    nothingScheduled ("a position that is not a number");
    rig.engine.settings.patternOn = false;
    rig.block (512, 0.0);
    nothingScheduled ("pattern off");
}

TEST (StepScheduling, AKitWithOnlyRestsPlaysNothing)
{
    EngineRig rig (512);
    rig.kit.patterns.fill (Pattern {});
    EXPECT_TRUE (rig.run (48000, 512).trigs.empty());
}

//==============================================================================
TEST (SlotSwitching, ANewVariationStartsWithTheNextPattern)
{
    EngineRig rig (512);
    Clock clock;
    const double beatsPerSample = 1.0 / rig.samplesPerBeat();
    std::vector<int> slotsPlayed;
    for (int o = 0; o < 107000; o += 512)
    {
        clock.slot = o >= 9000 ? 1 : 0;     // the parameter moves during step 1
        rig.block (512, o * beatsPerSample, clock);
        for (const auto& t : rig.engine.trigs)
            slotsPlayed.push_back (t.slice);
        if (o >= 9000 && o + 512 <= 96000)
        {
            EXPECT_EQ (rig.engine.currentSlot, 0) << "still A at sample " << o;
        }
    }

    // 18 hits: steps 0 to 15 of the first cycle from slot A, then the next cycle from slot B.
    ASSERT_EQ (slotsPlayed.size(), 18u);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ (slotsPlayed[i], idAt (0)) << i;
    EXPECT_EQ (slotsPlayed[16], idAt (1));
    EXPECT_EQ (slotsPlayed[17], idAt (1));
    EXPECT_EQ (rig.engine.currentSlot, 1);
}

TEST (SlotSwitching, WhileStoppedTheVariationTakesEffectAtOnce)
{
    EngineRig rig (512);
    rig.block (512, 0.0, { .playing = false, .slot = 5 });
    EXPECT_EQ (rig.engine.currentSlot, 5);
    rig.block (512, 0.0, { .playing = false, .slot = 12 });
    EXPECT_EQ (rig.engine.currentSlot, 7) << "clamped to H";
    rig.block (512, 0.0, { .playing = false, .slot = -3 });
    EXPECT_EQ (rig.engine.currentSlot, 0) << "clamped to A";
}

TEST (SlotSwitching, AFirstSlotKeySwitchesAtOnceAndStaysUntilTheParameterMoves)
{
    EngineRig rig (512);
    const double beatsPerSample = 1.0 / rig.samplesPerBeat();
    rig.block (512, 0.0);
    ASSERT_EQ (rig.engine.lastSlice, idAt (0));

    // G1 during step 1, internal clock: slot H from now on, and a request for the parameter.
    rig.blockWithMidi (512, 7000 * beatsPerSample, {}, { { 100, noteOn (43) } });
    EXPECT_EQ (rig.engine.currentSlot, 7);
    EXPECT_EQ (rig.engine.slotRequest, 7);

    rig.block (512, 11800 * beatsPerSample);
    EXPECT_EQ (rig.engine.lastSlice, idAt (7)) << "step 2 plays slot H";

    // The parameter still says A: the key's choice has not reached it yet, and nobody moved it. H plays on
    // through the next pattern start.
    rig.block (512, 95800 * beatsPerSample);
    EXPECT_EQ (rig.engine.currentSlot, 7);
    EXPECT_EQ (rig.engine.lastSlice, idAt (7));

    // Now the parameter moves, to C: it rules from the next pattern start, not before.
    rig.block (512, 100000 * beatsPerSample, { .slot = 2 });
    EXPECT_EQ (rig.engine.currentSlot, 7);
    rig.block (512, 191800 * beatsPerSample, { .slot = 2 });
    EXPECT_EQ (rig.engine.currentSlot, 2);
    EXPECT_EQ (rig.engine.lastSlice, idAt (2));

    // The owner may say that the parameter was set again to the value it had (a slot pad pressed again):
    // that too is a move, and puts C back over a later key's choice.
    rig.blockWithMidi (512, 200000 * beatsPerSample, { .slot = 2 }, { { 0, noteOff (43) }, { 0, noteOn (41) } });
    EXPECT_EQ (rig.engine.currentSlot, 5);
    rig.engine.slotMoved = true;
    rig.block (512, 287800 * beatsPerSample, { .slot = 2 });
    EXPECT_EQ (rig.engine.currentSlot, 2);
    EXPECT_FALSE (rig.engine.slotMoved) << "taken by the block";
}

TEST (SlotSwitching, ASecondKeyOnlyRequestsItsSlotAndReleasingTheFirstKeepsPlaying)
{
    EngineRig rig (512);
    const Clock host { .hostSync = true, .slot = 2 };
    const double beatsPerSample = 1.0 / rig.samplesPerBeat();
    const auto at = [&] (int sample) { return sample * beatsPerSample; };

    rig.blockWithMidi (512, at (0), host, { { 0, noteOn (36) } });
    EXPECT_EQ (rig.engine.currentSlot, 0) << "C1 selects A at once, over the parameter's C";
    EXPECT_EQ (rig.engine.lastSlice, idAt (0));

    rig.blockWithMidi (512, at (1000), host, { { 10, noteOn (40) } });
    EXPECT_EQ (rig.engine.currentSlot, 0) << "E1 pressed while C1 is held only asks";
    EXPECT_EQ (rig.engine.slotRequest, 4);
    EXPECT_EQ (rig.engine.heldKeys, 0b10001u);

    rig.blockWithMidi (512, at (2000), host, { { 10, noteOff (36) } });
    EXPECT_EQ (rig.engine.heldKeys, 0b10000u);
    rig.block (512, at (5800), host);
    EXPECT_EQ (rig.engine.trigs.size(), 1u) << "the pattern runs on under E1";
    EXPECT_EQ (rig.engine.currentStep, 0);
    EXPECT_EQ (rig.engine.currentSlot, 0);

    // E1's slot comes with the next pattern start, without waiting for the parameter to say so.
    rig.block (512, at (95800), host);
    EXPECT_EQ (rig.engine.currentSlot, 4);
    EXPECT_EQ (rig.engine.lastSlice, idAt (4));
}

//==============================================================================
TEST (HostSync, NoStepSoundsWithoutAHeldSlotKey)
{
    EngineRig rig (512);
    const Clock host { .hostSync = true };
    const double beatsPerSample = 1.0 / rig.samplesPerBeat();
    for (int o = 0; o < 48000; o += 512)
    {
        rig.block (512, o * beatsPerSample, host);
        ASSERT_TRUE (rig.engine.trigs.empty());
        ASSERT_EQ (rig.engine.currentStep, -1);
    }
    EXPECT_EQ (rig.engine.voiceStarts, 0);
}

TEST (HostSync, AKeyPressedMidBlockSoundsOnlyTheStepsAfterItFromItsSlot)
{
    // Step 15 at sample 100 and step 0 of the next cycle at 6100; C1 arrives at 3000. The parameter asks
    // for C, but the key pressed in this block selects A at once, also over the pattern start.
    EngineRig rig (8192);
    const Clock host { .hostSync = true, .slot = 2 };
    const double ppq = 3.75 - 100.0 / rig.samplesPerBeat();
    rig.blockWithMidi (8192, ppq, host, { { 3000, noteOn (36) } });

    ASSERT_EQ (rig.engine.trigs.size(), 1u);
    EXPECT_EQ (rig.engine.trigs[0].pos, 6100);
    EXPECT_EQ (rig.engine.trigs[0].slice, idAt (0));
    EXPECT_EQ (rig.engine.currentSlot, 0);
    EXPECT_EQ (rig.engine.currentStep, 14) << "the block starts in step 14";
}

TEST (HostSync, AKeyReleasedMidBlockStopsTheStepsAfterIt)
{
    EngineRig rig (8192);
    const Clock host { .hostSync = true };
    rig.blockWithMidi (64, -0.01, host, { { 0, noteOn (36) } });
    rig.blockWithMidi (8192, 0.0, host, { { 3000, noteOff (36) } });

    ASSERT_EQ (rig.engine.trigs.size(), 3u);
    EXPECT_EQ (rig.engine.trigs[0].pos, 0) << "step 0, and not step 1 at 6000";
    EXPECT_EQ (rig.engine.trigs[1].kind, Engine::patternStop) << "the pattern stops at the key's sample";
    EXPECT_EQ (rig.engine.trigs[1].pos, 3000);
    EXPECT_EQ (rig.engine.trigs[2].kind, Engine::noteOff);
    EXPECT_EQ (rig.engine.currentStep, -1);
}

TEST (HostSync, ReleasingTheLastKeyFadesThePatternButNotTheSliceKeys)
{
    auto s = unitySettings();
    s.mono = false;
    EngineRig rig (512, s);
    const Clock host { .hostSync = true };
    rig.blockWithMidi (512, 0.0, host, { { 0, noteOn (36) }, { 0, noteOn (61) } });
    ASSERT_EQ (rig.engine.voiceStarts, 2);

    rig.blockWithMidi (512, 512.0 / rig.samplesPerBeat(), host, { { 0, noteOff (36) } });
    for (const auto& v : rig.engine.voices)
    {
        if (v.key == -1 && v.slice >= 0)
        {
            EXPECT_TRUE (! v.active || v.state == 2) << "the pattern's voice releases";
        }
        if (v.key == 61)
        {
            EXPECT_TRUE (v.active);
            EXPECT_NE (v.state, 2) << "the slice key sounds on";
        }
    }
}

//==============================================================================
TEST (BlockLimits, ACrowdedBlockKeepsTheFirst512TriggersInCreationOrder)
{
    // 32 steps per bar at 6000 BPM with four repeats: a hit every 15 samples, 546 in the block, and a slice
    // key on top. The step hits come first; the rest is dropped, without allocating.
    auto s = unitySettings();
    s.stepsPerBar = 32;
    EngineRig rig (8192, s);
    for (auto& step : rig.kit.patterns[0])
        step.repeats = 4;

    juce::MidiBuffer midi;
    midi.addEvent (noteOn (60), 0);
    {
        ScopedAllocCount count;
        rig.block (8192, 0.0, { .bpm = 6000.0 }, &midi);
        EXPECT_EQ (count.allocations(), 0);
    }

    ASSERT_EQ (rig.engine.trigs.size(), 512u);
    for (size_t i = 0; i < 512; ++i)
    {
        EXPECT_EQ (rig.engine.trigs[i].kind, Engine::stepHit);
        EXPECT_EQ (rig.engine.trigs[i].pos, 15 * (int) i);
    }
}

TEST (BlockLimits, ReadsAtMost64SlotKeyEventsABlock)
{
    struct Case { int pairs; unsigned heldAfter; };
    for (const auto c : { Case { 31, 0b100u }, Case { 32, 0u } })
    {
        EngineRig rig (512);
        std::vector<TimedMessage> messages;
        for (int i = 0; i < c.pairs; ++i)
        {
            messages.push_back ({ i, noteOn (36) });
            messages.push_back ({ i, noteOff (36) });
        }
        messages.push_back ({ 100, noteOn (38) });   // the 63rd or the 65th event
        rig.blockWithMidi (512, 0.0, { .playing = false }, messages);
        EXPECT_EQ (rig.engine.heldKeys, c.heldAfter) << c.pairs;
        EXPECT_EQ (rig.engine.slotRequest, 2) << "the note pass has no such limit";
    }
}

TEST (BlockLimits, AnAbsurdTempoStillDoesBoundedWork)
{
    EngineRig rig (4096);
    rig.block (4096, 0.0, { .bpm = 1.0e12 });
    EXPECT_EQ (rig.engine.trigs.size(), 512u);
    rig.block (4096, 1.0e300);
    EXPECT_TRUE (rig.engine.trigs.empty()) << "a position beyond any song schedules nothing";
}

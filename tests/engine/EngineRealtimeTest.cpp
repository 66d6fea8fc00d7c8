// What the audio thread relies on: the output does not depend on how the host cuts its blocks, process()
// never allocates or frees, and a block larger than prepared neither crashes nor forgets the held keys.

#include "AllocCounter.h"
#include "EngineTestKit.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

using namespace obt;
using namespace obt::test;

namespace
{
/** Swing, repeats, pitch and reverse in one pattern, played with every part of the chain on. */
EngineRig busyRig (int maxBlock)
{
    Settings s;
    s.volumeDb = -6.0f;
    s.mono = false;
    s.gateMode = true;
    s.swing = 0.37f;
    s.pitch = 1.0f;
    s.tone = 3000.0f;
    s.delayOn = true;
    s.delayFeedback = 0.6f;
    s.delayMix = 0.4f;
    s.reverbOn = true;
    s.reverbMix = 0.3f;

    auto kit = pulseKit();
    auto& p = kit.patterns[0];
    p = {};
    p[0] = hit (idAt (0), 1.0f, 0.9f);
    p[2] = hit (idAt (3), 0.5f, 0.7f, 5, 2);
    p[3] = hit (idAt (5), 0.8f, 1.0f, -7, 1, true);
    p[6] = hit (idAt (2), 1.0f, 0.6f, 0, 4);
    p[9] = hit (idAt (9), 0.3f, 1.0f, 12, 3, true);
    p[11] = hit (idAt (1));
    p[14] = hit (idAt (7), 0.6f, 0.8f, -12);
    return EngineRig (maxBlock, s, kit);
}

/** The index of the first sample where two renderings differ, or -1. */
int firstDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i])
            return (int) i;
    return -1;
}

int activeVoices (const Engine& e)
{
    int n = 0;
    for (const auto& v : e.voices)
        n += v.active ? 1 : 0;
    return n;
}
} // namespace

TEST (BlockPartition, TheSameClockGivesTheSameOutputHoweverTheBlocksAreCut)
{
    const int total = 110000;   // past the end of the first cycle
    const std::vector<TimedMessage> sliceKeys {
        { 1234, noteOn (62, 100) }, { 9000, noteOff (62) }, { 33333, noteOn (70, 50) }, { 33333, noteOn (61) },
        { 40000, noteOff (70) },    { 80000, noteOn (75, 127) },
    };
    auto internalKeys = sliceKeys;
    internalKeys.push_back ({ 70001, allNotesOff() });
    auto hostKeys = sliceKeys;   // no all-notes-off here: it would lift the slot key as well
    hostKeys.push_back ({ 0, noteOn (36) });

    // C1 goes up 256 samples after the second of step 6's four repeats (at 37500), inside a 4096 block
    // that also holds that hit.
    auto releasedKeys = hostKeys;
    releasedKeys.push_back ({ 37500 + 256, noteOff (36) });

    struct Variant { Clock clock; std::vector<TimedMessage> messages; size_t hits; const char* what; };
    const Variant variants[] = {
        { {}, internalKeys, 15, "internal clock" },
        { { .hostSync = true }, hostKeys, 15, "host clock with C1 held" },
        { { .hostSync = true }, releasedKeys, 6, "host clock, C1 released after a hit" },
    };

    for (const auto& v : variants)
    {
        auto whole = busyRig (4096);
        const auto reference = whole.run (total, 4096, v.clock, v.messages);
        ASSERT_EQ (EngineRig::hitPositions (reference).size(), v.hits) << v.what;

        for (int blockSize : { 1, 37, 512 })
        {
            auto rig = busyRig (4096);
            const auto cut = rig.run (total, blockSize, v.clock, v.messages);
            EXPECT_EQ (firstDifference (cut.left, reference.left), -1) << v.what << ", blocks of " << blockSize;
            EXPECT_EQ (firstDifference (cut.right, reference.right), -1) << v.what << ", blocks of " << blockSize;
            EXPECT_EQ (EngineRig::hitPositions (cut), EngineRig::hitPositions (reference)) << v.what;
        }
    }
}

TEST (BlockPartition, ReleasingTheSlotKeySilencesThePatternAtItsSampleHoweverTheBlocksAreCut)
{
    // Host clock at 120 BPM: a hit every 6000 samples, each a 2400-sample pulse. C1 goes up 256 samples
    // after the hit at 24000; with blocks of 4096 the hit and the key-up share a block.
    const int keyUp = 24000 + 256;
    const int release = (int) std::ceil (0.004 * testRate);   // a pattern voice fades in 4 ms
    const int total = 40000;
    const std::vector<TimedMessage> keys { { 0, noteOn (36) }, { keyUp, noteOff (36) } };
    const Clock host { .hostSync = true };

    EngineRig whole (4096);
    const auto reference = whole.run (total, 4096, host, keys);
    EXPECT_EQ (EngineRig::hitPositions (reference), (std::vector<int> { 0, 6000, 12000, 18000, 24000 }));
    EXPECT_GT (reference.left[(size_t) keyUp - 1], 0.9f) << "the hit sounds fully until the key goes up";

    for (int blockSize : { 1, 37, 512, 4096 })
    {
        EngineRig rig (4096);
        const auto cut = rig.run (total, blockSize, host, keys);
        EXPECT_EQ (firstDifference (cut.left, reference.left), -1) << "blocks of " << blockSize;
        EXPECT_EQ (firstDifference (cut.right, reference.right), -1) << "blocks of " << blockSize;

        int lastSound = -1;
        for (int i = 0; i < total; ++i)
            if (cut.left[(size_t) i] != 0.0f || cut.right[(size_t) i] != 0.0f)
                lastSound = i;
        EXPECT_LE (lastSound, keyUp + release) << "blocks of " << blockSize;
        EXPECT_GE (lastSound, keyUp) << "blocks of " << blockSize;
        EXPECT_EQ (activeVoices (rig.engine), 0) << "blocks of " << blockSize;
    }
}

TEST (RealTime, ProcessNeitherAllocatesNorFreesUnderFullLoad)
{
    // Sixteen slices of 30000 samples, every step a hit with four repeats at 32 steps per bar, 24 voices
    // busy, both effects on and switched now and then, host-synced under a slot key that an all-notes-off
    // lifts every fourth block, and dense MIDI with a long system-exclusive message in it.
    Settings s;
    s.mono = false;
    s.gateMode = true;
    s.stepsPerBar = 32;
    s.swing = 0.2f;
    s.tone = 5000.0f;
    s.delayOn = true;
    s.reverbOn = true;
    std::vector<Slice> slices;
    for (int i = 0; i < 16; ++i)
        slices.push_back ({ idAt (i), i * 30000, i * 30000 + 29000 });
    auto kit = kitOf (flatSound (16 * 30000), slices);
    for (auto& step : kit.patterns[0])
        step = hit (idAt (3), 1.0f, 0.8f, 2, 4, true);
    EngineRig rig (512, s, kit);

    std::array<juce::MidiBuffer, 4> midi;
    std::array<juce::uint8, 200> sysex {};
    for (int b = 0; b < 4; ++b)
    {
        for (int i = 0; i < 16; ++i)
        {
            midi[(size_t) b].addEvent (noteOn (60 + (i + b) % 16, 20 + 6 * i), i * 31);
            midi[(size_t) b].addEvent (noteOff (60 + (i + b + 8) % 16), i * 31 + 17);
        }
        midi[(size_t) b].addEvent (juce::MidiMessage::createSysExMessage (sysex.data(), (int) sysex.size()), 100);
        midi[(size_t) b].addEvent (juce::MidiMessage::pitchWheel (1, 9000), 200);
    }
    midi[0].addEvent (noteOn (36), 0);
    midi[1].addEvent (noteOn (41), 300);
    midi[3].addEvent (allNotesOff(), 400);

    const double beatsPerBlock = 512.0 / rig.samplesPerBeat();
    int mostActive = 0;
    ScopedAllocCount count;
    for (int b = 0; b < 4000; ++b)
    {
        rig.engine.settings.delayOn = b % 500 < 400;
        rig.engine.settings.reverbOn = b % 700 < 600;
        rig.engine.settings.tone = b % 300 < 150 ? 5000.0f : 20000.0f;
        if (b % 50 == 0)
            rig.engine.audition = idAt (b % 16);
        rig.block (512, b * beatsPerBlock, { .hostSync = true }, &midi[(size_t) b % 4]);
        rig.engine.slotRequest = -1;
        mostActive = std::max (mostActive, activeVoices (rig.engine));
    }
    EXPECT_EQ (count.allocations(), 0);
    EXPECT_EQ (count.frees(), 0);
    EXPECT_EQ (mostActive, Engine::maxVoices);
}

TEST (BlockGrowth, ALargerHostBlockKeepsTheHeldSlotKeysPlaying)
{
    EngineRig rig (512);
    const Clock host { .hostSync = true };
    const double beatsPerSample = 1.0 / rig.samplesPerBeat();
    rig.blockWithMidi (512, 0.0, host, { { 0, noteOn (36) } });
    ASSERT_EQ (rig.engine.heldKeys, 1u);

    rig.engine.growMaxBlock (1024);
    EXPECT_EQ (rig.engine.maxBlock, 1024);
    EXPECT_EQ (rig.engine.dry.getNumSamples(), 1024);
    EXPECT_EQ (rig.engine.heldKeys, 1u);

    // No key arrives again, yet step 1 at sample 6000 plays in the first large block.
    rig.block (1024, 5800 * beatsPerSample, host);
    ASSERT_EQ (rig.engine.trigs.size(), 1u);
    EXPECT_EQ (rig.engine.trigs[0].pos, 200);
    EXPECT_EQ (rig.engine.currentStep, 0);

    // Asking for room it already has changes nothing and allocates nothing: the voice sounds on.
    {
        ScopedAllocCount count;
        rig.engine.growMaxBlock (700);
        rig.block (1024, 6824 * beatsPerSample, host);
        EXPECT_EQ (count.allocations(), 0);
    }
    EXPECT_EQ (rig.engine.maxBlock, 1024);
    EXPECT_EQ (activeVoices (rig.engine), 1);
}

TEST (BlockGrowth, ABlockLargerThanPreparedIsSilenceAndChangesNothing)
{
    EngineRig rig (512, [] { auto s = unitySettings(); s.mono = false; return s; }());
    rig.blockWithMidi (512, 0.0, { .hostSync = true }, { { 0, noteOn (36) }, { 0, noteOn (60) } });
    const auto starts = rig.engine.voiceStarts;

    rig.left.assign (2048, 0.5f);
    rig.right.assign (2048, 0.5f);
    rig.block (2048, 0.0, { .hostSync = true });
    EXPECT_EQ (*std::max_element (rig.left.begin(), rig.left.end()), 0.0f);
    EXPECT_EQ (*std::max_element (rig.right.begin(), rig.right.end()), 0.0f);
    EXPECT_EQ (rig.engine.heldKeys, 1u);
    EXPECT_EQ (rig.engine.voiceStarts, starts);
    EXPECT_EQ (activeVoices (rig.engine), 2);
}

TEST (BlockGrowth, AnUnpreparedEngineGrowsIntoAWorkingOne)
{
    Engine engine;
    engine.settings.delayOn = true;
    engine.settings.reverbOn = true;
    std::vector<float> left (256, 0.5f), right (256, 0.5f);
    engine.process (left.data(), right.data(), 256, 0.0, 120.0, true, 0, nullptr, nullptr, false);
    EXPECT_EQ (left[0], 0.0f) << "before any preparation: silence";

    engine.growMaxBlock (256);
    EXPECT_EQ (engine.maxBlock, 256);
    const auto kit = pulseKit();
    engine.process (left.data(), right.data(), 256, 0.0, 120.0, true, 0, &kit, nullptr, false);
    EXPECT_EQ (engine.voiceStarts, 1);
    EXPECT_GT (left[100], 0.0f);
}

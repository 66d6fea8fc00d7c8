// MIDI keys: slice keys from C3 with their velocity, note-offs in Trigger and Gate mode, slot keys,
// all-notes-off and all-sound-off, and the audition request.

#include "EngineTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace obt;
using namespace obt::test;

namespace
{
// Unity settings with mono off, so that voices sound side by side and two keys at sample 0 sum to
// 2.0; gateMode decides whether a note-off releases its voice.
Settings polySettings (bool gateMode = false)
{
    auto s = unitySettings();
    s.mono = false;
    s.gateMode = gateMode;
    return s;
}

// A stopped clock schedules no step hits, so every trigger and voice in these tests comes from
// keys.
const Clock stopped { .playing = false };

// Returns the first active voice holding that key; a voice that has finished fading is inactive
// and so reads as nullptr.
const Engine::Voice* voiceOfKey (const Engine& e, int key)
{
    for (const auto& v : e.voices)
        if (v.active && v.key == key)
            return &v;
    return nullptr;
}
} // namespace

TEST (SliceKeys, PlayTheSliceAtTheirListPositionWhateverItsId)
{
    struct Case { int slices; int note; int expectedId; };
    // Key 60 plays list position 0 and each key above it the next position, e.g. 67 plays position
    // 7; a key below 60, above 75 or past the last slice triggers nothing.
    const Case cases[] = {
        { 16, 60, idAt (0) },
        { 16, 75, idAt (15) },
        { 8, 67, idAt (7) },
        { 8, 70, -1 },       // no ninth slice
        { 16, 76, -1 },      // above the sixteen keys
        { 16, 59, -1 },      // below C3
    };
    for (const auto& c : cases)
    {
        EngineRig rig (512, polySettings(), pulseKit (c.slices));
        rig.blockWithMidi (512, 0.0, stopped, { { 10, noteOn (c.note) } });

        if (c.expectedId < 0)
        {
            EXPECT_TRUE (rig.engine.trigs.empty()) << c.note;
            EXPECT_EQ (rig.engine.voiceStarts, 0) << c.note;
            continue;
        }
        ASSERT_EQ (rig.engine.trigs.size(), 1u) << c.note;
        const auto& t = rig.engine.trigs[0];
        EXPECT_EQ (t.pos, 10);
        // The kind carries the note on top of sliceKey, so each key's trigger can be told apart.
        EXPECT_EQ (t.kind, Engine::sliceKey + c.note);
        EXPECT_EQ (t.slice, c.expectedId);
        EXPECT_EQ (t.length, 0.0) << "a key plays the whole slice";
        EXPECT_EQ (rig.engine.lastSlice, c.expectedId);
        const auto* v = voiceOfKey (rig.engine, c.note);
        ASSERT_NE (v, nullptr);
        // Slices in pulseKit lie pulseSpacing apart, so key 75 starts its voice at 15 *
        // pulseSpacing.
        EXPECT_EQ (v->start, (c.note - 60) * pulseSpacing);
    }
}

TEST (SliceKeys, VelocityShapesTheGain)
{
    struct Case { int velocity; float gain; };
    // The gain is (velocity / 127) raised to 0.7: 127 gives 1.0, and 64 gives about 0.619.
    const Case cases[] = { { 127, 1.0f }, { 64, std::pow (64.0f / 127.0f, 0.7f) }, { 1, std::pow (1.0f / 127.0f, 0.7f) } };
    for (const auto c : cases)
    {
        EngineRig rig (512, polySettings());
        rig.blockWithMidi (512, 0.0, stopped, { { 0, noteOn (60, c.velocity) } });
        ASSERT_EQ (rig.engine.trigs.size(), 1u);
        EXPECT_EQ (rig.engine.trigs[0].gain, c.gain) << c.velocity;
        EXPECT_FLOAT_EQ (rig.left[300], c.gain) << "the level after the attack, at unity volume";
    }
}

TEST (SliceKeys, PositionsOutsideTheBlockAreClampedIntoIt)
{
    EngineRig rig (512, polySettings());
    // An event at -5 is moved to sample 0 and one at 900 to 511, the last sample of the 512-sample
    // block.
    rig.blockWithMidi (512, 0.0, stopped, { { -5, noteOn (60) }, { 900, noteOn (61) } });
    ASSERT_EQ (rig.engine.trigs.size(), 2u);
    EXPECT_EQ (rig.engine.trigs[0].pos, 0);
    EXPECT_EQ (rig.engine.trigs[1].pos, 511);
}

TEST (SliceKeys, NoteOffsReleaseOnlyInGateModeAndOnlyTheirOwnNote)
{
    for (const bool gate : { false, true })
    {
        EngineRig rig (2048, polySettings (gate));
        rig.blockWithMidi (2048, 0.0, stopped, { { 0, noteOn (60) }, { 0, noteOn (61) }, { 100, noteOff (60) } });

        if (! gate)
        {
            EXPECT_FLOAT_EQ (rig.left[1000], 2.0f) << "Trigger mode: both play on";
            continue;
        }
        // Gate mode: note 60 fades over 20 ms (960 samples) from the note-off; note 61 plays on.
        EXPECT_FLOAT_EQ (rig.left[99], 2.0f);
        EXPECT_NEAR (rig.left[100 + 479], 1.5f, 1e-4f);
        EXPECT_FLOAT_EQ (rig.left[100 + 960], 1.0f);
        // Once the fade has ended the voice of key 60 is inactive, while key 61 still holds its
        // own.
        EXPECT_EQ (voiceOfKey (rig.engine, 60), nullptr);
        EXPECT_NE (voiceOfKey (rig.engine, 61), nullptr);
    }
}

TEST (SliceKeys, ANoteOnWithVelocityZeroIsANoteOff)
{
    EngineRig rig (512, polySettings (true));
    rig.blockWithMidi (512, 0.0, stopped, { { 0, noteOn (38) }, { 0, noteOn (62) } });
    // Key 38 is slot key D1 and sets bit 2 of heldKeys; slice key 62 sets no bit there.
    ASSERT_EQ (rig.engine.heldKeys, 0b100u);

    // Velocity 0 lifts slot key D1 and, in Gate mode, releases slice key 62 as a real note-off
    // would.
    rig.blockWithMidi (512, 0.0, stopped, { { 0, noteOn (38, 0) }, { 0, noteOn (62, 0) } });
    EXPECT_EQ (rig.engine.heldKeys, 0u) << "slot key D1 goes up";
    ASSERT_EQ (rig.engine.trigs.size(), 2u);
    EXPECT_EQ (rig.engine.trigs[1].kind, Engine::noteOff);
    // For a noteOff trigger the slice field holds the note number, not a slice id.
    EXPECT_EQ (rig.engine.trigs[1].slice, 62);
    const auto& v = rig.engine.voices[0];
    EXPECT_EQ (v.key, 62);
    // State 2 is the releasing state of a voice.
    EXPECT_EQ (v.state, 2) << "the slice key releases";
}

TEST (SlotKeys, ChooseTheSlotWhileStoppedAndAskForIt)
{
    EngineRig rig (512);
    // Key 41 chooses slot 5; while stopped it switches at once, sets bit 5 of heldKeys and reports
    // the choice through slotRequest.
    rig.blockWithMidi (512, 0.0, { .playing = false, .slot = 1 }, { { 5, noteOn (41) } });
    EXPECT_EQ (rig.engine.currentSlot, 5);
    EXPECT_EQ (rig.engine.slotRequest, 5);
    EXPECT_EQ (rig.engine.heldKeys, 1u << 5);

    rig.engine.slotRequest = -1;    // taken by the owner
    rig.block (512, 0.0, { .playing = false, .slot = 1 });
    EXPECT_EQ (rig.engine.currentSlot, 5) << "the key's choice stays while the parameter does not move";
    EXPECT_EQ (rig.engine.slotRequest, -1);
    EXPECT_EQ (rig.engine.heldKeys, 1u << 5) << "the key stays held across blocks";

    // The slot parameter moves from 1 to 3, and that move overrides the key's earlier choice.
    rig.block (512, 0.0, { .playing = false, .slot = 3 });
    EXPECT_EQ (rig.engine.currentSlot, 3) << "a move of the parameter takes effect at once while stopped";
}

TEST (AllNotesOff, LiftsEverySlotKeyAndReleasesEveryVoiceAtItsSample)
{
    for (const auto& message : { juce::MidiMessage::allNotesOff (1), juce::MidiMessage::allSoundOff (1) })
    {
        EngineRig rig (4096, polySettings());
        // Keys 36 and 40 are slot keys and 60 and 61 slice keys; the message at sample 300 lifts
        // the slot keys and releases the slice voices.
        rig.blockWithMidi (4096, 0.0, stopped,
                           { { 0, noteOn (36) }, { 0, noteOn (40) }, { 0, noteOn (60) }, { 0, noteOn (61) },
                             { 300, message } });
        EXPECT_EQ (rig.engine.heldKeys, 0u);
        EXPECT_FLOAT_EQ (rig.left[299], 2.0f);
        // A 4 ms release is 192 samples at 48 kHz: the first released sample is already down by
        // 1/192, and after 192 samples the output is zero.
        EXPECT_NEAR (rig.left[300], 2.0f * (1.0f - 1.0f / 192.0f), 1e-5f) << "a 4 ms release from the event on";
        EXPECT_EQ (rig.left[300 + 192], 0.0f);
        EXPECT_EQ (voiceOfKey (rig.engine, 60), nullptr);
    }
}

TEST (Audition, PlaysOnceAtTheBlockStartAndWaitsForAKit)
{
    EngineRig rig (512, polySettings());
    // Without a kit the audition request stays pending rather than being dropped.
    rig.engine.audition = idAt (3);
    rig.blockWith (nullptr, 512, 0.0, stopped);
    EXPECT_EQ (rig.engine.audition, idAt (3)) << "no kit: the request waits";

    rig.blockWithMidi (512, 0.0, stopped, { { 0, noteOn (60) } });
    EXPECT_EQ (rig.engine.audition, -1);
    // The audition plays at sample 0 with a fixed gain of 0.9, after the key trigger at that
    // sample, on a voice marked by key -2.
    ASSERT_EQ (rig.engine.trigs.size(), 2u);
    const auto& t = rig.engine.trigs[1];
    EXPECT_EQ (t.kind, Engine::auditionHit) << "after the keys at the same sample";
    EXPECT_EQ (t.pos, 0);
    EXPECT_EQ (t.gain, 0.9f);
    const auto* v = voiceOfKey (rig.engine, -2);
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v->slice, idAt (3));

    rig.block (512, 0.0, stopped);
    EXPECT_TRUE (rig.engine.trigs.empty()) << "once only";

    // Id 999 matches no slice, so the request is cleared, and voiceStarts stays at the two earlier
    // starts.
    rig.engine.audition = 999;
    rig.block (512, 0.0, stopped);
    EXPECT_EQ (rig.engine.audition, -1) << "an unknown slice is consumed and plays nothing";
    EXPECT_EQ (rig.engine.voiceStarts, 2);
}

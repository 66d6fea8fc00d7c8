// The pattern as a MIDI file, written to disk and read back with JUCE.

#include "Export.h"
#include "ExportSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace obt;

namespace
{
struct Note
{
    int on, off, note, velocity;
    bool operator== (const Note&) const = default;
};

std::ostream& operator<< (std::ostream& os, const Note& n)
{
    return os << "{on " << n.on << ", off " << n.off << ", note " << n.note << ", vel " << n.velocity << "}";
}

/** A kit with exactly these slices over a flat 48 kHz sound of `soundLength` samples. */
Kit kitWithSlices (std::vector<Slice> slices, int soundLength = 48000)
{
    return test::kitOf (test::flatSound (soundLength), std::move (slices));
}

Settings settingsFor (int stepsPerBar, bool mono, float swing = 0.0f)
{
    Settings s;
    s.stepsPerBar = stepsPerBar;
    s.mono = mono;
    s.swing = swing;
    return s;
}

class MidiExport : public ::testing::Test
{
protected:
    /** Writes the file with writeMidi and reads it back as a player would. */
    juce::MidiFile roundTrip (const juce::MidiFile& midi, int* fileType = nullptr)
    {
        const auto file = folder["pattern.mid"];
        EXPECT_TRUE (writeMidi (file, midi));

        juce::MidiFile read;
        juce::FileInputStream in (file);
        EXPECT_TRUE (read.readFrom (in, true, fileType));
        return read;
    }

    static std::vector<Note> notesOf (const juce::MidiMessageSequence& track)
    {
        std::vector<Note> notes;
        for (int i = 0; i < track.getNumEvents(); ++i)
        {
            const auto* e = track.getEventPointer (i);
            if (e->message.isNoteOn())
                notes.push_back ({ juce::roundToInt (e->message.getTimeStamp()),
                                   e->noteOffObject != nullptr ? juce::roundToInt (e->noteOffObject->message.getTimeStamp()) : -1,
                                   e->message.getNoteNumber(), (int) e->message.getVelocity() });
        }
        return notes;
    }

    std::vector<Note> exportedNotes (const Kit& kit, const Settings& settings, double bpm = 120.0, int slot = 0)
    {
        const auto read = roundTrip (buildMidi (kit, slot, settings, bpm));
        return read.getNumTracks() == 2 ? notesOf (*read.getTrack (1)) : std::vector<Note> {};
    }

    test::TempFolder folder;
};

int tempoMicroseconds (const juce::MidiMessageSequence& track)
{
    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& m = track.getEventPointer (i)->message;
        if (m.isTempoMetaEvent())
        {
            const auto* d = m.getMetaEventData();
            return (d[0] << 16) | (d[1] << 8) | d[2];
        }
    }
    return -1;
}

juce::String trackName (const juce::MidiMessageSequence& track)
{
    for (int i = 0; i < track.getNumEvents(); ++i)
        if (const auto& m = track.getEventPointer (i)->message; m.isTrackNameEvent())
            return m.getTextFromTextMetaEvent();
    return {};
}

/** The track's only end-of-track event is its last event, at `end`, and no event lies beyond it. */
void expectEndsCleanlyAt (const juce::MidiMessageSequence& track, double end)
{
    ASSERT_GT (track.getNumEvents(), 0);
    int endsOfTrack = 0;
    for (int i = 0; i < track.getNumEvents(); ++i)
    {
        const auto& m = track.getEventPointer (i)->message;
        endsOfTrack += m.isEndOfTrackMetaEvent() ? 1 : 0;
        EXPECT_LE (m.getTimeStamp(), end);
    }
    EXPECT_EQ (endsOfTrack, 1);
    const auto& last = track.getEventPointer (track.getNumEvents() - 1)->message;
    EXPECT_TRUE (last.isEndOfTrackMetaEvent());
    EXPECT_EQ (last.getTimeStamp(), end);
}
} // namespace

TEST_F (MidiExport, WritesATypeOneFileWithTheTempoAndTwoNamedTracks)
{
    auto kit = test::makeKit();
    kit.patterns[2][4] = test::hit (1);

    int type = -1;
    const auto read = roundTrip (buildMidi (kit, 2, settingsFor (16, true), 120.0), &type);

    EXPECT_EQ (type, 1);
    EXPECT_EQ (read.getTimeFormat(), 960);
    ASSERT_EQ (read.getNumTracks(), 2);

    const auto& conductor = *read.getTrack (0);
    EXPECT_EQ (trackName (conductor), "FRW Orbitone");
    EXPECT_EQ (tempoMicroseconds (conductor), 500000);
    juce::MidiMessageSequence signatures;
    read.findAllTimeSigEvents (signatures);
    ASSERT_EQ (signatures.getNumEvents(), 1);
    int numerator = 0, denominator = 0;
    signatures.getEventPointer (0)->message.getTimeSignatureInfo (numerator, denominator);
    EXPECT_EQ (numerator, 4);
    EXPECT_EQ (denominator, 4);

    EXPECT_EQ (trackName (*read.getTrack (1)), "Slices C");
    const auto notes = notesOf (*read.getTrack (1));
    ASSERT_EQ (notes.size(), 1u);
    EXPECT_EQ (notes[0].on, 960); // step 4 at 16 steps per bar: beat 1
}

TEST_F (MidiExport, EndsBothTracksAfterOneSixteenStepCycle)
{
    struct Case { int stepsPerBar; double bpm; double loopEnd; int microseconds; };
    const Case cases[] = {
        { 16, 120.0, 3840.0, 500000 },
        { 8, 100.0, 7680.0, 600000 },
        { 32, 90.0, 1920.0, 666667 },
    };
    auto kit = test::makeKit();
    kit.patterns[0][0] = test::hit (1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stepsPerBar);
        const auto read = roundTrip (buildMidi (kit, 0, settingsFor (c.stepsPerBar, true), c.bpm));
        ASSERT_EQ (read.getNumTracks(), 2);
        EXPECT_EQ (tempoMicroseconds (*read.getTrack (0)), c.microseconds);
        expectEndsCleanlyAt (*read.getTrack (0), c.loopEnd);
        expectEndsCleanlyAt (*read.getTrack (1), c.loopEnd);
    }
}

TEST_F (MidiExport, DelaysOddStepsByTheSwing)
{
    auto kit = test::makeKit();
    for (int i = 0; i < 4; ++i)
        kit.patterns[0][(size_t) i] = test::hit (1 + i);

    auto ons = [] (const std::vector<Note>& notes)
    {
        std::vector<int> result;
        for (const auto& n : notes)
            result.push_back (n.on);
        return result;
    };

    // A third of a step at full swing: 0.25 x 0.5 / 3 beats at half swing and 16 steps per bar.
    EXPECT_EQ (ons (exportedNotes (kit, settingsFor (16, true, 0.5f))), (std::vector<int> { 0, 280, 480, 760 }));
    EXPECT_EQ (ons (exportedNotes (kit, settingsFor (8, true, 1.0f))), (std::vector<int> { 0, 640, 960, 1600 }));
    EXPECT_EQ (ons (exportedNotes (kit, settingsFor (16, true, 0.0f))), (std::vector<int> { 0, 240, 480, 720 }));
}

TEST_F (MidiExport, PlaysRepeatsEvenlyInsideTheStep)
{
    auto kit = test::makeKit(); // slices of 6000 samples: 240 ticks at 120 BPM
    kit.patterns[0][4] = test::hit (2, 1.0f, 1.0f, 0, 3);

    // In mono mode each repeat lasts at most its share of the step.
    EXPECT_EQ (exportedNotes (kit, settingsFor (16, true)),
               (std::vector<Note> { { 960, 1039, 61, 120 }, { 1040, 1119, 61, 120 }, { 1120, 1199, 61, 120 } }));
}

TEST_F (MidiExport, GivesEachNoteTheLengthTheEnginePlays)
{
    // Slice 1 lasts one beat at 120 BPM, slice 2 ten samples, slice 3 two beats.
    const Kit base = kitWithSlices ({ { 1, 0, 24000 }, { 2, 24000, 24010 }, { 3, 24010, 72010 } }, 72010);

    struct Case { const char* what; int step; Step s; bool mono; float globalPitch; Note expected; };
    const Case cases[] = {
        { "poly: natural length times the gate", 0, test::hit (1, 0.5f), false, 0.0f, { 0, 479, 60, 120 } },
        { "mono: cut at the gate share of the time to the next hit", 0, test::hit (1), true, 0.0f, { 0, 479, 60, 120 } },
        { "an octave up plays half as long", 0, test::hit (1, 1.0f, 1.0f, 7), false, 5.0f, { 0, 479, 60, 120 } },
        { "never past the cycle end", 15, test::hit (3), false, 0.0f, { 3600, 3839, 62, 120 } },
        { "a very short slice still lasts 1/96 beat", 6, test::hit (2), false, 0.0f, { 1440, 1449, 61, 120 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Kit kit = base;
        kit.patterns[0][(size_t) c.step] = c.s;
        if (c.step == 0)
            kit.patterns[0][2] = test::hit (2); // the next hit, two steps later

        auto settings = settingsFor (16, c.mono);
        settings.pitch = c.globalPitch;
        const auto notes = exportedNotes (kit, settings);
        ASSERT_FALSE (notes.empty());
        EXPECT_EQ (notes.front(), c.expected);
    }
}

TEST_F (MidiExport, PlaysEachHitOnTheKeyOfItsSliceWithItsVolumeAsVelocity)
{
    // Ids after splits are not in list order: the key follows the list position, as it does live.
    auto kit = kitWithSlices ({ { 3, 0, 6000 }, { 7, 6000, 12000 }, { 9, 12000, 18000 }, { 1, 18000, 24000 } });
    kit.patterns[0][0] = test::hit (9, 1.0f, 1.0f);
    kit.patterns[0][4] = test::hit (3, 1.0f, 0.05f);
    kit.patterns[0][8] = test::hit (1, 1.0f, 0.5f);

    std::vector<std::pair<int, int>> keys; // note, velocity
    for (const auto& n : exportedNotes (kit, settingsFor (16, true)))
        keys.push_back ({ n.note, n.velocity });
    EXPECT_EQ (keys, (std::vector<std::pair<int, int>> { { 62, 120 }, { 60, 14 }, { 63, 64 } }));
}

TEST_F (MidiExport, SkipsRestsMissingSlicesAndSilentSteps)
{
    auto kit = test::makeKit();
    kit.patterns[0][0] = test::hit (42);               // no such slice
    kit.patterns[0][4] = test::hit (1, 1.0f, 0.0f);    // silent
    kit.patterns[0][8].pitch = 5;                // a rest with other fields set

    EXPECT_TRUE (exportedNotes (kit, settingsFor (16, false)).empty());
}

TEST_F (MidiExport, WrapsLateRepeatsOfTheLastStepToTheLoopStart)
{
    auto kit = test::makeKit();
    kit.patterns[0][15] = test::hit (1, 1.0f, 1.0f, 0, 4);

    // Step 15 at full swing starts at 3680; its fourth repeat falls on 3860, past the loop end at 3840, and
    // sounds 20 ticks into the next cycle, as the engine plays it.
    EXPECT_EQ (exportedNotes (kit, settingsFor (16, true, 1.0f)),
               (std::vector<Note> { { 20, 79, 60, 120 }, { 3680, 3739, 60, 120 }, { 3740, 3799, 60, 120 }, { 3800, 3839, 60, 120 } }));
}

TEST_F (MidiExport, StartsEveryNoteWhereTheEngineHitsIt)
{
    // Swing, repeats and a last step whose late repeat wraps into the loop, against the engine's hits in the
    // second cycle of a run: at 120 BPM and 48 kHz a tick is 25 samples.
    auto kit = test::makeKit();
    auto& pattern = kit.patterns[0];
    pattern[0] = test::hit (1);
    pattern[3] = test::hit (2, 1.0f, 1.0f, 0, 2);
    pattern[6] = test::hit (3, 1.0f, 1.0f, 0, 3);
    pattern[9] = test::hit (4);
    pattern[15] = test::hit (2, 1.0f, 1.0f, 0, 4);
    const auto settings = settingsFor (16, true, 1.0f);

    test::EngineRig rig (512, settings, kit);
    std::vector<std::pair<int, int>> engineHits; // sample in the cycle, note
    for (const auto& t : rig.run (2 * 96000, 512).trigs)
        if (t.kind == Engine::stepHit && t.pos >= 96000)
            engineHits.push_back ({ t.pos - 96000, 60 + indexOfId (kit.slices, t.slice) });
    std::sort (engineHits.begin(), engineHits.end());

    std::vector<std::pair<int, int>> midiHits;
    for (const auto& n : exportedNotes (kit, settings))
        midiHits.push_back ({ n.on * 25, n.note });

    EXPECT_EQ (midiHits.size(), 11u);
    EXPECT_EQ (midiHits, engineHits);
}

TEST_F (MidiExport, NeverWritesAnEventAfterTheEndOfTrack)
{
    // The worst cases: the last step swung as far as it goes, repeated, with a slice longer than the loop.
    auto kit = kitWithSlices ({ { 1, 0, 100000 }, { 2, 100000, 200000 } }, 200000);
    for (int stepsPerBar : { 8, 16, 32 })
        for (float swing : { 0.74f, 0.75f, 1.0f })
            for (int repeats : { 2, 3, 4 })
                for (bool mono : { false, true })
                {
                    SCOPED_TRACE (juce::String (stepsPerBar) + " steps, swing " + juce::String (swing) + ", "
                                  + juce::String (repeats) + " repeats, " + (mono ? "mono" : "poly"));
                    kit.patterns[0][15] = test::hit (1, 1.0f, 1.0f, 0, repeats);
                    kit.patterns[0][0] = test::hit (2); // another key: a repeat wrapped onto tick 0 stays a note of its own

                    const auto midi = buildMidi (kit, 0, settingsFor (stepsPerBar, mono, swing), 120.0);
                    const auto read = roundTrip (midi);
                    ASSERT_EQ (read.getNumTracks(), 2);
                    const double loopEnd = 16.0 * 4.0 / stepsPerBar * 960.0;
                    expectEndsCleanlyAt (*read.getTrack (0), loopEnd);
                    expectEndsCleanlyAt (*read.getTrack (1), loopEnd);

                    const auto notes = notesOf (*read.getTrack (1));
                    EXPECT_EQ ((int) notes.size(), 1 + repeats); // none is lost
                    for (const auto& n : notes)
                    {
                        EXPECT_LT (n.on, (int) loopEnd);
                        EXPECT_GT (n.off, n.on);
                    }

                    // The bytes themselves: the last chunk ends with the end-of-track event.
                    juce::MemoryBlock bytes;
                    ASSERT_TRUE (folder["pattern.mid"].loadFileAsData (bytes));
                    const auto* b = static_cast<const juce::uint8*> (bytes.getData()) + bytes.getSize() - 3;
                    EXPECT_TRUE (b[0] == 0xff && b[1] == 0x2f && b[2] == 0x00);
                }
}

TEST_F (MidiExport, HoldsNoNotesWithoutAPositiveTempo)
{
    auto kit = test::makeKit();
    kit.patterns[0][0] = test::hit (1);

    for (double bpm : { 0.0, -120.0, std::numeric_limits<double>::quiet_NaN() })
    {
        SCOPED_TRACE (bpm);
        const auto read = roundTrip (buildMidi (kit, 0, settingsFor (16, true), bpm));
        ASSERT_EQ (read.getNumTracks(), 2);
        EXPECT_TRUE (notesOf (*read.getTrack (1)).empty());
        EXPECT_EQ (tempoMicroseconds (*read.getTrack (0)), -1);
        expectEndsCleanlyAt (*read.getTrack (1), 3840.0);
    }
}

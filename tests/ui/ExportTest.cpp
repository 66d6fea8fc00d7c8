// Export from the window: default names, what each kind writes and at which rate and tempo, the status
// line, and what the save dialog's answer becomes. The dialog itself is never shown here.

#include "Editor.h"
#include "ProcessorFixture.h"

#include <gtest/gtest.h>

namespace obt::test
{
namespace
{
// Each test gets its own processor with the tempo knob at 100, an editor built on it, and a
// scratch folder that every export is written into.
struct Export : ::testing::Test
{
    Export()
    {
        // With no host tempo stored, names and MIDI files take this knob value, which is why the
        // expected names end in "-100bpm".
        processor.setParam (pid::bpm, 100.0f);
        // Slot 0 is the one the names call A. The name test shows that slot 3 gives D.
        editor.currentSlot = 0;
    }

    // The processor is declared before the editor because members are built in declaration order,
    // and the editor keeps a reference to the processor. Swapping these two lines would hand the
    // editor a processor that has not been built yet.
    Processor processor;
    Editor editor { processor };
    ScratchFolder scratch;

    // Reads only the header of a written file. It returns 0.0 when no reader can be made, so a
    // missing or broken export shows up as a rate mismatch.
    static double wavRate (const juce::File& file)
    {
        juce::WavAudioFormat wav;
        // The reader takes the released stream. The true argument has the stream deleted as well
        // if the header cannot be read.
        const std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        return reader != nullptr ? reader->sampleRate : 0.0;
    }

    // Converts the first tempo event to beats per minute. For example, 0.46875 seconds per quarter
    // note gives 60 / 0.46875 = 128. It returns 0.0 when the file does not parse or has no tempo
    // event.
    static double midiBpm (const juce::File& file)
    {
        juce::FileInputStream in (file);
        juce::MidiFile midi;
        if (! midi.readFrom (in))
            return 0.0;
        juce::MidiMessageSequence tempos;
        midi.findAllTempoEvents (tempos);
        return tempos.getNumEvents() > 0 ? 60.0 / tempos.getEventPointer (0)->message.getTempoSecondsPerQuarterNote() : 0.0;
    }

    // Returns -1 when the kit has fewer than three slices, so the ASSERT_GT in the name test fails
    // instead of indexing past the end. The slice at index 2 is the one names call "slice-3".
    int thirdSliceId() const
    {
        const auto kit = processor.kit();
        return kit->slices.size() >= 3 ? kit->slices[2].id : -1;
    }
};
} // namespace

TEST_F (Export, NamesCarryTheSoundSlotAndTempoAndASliceItsPosition)
{
    editor.selectedSlice = thirdSliceId();
    ASSERT_GT (editor.selectedSlice, 0);

    // Kind 0 is the pattern WAV, 1 the MIDI file and 2 the selected slice's WAV. Pattern names
    // carry the slot letter and tempo, and slice names carry the slice's one-based position
    // instead.
    EXPECT_EQ (editor.exportName (0), "FRW-Orbitone-Soul-Ahs-A-100bpm.wav");
    EXPECT_EQ (editor.exportName (1), "FRW-Orbitone-Soul-Ahs-A-100bpm.mid");
    EXPECT_EQ (editor.exportName (2), "FRW-Orbitone-Soul-Ahs-slice-3.wav");

    // Changing the slot renames both pattern kinds but leaves the slice name untouched.
    editor.currentSlot = 3;
    EXPECT_EQ (editor.exportName (0), "FRW-Orbitone-Soul-Ahs-D-100bpm.wav");
    EXPECT_EQ (editor.exportName (2), "FRW-Orbitone-Soul-Ahs-slice-3.wav");

    editor.currentSlot = -1; // before the first timer tick the slot is A
    EXPECT_EQ (editor.exportName (1), "FRW-Orbitone-Soul-Ahs-A-100bpm.mid");

    // An id that is not in the kit gives position 0 rather than a failure.
    editor.selectedSlice = 9999;
    EXPECT_EQ (editor.exportName (2), "FRW-Orbitone-Soul-Ahs-slice-0.wav");
}

TEST_F (Export, TheHostsTempoWinsOverTheTempoKnobInNamesAndInTheMidiFile)
{
    // A nonzero host tempo replaces the knob's 100 both in the name and in the tempo event written
    // to the file.
    processor.hostBpm.store (128.0);
    EXPECT_EQ (editor.exportName (0), "FRW-Orbitone-Soul-Ahs-A-128bpm.wav");

    const auto file = editor.exportToFolder (scratch.get(), 1);
    ASSERT_TRUE (file.existsAsFile());
    EXPECT_EQ (file.getFileName(), "FRW-Orbitone-Soul-Ahs-A-128bpm.mid");
    EXPECT_NEAR (midiBpm (file), 128.0, 0.01);

    // A stored 0.0 counts as no host tempo, so the export falls back to the knob's 100.
    processor.hostBpm.store (0.0);
    EXPECT_NEAR (midiBpm (editor.exportToFolder (scratch.get(), 1)), 100.0, 0.01);
}

TEST_F (Export, APatternWavIsAt48kHzUntilTheHostSetsARateAndThenAtThatRate)
{
    // The processor has not been prepared, so its rate is still 0.0.
    ASSERT_EQ (processor.getSampleRate(), 0.0);
    EXPECT_EQ (wavRate (editor.writeExport (scratch.get().getChildFile ("a.wav"), 0)), 48000.0);

    // This is the same call a host makes when it prepares the processor. From here on the pattern
    // WAV follows 44100.
    processor.setRateAndBufferSizeDetails (44100.0, 512);
    EXPECT_EQ (wavRate (editor.writeExport (scratch.get().getChildFile ("b.wav"), 0)), 44100.0);
}

TEST_F (Export, ASliceWavKeepsItsSoundsOwnRate)
{
    processor.setRateAndBufferSizeDetails (44100.0, 512);
    // The sound is mono at 22050 Hz, half the rate the processor runs at.
    const auto sound = scratch.wav ("low.wav", 22050.0, 1, 22050, [] (int, int i) { return bursts (i, 2205); });
    // An empty result means the load succeeded. The kit's name then comes from the file's base
    // name, "low".
    ASSERT_TRUE (processor.loadFile (sound).isEmpty());
    editor.selectedSlice = processor.kit()->slices.front().id;

    const auto file = editor.exportToFolder (scratch.get(), 2);
    EXPECT_EQ (file.getFileName(), "FRW-Orbitone-low-slice-1.wav");
    // The slice keeps its sound's rate rather than the processor's 44100.
    EXPECT_EQ (wavRate (file), 22050.0);
}

TEST_F (Export, EachKindWritesAndSaysSo)
{
    editor.selectedSlice = processor.kit()->slices.front().id;
    for (const int kind : { 0, 1, 2 })
    {
        const auto file = editor.exportToFolder (scratch.get(), kind);
        EXPECT_TRUE (file.existsAsFile()) << kind;
        EXPECT_GT (file.getSize(), 0);
        // The file goes straight into the given folder, with no subfolder.
        EXPECT_EQ (file.getParentDirectory(), scratch.get());
        // The status must name exactly the file just written, so each kind's message is checked on
        // its own pass.
        EXPECT_EQ (editor.statusText, "Saved " + editor.exportName (kind));
    }
}

TEST_F (Export, EveryNameFitsAFileNameInBytesOfUtf8AndEveryKindWrites)
{
    // Linux takes 255 bytes for a file name; a character of these scripts takes two or three.
    const auto repeat = [] (const char* utf8, int times) { return juce::String::fromUTF8 (utf8).paddedRight (juce::String::fromUTF8 (utf8)[0], times); };
    // The names cover plain ASCII, two names long enough in UTF-8 to pass 255 bytes once the
    // prefix and suffix are added, and one made only of characters that file names reject.
    const juce::String names[] = {
        "Soul Ahs.wav",
        repeat ("\xe5\xa3\xb0", 80) + ".wav",  // 80 CJK characters: 240 bytes
        repeat ("\xc3\xa9", 200) + ".flac",     // 200 accented Latin characters: 400 bytes
        "?*<>|:.wav",                           // nothing left that a file name may hold
    };
    editor.selectedSlice = thirdSliceId();
    // Only the sound's name changes between passes; its audio stays the same, so the slices and
    // the third-slice selection stay valid.
    const auto audio = processor.kit()->sample->audio; // the same sound, so the slices still fit it

    for (const auto& name : names)
    {
        SCOPED_TRACE (name);
        processor.editKit ([&] (Kit& k) { k.sample = Processor::makeSample (audio, 48000.0, name, -1); }, true);
        for (int kind = 0; kind < 3; ++kind)
        {
            const auto fileName = editor.exportName (kind);
            // The byte count is checked rather than the character count. The validity check
            // catches a shortening that cuts a multibyte character in half.
            const auto bytes = fileName.getNumBytesAsUTF8();
            EXPECT_LE (bytes, 255u) << kind;
            EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (fileName.toRawUTF8(), (int) bytes)) << kind;
            EXPECT_TRUE (fileName.startsWith ("FRW-Orbitone-")) << kind;
            // The suffix always survives, so any shortening must come out of the sound's name.
            EXPECT_TRUE (fileName.endsWith (kind == 0 ? "-A-100bpm.wav" : kind == 1 ? "-A-100bpm.mid" : "-slice-3.wav")) << kind;

            const auto file = editor.exportToFolder (scratch.get(), kind);
            EXPECT_TRUE (file.existsAsFile()) << kind;
            EXPECT_EQ (file.getFileName(), fileName) << kind;
            EXPECT_EQ (editor.statusText, "Saved " + fileName) << kind;
        }
    }
    // After the last name, nothing of the sound's name is left, which leaves two dashes side by
    // side.
    EXPECT_EQ (editor.exportName (0), "FRW-Orbitone--A-100bpm.wav");
}

TEST_F (Export, AFailedWriteSaysSoAndReturnsNoFile)
{
    // A plain file stands where a folder is needed, so nothing can be created beneath it.
    const auto blocker = scratch.get().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));

    // A failed write returns a default juce::File, and the status names only the file name, not
    // the path.
    EXPECT_EQ (editor.writeExport (blocker.getChildFile ("x.wav"), 0), juce::File());
    EXPECT_EQ (editor.statusText, "Could not write x.wav");

    editor.selectedSlice = 9999; // not in the kit
    // An unknown slice fails before anything reaches disk, and no empty file is left behind.
    EXPECT_EQ (editor.writeExport (scratch.get().getChildFile ("s.wav"), 2), juce::File());
    EXPECT_EQ (editor.statusText, "Could not write s.wav");
    EXPECT_FALSE (scratch.get().getChildFile ("s.wav").exists());
}

TEST_F (Export, TheSaveDialogsAnswerGetsTheKindsExtension)
{
    struct Case { juce::String typed; int kind; juce::String written; };
    // Kinds 0 and 2 force ".wav" and kind 1 forces ".mid". Any other extension is replaced, and a
    // missing one is added.
    const Case cases[] = { { "loop.aiff", 0, "loop.wav" }, { "loop", 0, "loop.wav" }, { "groove", 1, "groove.mid" },
                           { "groove.wav", 1, "groove.mid" }, { "one.mid", 2, "one.wav" } };
    for (const auto& c : cases)
    {
        // Each case gets its own folder, so a file left by an earlier case cannot satisfy this
        // case's check.
        const auto folder = scratch.get().getChildFile (c.typed + "-" + juce::String (c.kind));
        ASSERT_TRUE (folder.createDirectory());
        editor.exportChosen (folder.getChildFile (c.typed), c.kind);

        EXPECT_TRUE (folder.getChildFile (c.written).existsAsFile()) << c.typed;
        // When the extension was changed, the name as typed must not exist as well.
        EXPECT_FALSE (c.typed != c.written && folder.getChildFile (c.typed).exists()) << c.typed;
        EXPECT_EQ (editor.statusText, "Saved " + c.written);
        // Only a successful save records its folder as the place to start next time.
        EXPECT_EQ (editor.lastDir, folder);
    }
}

TEST_F (Export, AForcedExtensionNeverReplacesAFileNobodyWasAskedAbout)
{
    const auto existing = scratch.get().getChildFile ("loop.wav");
    ASSERT_TRUE (existing.replaceWithText ("keep me"));

    // The dialog warned about "loop" (which does not exist) and about "loop.aiff", not about loop.wav.
    for (const juce::String typed : { "loop", "loop.aiff" })
    {
        // Both typed names become loop.wav, which already exists. The export is refused, the file
        // is kept, and no folder is recorded.
        editor.exportChosen (scratch.get().getChildFile (typed), 0);
        EXPECT_EQ (existing.loadFileAsString(), "keep me") << typed;
        EXPECT_EQ (editor.statusText, "Not saved: loop.wav already exists. Type the full name loop.wav to replace it.");
        EXPECT_EQ (editor.lastDir, juce::File());
    }

    // Typed in full, the dialog has asked about this very file.
    editor.exportChosen (existing, 0);
    // Typed in full, the same file is overwritten with the export.
    EXPECT_NE (existing.loadFileAsString(), "keep me");
    EXPECT_EQ (editor.statusText, "Saved loop.wav");
}

TEST_F (Export, ACancelledOrFailedSaveKeepsTheFolderOfTheLastGoodOne)
{
    const auto good = scratch.get().getChildFile ("good");
    ASSERT_TRUE (good.createDirectory());
    // "first" becomes first.wav, and the good folder is recorded.
    editor.exportChosen (good.getChildFile ("first"), 0);
    ASSERT_EQ (editor.lastDir, good);

    const auto status = editor.statusText;
    // An empty file is how a cancelled dialog arrives: no write happens and the status stays as it
    // was.
    editor.exportChosen (juce::File(), 0); // cancelled
    EXPECT_EQ (editor.statusText, status);
    EXPECT_EQ (editor.lastDir, good);

    const auto blocker = scratch.get().getChildFile ("blocker");
    ASSERT_TRUE (blocker.replaceWithText ("not a folder"));
    // A failed write updates the status but keeps the folder of the last save that worked.
    editor.exportChosen (blocker.getChildFile ("second"), 0);
    EXPECT_EQ (editor.statusText, "Could not write second.wav");
    EXPECT_EQ (editor.lastDir, good);
}
} // namespace obt::test

// Choosing the sound from the window: the sound menu, the arrows, the open dialog's answer and file drops.
// Menus and dialogs are never shown here; their answers go through the functions their callbacks call.

#include "Editor.h"
#include "UiTestSupport.h"
#include "Voices.h"

#include <gtest/gtest.h>

#include <map>

namespace obt::test
{
namespace
{
// Fixture for choosing a sound: a fresh processor, an editor built on it, and a scratch folder for
// generated files. Members are built in the order they are declared, so the processor exists
// before the editor takes it, and the editor is destroyed first.
struct SoundChoice : ::testing::Test
{
    Processor processor;
    Editor editor { processor };
    ScratchFolder scratch;

    // Gives the built-in voice index of the current kit's sample, or -2 when there is no kit or no
    // sample. A loaded user file reads as -1, so the three cases stay apart.
    int currentVoice() const
    {
        const auto kit = processor.kit();
        return kit != nullptr && kit->sample != nullptr ? kit->sample->builtinIndex : -2;
    }

    // The status text a voice is expected to show: its hint from voices::list() followed by "
    // (synthesized)". The caller must pass an index from 0 to 6.
    juce::String hintOf (int voice) const { return juce::String (voices::list()[(size_t) voice].hint) + " (synthesized)"; }

    // Writes a stereo WAV of n frames at the given rate, each sample taken from bursts(i) on both
    // channels. The defaults give one second at 48 kHz; tests change the rate and the length to
    // reach the limits of what loads.
    juce::File burstWav (const juce::String& name, double rate = 48000.0, int n = 48000) const
    {
        return scratch.wav (name, rate, 2, n, [] (int, int i) { return bursts (i); });
    }

    // A mono 16-bit AIFF at 44100 Hz, so the loader sees a format, channel count and rate other
    // than the WAV's.
    juce::File burstAiff (const juce::String& name) const
    {
        juce::AiffAudioFormat aiff;
        return scratch.write (aiff, name, 44100.0, 1, 48000, [] (int, int i) { return bursts (i); }, 16);
    }

    // A text file that no audio reader accepts; a failed write is reported but the file is still
    // returned.
    juce::File textFile (const juce::String& name) const
    {
        const auto file = scratch.get().getChildFile (name);
        EXPECT_TRUE (file.replaceWithText ("not a sound at all\n"));
        return file;
    }
};

// A flat copy of one popup item, so tests compare ids, text and flags without keeping the menu.
struct MenuEntry
{
    int id;
    juce::String text;
    bool ticked, separator, header;
};

// MenuItemIterator is built without recursion here, so only the top-level items are collected, in
// menu order.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.itemID, item.text, item.isTicked, item.isSeparator, item.isSectionHeader });
    }
    return entries;
}
} // namespace

// Expected layout: a header, seven voices with ids 1 to 7 (each voice's index plus one), a
// separator, then id 1000 for a file, ten entries in all.
TEST_F (SoundChoice, TheMenuListsTheSevenVoicesTicksTheCurrentOneAndOffersAFile)
{
    const auto entries = entriesOf (editor.soundMenu());
    ASSERT_EQ (entries.size(), 10u);

    EXPECT_TRUE (entries[0].header);
    EXPECT_EQ (entries[0].text, "Built-in voices (synthesized)");

    const char* names[] = { "Soul Ahs", "Hey Hey", "Ooh Choir", "La Melody", "Breathy Oh", "Deep Yeah", "Chop Syllables" };
    for (int i = 0; i < 7; ++i)
    {
        const auto& e = entries[(size_t) i + 1];
        EXPECT_EQ (e.id, i + 1);
        EXPECT_EQ (e.text, names[i]);
        EXPECT_EQ (e.ticked, i == 0) << names[i]; // the plug-in starts with voice 0
    }

    EXPECT_TRUE (entries[8].separator);
    EXPECT_EQ (entries[9].id, 1000);
    EXPECT_EQ (entries[9].text, "Load your own file...");
    EXPECT_FALSE (entries[9].ticked);
}

// While a user's file plays, no voice is current, so no entry is ticked.
TEST_F (SoundChoice, TheMenuTicksNothingWhileAUsersFileSounds)
{
    editor.loadSound (burstWav ("mine.wav"));
    for (const auto& e : entriesOf (editor.soundMenu()))
        EXPECT_FALSE (e.ticked) << e.text;
}

// Menu id 6 is voice index 5, since ids run one above the index; loading it adds one undo step.
TEST_F (SoundChoice, AChosenVoiceLoadsAndShowsItsHint)
{
    editor.soundChosen (6); // "Deep Yeah"
    EXPECT_EQ (currentVoice(), 5);
    EXPECT_EQ (editor.statusText, hintOf (5));
    EXPECT_EQ (processor.undoDepth(), 1u);
}

// Id 0 is the answer from a dismissed menu: the kit and the status text stay as they were.
TEST_F (SoundChoice, ADismissedMenuChangesNothing)
{
    const auto kit = processor.kit();
    const auto status = editor.statusText;
    editor.soundChosen (0);
    EXPECT_EQ (processor.kit(), kit);
    EXPECT_EQ (editor.statusText, status);
}

// Each case loads its start voice directly, then steps. From 0 by -1 gives 6 and from 6 by +1
// gives 0, so stepping wraps over the seven voices.
TEST_F (SoundChoice, TheArrowsStepThroughTheVoicesAndWrapBothWays)
{
    struct Case { int from, delta, to; };
    for (const auto c : { Case { 3, -1, 2 }, Case { 3, +1, 4 }, Case { 0, -1, 6 }, Case { 6, +1, 0 } })
    {
        processor.loadBuiltin (c.from);
        editor.stepSound (c.delta);
        EXPECT_EQ (currentVoice(), c.to) << "from " << c.from << " by " << c.delta;
        EXPECT_EQ (editor.statusText, hintOf (c.to));
    }
}

// The file is reloaded on each pass because the previous step replaced it. From a file (index -1),
// both directions give voice 0.
TEST_F (SoundChoice, FromAUsersFileEitherArrowGoesToTheFirstVoice)
{
    for (const int delta : { -1, +1 })
    {
        editor.loadSound (burstWav ("mine.wav"));
        ASSERT_EQ (currentVoice(), -1);
        editor.stepSound (delta);
        EXPECT_EQ (currentVoice(), 0) << delta;
    }
}

// The status names the file and the kit's resulting slice count, and the editor's text must match
// the processor's status.
TEST_F (SoundChoice, AWavAndAnAiffLoadAndSayHowManySlicesTheyGave)
{
    for (const auto& file : { burstWav ("phrase.wav"), burstAiff ("phrase.aiff") })
    {
        editor.loadSound (file);
        const auto kit = processor.kit();
        ASSERT_NE (kit->sample, nullptr);
        EXPECT_EQ (kit->sample->name, file.getFileName());
        EXPECT_EQ (editor.statusText, file.getFileName() + " loaded: " + juce::String ((int) kit->slices.size()) + " slices.");
        EXPECT_EQ (editor.statusText, processor.status.get());
    }
}

// The patterns string is checked word for word, and every extension in it needs an entry in the
// libsndfile format map. A pattern added without an entry fails at the ASSERT.
TEST_F (SoundChoice, TheOpenDialogOffersTheKindsThisBuildDecodesAndNoOther)
{
    EXPECT_EQ (Editor::soundFilePatterns, "*.wav;*.aif;*.aiff;*.aifc;*.flac;*.ogg;*.oga;*.opus;*.mp3;*.caf");

    // A file of each kind offered loads through the window like a WAV.
    const std::map<juce::String, int> kinds {
        { "wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 },      { "aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 },
        { "aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 },    { "aifc", SF_FORMAT_AIFF | SF_FORMAT_ULAW },
        { "flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16 },    { "ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS },
        { "oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS },      { "opus", SF_FORMAT_OGG | SF_FORMAT_OPUS },
        { "mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III }, { "caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16 },
    };
    for (const auto& pattern : juce::StringArray::fromTokens (Editor::soundFilePatterns, ";", ""))
    {
        // Takes the text after the last dot, so "*.aiff" gives "aiff".
        const auto extension = pattern.fromLastOccurrenceOf (".", false, false);
        ASSERT_EQ (kinds.count (extension), 1u) << pattern;
        const auto file = scratch.sound ("phrase." + extension, kinds.at (extension), 48000, 2, 48000,
                                         [] (int, int i) { return bursts (i); });
        editor.fileChosen (file);
        ASSERT_NE (processor.kit()->sample, nullptr);
        EXPECT_EQ (processor.kit()->sample->name, file.getFileName());
        EXPECT_TRUE (editor.statusText.startsWith (file.getFileName() + " loaded: ")) << editor.statusText;
    }
}

// 8000 frames per second times 31 gives 248000 frames, one second over the limit; the file still
// loads, with this notice.
TEST_F (SoundChoice, AFileLongerThanThirtySecondsSaysOnlyTheFirstThirtyAreUsed)
{
    editor.loadSound (burstWav ("long.wav", 8000.0, 8000 * 31));
    EXPECT_EQ (editor.statusText, "long.wav: only the first 30 seconds are used.");
}

// Voice 3 is loaded first so there is a known kit, status and undo depth. The cases are a text
// file, a rate of 7999 Hz, 63 frames, and a missing file. Each must leave the kit, the undo depth
// and the processor's status unchanged, while only the editor's text gives the reason.
TEST_F (SoundChoice, AFileThatIsNoSoundShowsWhyAndLeavesEverythingAsItWas)
{
    editor.soundChosen (3);
    const auto kit = processor.kit();
    const auto status = processor.status.get();
    const auto depth = processor.undoDepth();

    struct Case { juce::File file; juce::String text; };
    const Case cases[] = {
        { textFile ("notes.txt"), "Could not open notes.txt. Use a WAV or AIFF file." },
        { burstWav ("slow.wav", 7999.0), "slow.wav is not a usable sound." },
        { burstWav ("tiny.wav", 48000.0, 63), "tiny.wav is not a usable sound." },
        { scratch.get().getChildFile ("gone.wav"), "Could not open gone.wav. Use a WAV or AIFF file." },
    };
    for (const auto& c : cases)
    {
        editor.loadSound (c.file);
        EXPECT_EQ (editor.statusText, c.text);
        EXPECT_EQ (processor.kit(), kit) << c.text;
        EXPECT_EQ (processor.undoDepth(), depth);
        EXPECT_EQ (processor.status.get(), status);
    }
}

// The folder of the chosen file becomes lastDir before loading is tried, so a refused file still
// moves it. good.wav sits in the scratch root, so lastDir moves back there.
TEST_F (SoundChoice, TheOpenDialogsAnswerIsRememberedEvenWhenTheFileWillNotLoad)
{
    const auto folder = scratch.get().getChildFile ("texts");
    ASSERT_TRUE (folder.createDirectory());
    const auto bad = folder.getChildFile ("readme.txt");
    ASSERT_TRUE (bad.replaceWithText ("words"));

    editor.fileChosen (bad);
    EXPECT_EQ (editor.lastDir, folder);
    EXPECT_EQ (editor.statusText, "Could not open readme.txt. Use a WAV or AIFF file.");
    snapshot (editor, "sound-load-refused");

    const auto good = burstWav ("good.wav");
    editor.fileChosen (good);
    EXPECT_EQ (editor.lastDir, scratch.get());
    EXPECT_EQ (processor.kit()->sample->name, "good.wav");
}

// An empty File and a folder are both taken as a cancel, and lastDir stays empty.
TEST_F (SoundChoice, ACancelledOpenDialogChangesNothing)
{
    const auto kit = processor.kit();
    const auto status = editor.statusText;
    editor.fileChosen (juce::File());
    editor.fileChosen (scratch.get()); // a folder is no answer either
    EXPECT_EQ (editor.lastDir, juce::File());
    EXPECT_EQ (processor.kit(), kit);
    EXPECT_EQ (editor.statusText, status);
}

// Entering the drag sets the waveform's hover flag and leaving clears it. A drop clears it too and
// loads the file, wherever on the window it lands.
TEST_F (SoundChoice, OneDroppedFileLightsTheWaveformThenLoads)
{
    const juce::StringArray one (burstWav ("dropped.wav").getFullPathName());
    ASSERT_TRUE (editor.isInterestedInFileDrag (one));

    editor.fileDragEnter (one, 100, 100);
    EXPECT_TRUE (editor.waveView.dropHover);
    snapshot (editor, "sound-drop-hover");
    editor.fileDragExit (one);
    EXPECT_FALSE (editor.waveView.dropHover);

    editor.fileDragEnter (one, 100, 100);
    editor.filesDropped (one, 900, 700); // anywhere on the window
    EXPECT_FALSE (editor.waveView.dropHover);
    EXPECT_EQ (processor.kit()->sample->name, "dropped.wav");
    EXPECT_TRUE (editor.statusText.startsWith ("dropped.wav loaded: "));
}

// A drag is accepted only with exactly one file, so an empty list is refused as well. Dropping two
// files changes neither the kit nor the status.
TEST_F (SoundChoice, TwoDroppedFilesAreRefused)
{
    const juce::StringArray two { burstWav ("a.wav").getFullPathName(), burstWav ("b.wav").getFullPathName() };
    EXPECT_FALSE (editor.isInterestedInFileDrag (two));
    EXPECT_FALSE (editor.isInterestedInFileDrag ({}));

    const auto kit = processor.kit();
    const auto status = editor.statusText;
    editor.filesDropped (two, 100, 100);
    EXPECT_EQ (processor.kit(), kit);
    EXPECT_EQ (editor.statusText, status);
}
} // namespace obt::test

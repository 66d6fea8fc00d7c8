// The export buttons: a click opens the save dialog, a drag of 8 pixels or more writes the file once into
// the user's own drag folder and drags it out of the window, and that file dropped back on the window is no
// new sound. The external drag goes to a recorder here; a real one needs a display.

#include "DragFolder.h"
#include "Editor.h"
#include "ExportButton.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace obt::test
{
namespace
{
/** Takes the export buttons' external drags for as long as it lives. */
struct DragRecorder
{
    DragRecorder()
    {
        ExportButton::startExternalDrag = [this] (const juce::StringArray& paths, juce::Component& source)
        {
            drags.push_back (paths);
            sources.push_back (&source);
        };
    }

    ~DragRecorder() { ExportButton::startExternalDrag = previous; }

    std::function<void (const juce::StringArray&, juce::Component&)> previous = ExportButton::startExternalDrag;
    std::vector<juce::StringArray> drags;
    std::vector<juce::Component*> sources;
};

struct Counting : ::testing::Test
{
    Counting()
    {
        button.setBounds (0, 0, 50, 28);
        button.setVisible (true);
        button.onSave = [this] { ++saves; };
        button.makeFile = [this]
        {
            ++writes;
            return file;
        };
        EXPECT_TRUE (file.replaceWithText ("an export"));
    }

    /** Press in the middle, move `distances` pixels to the right in turn, release where the last move ended. */
    void press (std::initializer_list<float> distances)
    {
        const juce::Point<float> from { 25.0f, 14.0f };
        auto at = from;
        Mouse::down (button, from);
        for (const float d : distances)
            Mouse::dragTo (button, from, at = from + juce::Point<float> { d, 0.0f });
        Mouse::up (button, from, at);
    }

    ScratchFolder scratch;
    juce::File file = scratch.get().getChildFile ("export.wav");
    ExportButton button { "WAV" };
    DragRecorder recorder;
    int saves = 0, writes = 0;
};
} // namespace

TEST_F (Counting, A7PixelDragWritesNothingAndTheReleaseOpensTheDialog)
{
    press ({ 3.0f, 7.0f });
    EXPECT_EQ (writes, 0);
    EXPECT_TRUE (recorder.drags.empty());
    EXPECT_EQ (saves, 1);
}

TEST_F (Counting, An8PixelDragWritesOnceDragsTheFileAndOpensNoDialog)
{
    press ({ 8.0f, 20.0f, 60.0f });
    EXPECT_EQ (writes, 1);
    ASSERT_EQ (recorder.drags.size(), 1u);
    EXPECT_EQ (recorder.drags[0], juce::StringArray (file.getFullPathName()));
    EXPECT_EQ (recorder.sources[0], &button);
    EXPECT_EQ (saves, 0);

    press ({}); // the next press is a click again
    EXPECT_EQ (saves, 1);
    EXPECT_EQ (writes, 1);
}

TEST_F (Counting, ADragWhoseFileWasNotWrittenDragsNothing)
{
    ASSERT_TRUE (file.deleteFile());
    press ({ 12.0f });
    EXPECT_EQ (writes, 1);
    EXPECT_TRUE (recorder.drags.empty());
    EXPECT_EQ (saves, 0);
}

namespace
{
/** The window, with its export drags making their folder in a scratch folder of the test's own. */
struct ExportDrags : ::testing::Test
{
    ExportDrags()
    {
        editor.currentSlot = 0;
        editor.selectedSlice = processor.kit()->slices.front().id;
        editor.dragParent = scratch.get();
    }

    /** Drags the button 16 pixels down; the files the drag offered, none when it started no drag. */
    juce::StringArray drag (ExportButton& button)
    {
        const auto before = recorder.drags.size();
        const juce::Point<float> from { 25.0f, 14.0f }, to { 25.0f, 30.0f };
        Mouse::down (button, from);
        Mouse::dragTo (button, from, to);
        Mouse::up (button, from, to);
        return recorder.drags.size() > before ? recorder.drags.back() : juce::StringArray();
    }

    static int permissions (const juce::File& f)
    {
        struct stat info {};
        return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 07777) : -1;
    }

    DragRecorder recorder;
    Processor processor;
    Editor editor { processor };
    ScratchFolder scratch;
};
} // namespace

TEST_F (ExportDrags, MidiGoesUnderItsDefaultNameIntoAFolderOfTheUsersOwn)
{
    {
        Processor other;
        EXPECT_EQ (Editor (other).dragParent, juce::File::getSpecialLocation (juce::File::tempDirectory));
    }

    const auto folder = scratch["FRW Orbitone-" + juce::String ((juce::int64) ::geteuid())];
    const auto expected = folder.getChildFile (editor.exportName (1));
    ASSERT_EQ (drag (editor.midiButton), juce::StringArray (expected.getFullPathName()));
    EXPECT_EQ (recorder.sources[0], &editor.midiButton);
    EXPECT_TRUE (expected.existsAsFile());
    EXPECT_EQ (permissions (folder), 0700);
    EXPECT_EQ (editor.statusText, "Saved " + expected.getFileName());
    EXPECT_EQ (editor.chooser, nullptr); // the release opened no dialog

    // A folder of the user's own that others could enter is closed to them before anything goes in.
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    ASSERT_EQ (makePrivateDragFolder (scratch.get()), folder);
    EXPECT_EQ (permissions (folder), 0700);
}

TEST_F (ExportDrags, AUsualFolderThatCannotServeIsPassedOverForAFreshOneOfTheUsersOwn)
{
    // The usual folder's name is known to everyone: another user who makes it first, or a file or link of
    // that name, must neither stop a drag nor get to see or redirect it. A folder of the user's own that
    // the user left closed to writing is left as it is.
    const auto folder = dragFolderIn (scratch.get());
    const auto elsewhere = scratch["elsewhere"];
    ASSERT_TRUE (elsewhere.createDirectory());

    struct Case { const char* what; std::function<bool()> make; int keptMode = -1; };
    std::vector<Case> cases {
        { "a link to another folder", [&] { return elsewhere.createSymbolicLink (folder, false); } },
        { "a file", [&] { return folder.replaceWithText ("planted"); } },
        { "the user's own folder, not writable", [&] { return folder.createDirectory() && ::chmod (folder.getFullPathName().toRawUTF8(), 0500) == 0; }, 0500 },
    };
    // Another user's folder can only be made by the super-user.
    if (::geteuid() == 0)
        cases.push_back ({ "another user's folder", [&] { return folder.createDirectory() && ::chown (folder.getFullPathName().toRawUTF8(), 4242, 4242) == 0; } });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.make());
        EXPECT_EQ (makePrivateDragFolder (scratch.get()), juce::File());   // the usual folder stays refused

        const std::pair<ExportButton*, int> buttons[] = { { &editor.wavButton, 0 }, { &editor.midiButton, 1 }, { &editor.sliceButton, 2 } };
        for (const auto& [button, kind] : buttons)
        {
            const auto files = drag (*button);
            ASSERT_EQ (files.size(), 1);
            const juce::File written (files[0]);
            const auto into = written.getParentDirectory();
            EXPECT_TRUE (written.existsAsFile());
            EXPECT_EQ (written.getFileName(), editor.exportName (kind));
            EXPECT_EQ (editor.statusText, "Saved " + written.getFileName());
            EXPECT_EQ (into.getParentDirectory(), scratch.get());
            EXPECT_NE (into, folder);
            EXPECT_FALSE (into.isSymbolicLink());
            EXPECT_EQ (permissions (into), 0700);
            struct stat info {};
            EXPECT_TRUE (::stat (into.getFullPathName().toRawUTF8(), &info) == 0 && info.st_uid == ::geteuid());
            EXPECT_FALSE (editor.isInterestedInFileDrag (files));   // still our own export when dropped back
        }
        EXPECT_EQ (scratch.fileNames ("elsewhere"), "");
        const bool realFolder = folder.isDirectory() && ! folder.isSymbolicLink();
        if (realFolder)
        {
            EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
            if (c.keptMode >= 0)
            {
                EXPECT_EQ (permissions (folder), c.keptMode);
            }
        }
        ASSERT_TRUE (realFolder ? folder.deleteRecursively() : folder.deleteFile());
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's folder needs the super-user to make";
}

namespace
{
/** Sets TMPDIR, or unsets it for nullptr, for as long as it lives; then puts back what was there. */
struct TmpdirAs
{
    explicit TmpdirAs (const char* value)
    {
        if (const char* was = std::getenv ("TMPDIR"))
            previous = was;
        if (value != nullptr)
            ::setenv ("TMPDIR", value, 1);
        else
            ::unsetenv ("TMPDIR");
    }

    ~TmpdirAs()
    {
        if (previous.has_value())
            ::setenv ("TMPDIR", previous->c_str(), 1);
        else
            ::unsetenv ("TMPDIR");
    }

    std::optional<std::string> previous;
};
} // namespace

TEST_F (ExportDrags, AnEmptyOrUnusableTmpdirFallsBackToTmp)
{
    const auto usable = scratch["usable"];
    const auto fallback = scratch["fallback"];
    const auto file = scratch["a file"];
    ASSERT_TRUE (usable.createDirectory() && fallback.createDirectory() && file.replaceWithText ("x"));

    struct Case { const char* what; std::optional<std::string> tmpdir; juce::File expected; };
    const Case cases[] = {
        { "unset", std::nullopt, fallback },
        { "empty", "", fallback },
        { "a missing folder", scratch["missing"].getFullPathName().toStdString(), fallback },
        { "a file", file.getFullPathName().toStdString(), fallback },
        { "a relative path", "usable", fallback },
        { "a usable folder", usable.getFullPathName().toStdString(), usable },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const TmpdirAs tmpdir (c.tmpdir.has_value() ? c.tmpdir->c_str() : nullptr);
        const auto parent = usableTemporaryFolder (fallback);
        ASSERT_EQ (parent, c.expected);
        {
            Processor other;
            EXPECT_EQ (Editor (other).dragParent, c.expected == fallback ? juce::File ("/tmp") : usable);
        }

        // Every drag writes into a folder of the user's own there.
        editor.dragParent = parent;
        const auto files = drag (editor.midiButton);
        ASSERT_EQ (files.size(), 1);
        const juce::File written (files[0]);
        EXPECT_TRUE (written.existsAsFile());
        EXPECT_EQ (written.getParentDirectory(), dragFolderIn (c.expected));
        EXPECT_EQ (permissions (written.getParentDirectory()), 0700);
    }
}

TEST_F (ExportDrags, AnExportDroppedBackOnTheWindowIsNoNewSound)
{
    for (auto* button : { &editor.wavButton, &editor.midiButton, &editor.sliceButton })
    {
        const auto files = drag (*button);
        ASSERT_EQ (files.size(), 1);
        ASSERT_TRUE (juce::File (files[0]).existsAsFile());
        SCOPED_TRACE (files[0]);

        EXPECT_FALSE (editor.isInterestedInFileDrag (files));

        // Delivered all the same, it changes nothing.
        const auto kit = processor.kit();
        const auto depth = processor.undoDepth();
        const auto status = editor.statusText;
        editor.fileDragEnter (files, 100, 100);
        editor.filesDropped (files, 100, 100);
        EXPECT_FALSE (editor.waveView.dropHover);
        EXPECT_EQ (processor.kit(), kit);
        EXPECT_EQ (processor.undoDepth(), depth);
        EXPECT_EQ (editor.statusText, status);
    }

    // The same export saved anywhere else is a sound like any other.
    const auto saved = editor.exportToFolder (scratch["saved"], 0);
    ASSERT_TRUE (saved.existsAsFile());
    const juce::StringArray one (saved.getFullPathName());
    ASSERT_TRUE (editor.isInterestedInFileDrag (one));
    const auto depth = processor.undoDepth();
    editor.filesDropped (one, 100, 100);
    EXPECT_EQ (processor.kit()->sample->name, saved.getFileName());
    EXPECT_EQ (processor.undoDepth(), depth + 1);
    EXPECT_TRUE (editor.statusText.startsWith (saved.getFileName() + " loaded: "));
}
} // namespace obt::test

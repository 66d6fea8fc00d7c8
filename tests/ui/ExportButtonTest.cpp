// The export buttons: a click opens the save dialog, a drag of 8 pixels or more writes the file once and
// drags it out of the window. The external drag goes to a recorder here; a real one needs a display.

#include "Editor.h"
#include "ExportButton.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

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

TEST (ExportButtons, DraggingMidiWritesItsDefaultNameIntoTheTemporaryOrbitoneFolder)
{
    DragRecorder recorder;
    Processor processor;
    Editor editor { processor };
    editor.currentSlot = 0;

    const auto expected = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("FRW Orbitone")
                              .getChildFile (editor.exportName (1));
    const juce::Point<float> from { 25.0f, 14.0f }, to { 25.0f, 30.0f };
    Mouse::down (editor.midiButton, from);
    Mouse::dragTo (editor.midiButton, from, to);
    Mouse::up (editor.midiButton, from, to);

    ASSERT_EQ (recorder.drags.size(), 1u);
    EXPECT_EQ (recorder.drags[0], juce::StringArray (expected.getFullPathName()));
    EXPECT_EQ (recorder.sources[0], &editor.midiButton);
    EXPECT_TRUE (expected.existsAsFile());
    EXPECT_EQ (editor.statusText, "Saved " + expected.getFileName());
    EXPECT_EQ (editor.chooser, nullptr); // the release opened no dialog
}
} // namespace obt::test

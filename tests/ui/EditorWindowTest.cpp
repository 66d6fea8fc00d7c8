// The window as built: its size and layout, the picture of the default kit, the status line it opens with,
// and opening and closing it any number of times, also while the pattern plays.

#include "Editor.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace obt::test
{
namespace
{
const juce::String defaultStatus (
    "Press PLAY to hear it here. With your DAW: a MIDI clip with C1 (A) to G1 (H) plays the pattern.");
} // namespace

TEST (EditorWindow, IsAFixed1160By790WindowWhoseContentHoldsEveryControl)
{
    Processor processor;
    Editor editor (processor);
    EXPECT_EQ (editor.getBounds(), juce::Rectangle<int> (0, 0, 1160, 790));
    EXPECT_FALSE (editor.isResizable());
    EXPECT_EQ (editor.content.getBounds(), editor.getLocalBounds());
    EXPECT_EQ (editor.content.getNumChildComponents(), 49);
    EXPECT_EQ (editor.getIndexOfChildComponent (&editor.content), 0);
}

TEST (EditorWindow, NoTwoShownControlsOverlapExceptTheGridSelectorUnderSliceAgain)
{
    Processor processor;
    Editor editor (processor);
    for (const int mode : { 0, 1 })
    {
        processor.setParam (pid::sliceMode, (float) mode);
        editor.timerCallback();
        const auto& kids = editor.content.getChildren();
        for (auto* a : kids)
        {
            EXPECT_TRUE (editor.getLocalBounds().contains (a->getBounds())) << a->getBounds().toString();
            EXPECT_FALSE (a->getBounds().isEmpty());
            for (auto* b : kids)
            {
                if (a >= b || ! a->isVisible() || ! b->isVisible())
                    continue;
                const bool allowed = (a == &editor.gridSelector && b == &editor.sliceAgainButton)
                                  || (b == &editor.gridSelector && a == &editor.sliceAgainButton);
                EXPECT_TRUE (allowed || ! a->getBounds().intersects (b->getBounds()))
                    << a->getBounds().toString() << " and " << b->getBounds().toString() << " in mode " << mode;
            }
        }
        // SLICE AGAIN lies above the grid selector where they share rows
        EXPECT_GT (editor.content.getIndexOfChildComponent (&editor.sliceAgainButton),
                   editor.content.getIndexOfChildComponent (&editor.gridSelector));
    }
}

TEST (EditorWindow, OpensWithTheProcessorsStatusOrTheDefaultText)
{
    Processor processor;
    {
        Editor editor (processor);
        EXPECT_EQ (editor.statusText, defaultStatus);
        EXPECT_EQ (editor.soundButton.getButtonText(), "Soul Ahs");
        EXPECT_EQ (editor.selectedSlice, processor.kit()->slices.front().id);
        EXPECT_EQ (editor.currentSlot, -1);
    }
    processor.loadBuiltin (3);
    Editor editor (processor);
    EXPECT_EQ (editor.statusText, processor.status.get());
    EXPECT_TRUE (editor.statusText.endsWith (" (synthesized)"));
}

TEST (EditorWindow, NamesAUsersFileAsSuch)
{
    Processor processor;
    ScratchFolder scratch;
    const auto file = scratch.wav ("take.wav", 44100.0, 1, 44100, [] (int, int i) { return bursts (i); });
    Editor editor (processor);
    ASSERT_EQ (processor.loadFile (file), juce::String());
    EXPECT_EQ (editor.soundButton.getButtonText(), "take.wav  (your file)");
}

TEST (EditorWindow, PaintsTheDefaultKitWithTheHeaderPlatesAndTexts)
{
    Processor processor;
    Editor editor (processor);
    editor.timerCallback();
    const auto image = snapshot (editor, "editor-default");
    ASSERT_EQ (image.getWidth(), 1160);
    ASSERT_EQ (image.getHeight(), 790);

    using namespace theme;
    EXPECT_TRUE (pixelNear (image, 470, 50, headerColour));           // header bar, right of the title
    EXPECT_TRUE (pixelNear (image, 300, 55, colour::groove));         // its bottom line
    EXPECT_TRUE (pixelNear (image, 5, 70, colour::bg));               // between the header and the first plate
    EXPECT_TRUE (pixelNear (image, 600, 315, colour::bg));            // between two plates
    EXPECT_TRUE (pixelNear (image, 15, 200, colour::plate));          // the waveform plate, left of the view
    EXPECT_TRUE (pixelNear (image, 600, 548, colour::plate));         // the pattern plate, under the grid
    EXPECT_TRUE (pixelNear (image, 1155, 700, colour::bg));           // right of the bottom plate

    // the title and the logo are drawn in the header: light pixels there
    EXPECT_GT (countNear (image, { 102, 10, 200, 26 }, colour::text, 40), 20);
    EXPECT_GT (countNear (image, { 18, 13, 76, 30 }, juce::Colour (0xfff4f1ea), 40), 50);

    // the separators of the bottom plate: a groove line from 574 to 768
    for (const int x : { 338, 648, 808, 968 })
    {
        const auto lit = [&] (int y) { return colourDistance (pixel (image, x, y), colour::plate) > 3; };
        EXPECT_TRUE (lit (600) && lit (760)) << "x " << x;
        EXPECT_FALSE (lit (572)) << "x " << x;
    }

    // the slot line in voiceHot, the status line in textDim
    EXPECT_GT (countNear (image, { 24, 482, 200, 18 }, colour::voiceHot, 40), 10);
    EXPECT_GT (countNear (image, { 886, 246, 248, 52 }, colour::textDim, 40), 10);
}

TEST (EditorWindow, PaintsTheSlotLineOfAQueuedSlotAndTheTransportInSync)
{
    Processor processor;
    Editor editor (processor);
    processor.setParam (pid::slot, 3);
    processor.setParam (pid::delayOn, 0.0f);
    processor.patternRunning = true;
    processor.playingSlot = 1;
    processor.hostPlaying = true;
    processor.slotKeyHeld = true;
    processor.hostBpm = 128.0;
    editor.timerCallback();
    const auto image = snapshot (editor, "editor-playing");

    EXPECT_EQ (editor.slotLine(), juce::String::fromUTF8 ("Editing D  \xc2\xb7  playing B, D next"));
    EXPECT_EQ (editor.playButton.getButtonText(), "IN SYNC");
    // the longer slot line reaches further right than "Editing A" does
    EXPECT_GT (countNear (image, { 120, 482, 104, 18 }, theme::colour::voiceHot, 40), 10);
}

TEST (EditorWindow, ClosingLeavesNoCallbackSoALaterKitCallsNothing)
{
    Processor processor;
    {
        Editor editor (processor);
        EXPECT_TRUE (editor.isTimerRunning());
        EXPECT_TRUE (processor.onKitChanged);
    }
    EXPECT_FALSE (processor.onKitChanged);
    processor.setParam (pid::sensitivity, 80.0f);
    processor.handleAsyncUpdate();   // a re-slice after a slicing parameter changed
    processor.loadBuiltin (2);
    EXPECT_EQ (processor.undoDepth(), 2u);
}

TEST (EditorWindow, OpensAndClosesManyTimesWhileThePatternPlays)
{
    Processor processor;
    processor.prepareToPlay (48000.0, 256);
    processor.playRequested = true;
    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };
    std::thread audio ([&]
                       {
                           juce::AudioBuffer<float> out (2, 256);
                           juce::MidiBuffer midi;
                           while (! stop.load())
                           {
                               processor.processBlock (out, midi);
                               ++blocks;
                           }
                       });

    for (int i = 0; i < 20; ++i)
    {
        auto editor = std::make_unique<Editor> (processor);
        editor->timerCallback();
        if (i % 4 == 0)
            editor->generateButton.onClick();
        editor->timerCallback();
        editor->content.createComponentSnapshot (patternR, true, 1.0f);
        editor.reset();
        EXPECT_FALSE (processor.onKitChanged);
    }
    while (blocks.load() < 20)
        std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_TRUE (processor.patternRunning.load());
    EXPECT_EQ (processor.undoDepth(), 5u);
}
} // namespace obt::test

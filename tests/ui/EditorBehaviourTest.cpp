// The open window's behaviour, driven the way a user and a host drive it: timer ticks, button handlers,
// step-knob gestures and the processor's mirrors. No display is needed; the timer is ticked by hand.

#include "Editor.h"
#include "Generator.h"
#include "UiTestSupport.h"

#include <gtest/gtest.h>

namespace obt::test
{
namespace
{
// The separator between the parts of a step title, written as UTF-8 bytes so that it equals the
// separator in the slot-line cases below.
const juce::String dot (juce::String::fromUTF8 ("  \xc2\xb7  "));

// Each test gets a fresh Processor and an Editor on it. The processor is declared first so that it
// outlives the editor. The editor sits in a unique_ptr so that a test can destroy it and build it
// again.
struct EditorBehaviour : ::testing::Test
{
    Processor processor;
    std::unique_ptr<Editor> editor = std::make_unique<Editor> (processor);

    Editor& e() { return *editor; }
    // Tests compare these pointers to tell whether an edit replaced the kit; an untouched kit
    // keeps the same object.
    std::shared_ptr<const Kit> kit() const { return processor.kit(); }
    const Step& step (int slot, int index) const { return kit()->patterns[(size_t) slot][(size_t) index]; }

    /** Index of the first sounding (or resting) step of a slot; -1 when there is none. */
    int firstStep (int slot, bool sounding) const
    {
        // A step sounds when its slice id is 0 or more.
        for (int i = 0; i < stepsPerPattern; ++i)
            if ((step (slot, i).slice >= 0) == sounding)
                return i;
        return -1;
    }

    // Sets the grid's selection directly and then refreshes the knobs and buttons from that step.
    void selectStep (int index)
    {
        e().stepGrid.selectedStep = index;
        e().updateStepEditor();
    }

    /** Makes step `index` of slot `slot` a hit or a rest without going through the window. */
    void setStep (int slot, int index, Step s)
    {
        // Passes false to editKit, which adds no undo step: ARestStepDims... expects an undo depth
        // of 0 after calling this.
        processor.editKit ([&] (Kit& k) { k.patterns[(size_t) slot][(size_t) index] = s; }, false);
    }

    // A component without the "dim" property reads as false.
    bool dimmed (const juce::Component& c) const { return (bool) c.getProperties()["dim"]; }
};
} // namespace

//==============================================================================
// The timer: slot following, slicing mode, effect switches, meter

TEST_F (EditorBehaviour, TheFirstTickLoadsTheSlotOfTheParameterEvenWhenItIsA)
{
    // Fields are slice, gate, volume, pitch, repeats and reverse. A gate of 0.5 must show as 50 on
    // the knob, and 2 repeats light repeat button 1.
    setStep (0, 0, { kit()->slices[1].id, 0.5f, 0.7f, 3, 2, true });
    EXPECT_EQ (e().currentSlot, -1);
    // A stale value the first tick must overwrite with the step's 50.
    e().stepGateKnob.slider.setValue (42.0, juce::dontSendNotification);

    // The slot parameter is still 0 (A), but currentSlot starts at -1, so the first tick sees a
    // change and loads A.
    e().timerCallback();
    EXPECT_EQ (e().currentSlot, 0);
    EXPECT_EQ (e().stepGrid.slot, 0);
    EXPECT_EQ (e().stepGrid.kit, kit());
    EXPECT_DOUBLE_EQ (e().stepGateKnob.slider.getValue(), 50.0);
    EXPECT_DOUBLE_EQ (e().stepVolumeKnob.slider.getValue(), 70.0);
    EXPECT_DOUBLE_EQ (e().stepPitchKnob.slider.getValue(), 3.0);
    EXPECT_TRUE (e().repeatButtons[1].getToggleState());
    EXPECT_FALSE (e().repeatButtons[0].getToggleState());
    EXPECT_TRUE (e().reverseButton.getToggleState());
}

TEST_F (EditorBehaviour, FollowsTheSlotParameterWithinOneTickWhoeverChangesIt)
{
    e().timerCallback();
    processor.setParam (pid::slot, 3);   // the slot pads, a MIDI slot key's request or host automation
    EXPECT_EQ (e().currentSlot, 0);
    e().timerCallback();
    EXPECT_EQ (e().currentSlot, 3);
    EXPECT_EQ (e().stepGrid.slot, 3);
    // Slot 3 reads as D, counting A from 0.
    EXPECT_EQ (e().slotLine(), "Editing D");
}

TEST_F (EditorBehaviour, ShowsEitherTheSensitivityKnobOrTheGridSelectorByTheSlicingMode)
{
    e().timerCallback();
    EXPECT_TRUE (e().sensitivityKnob.isVisible());
    EXPECT_FALSE (e().gridSelector.isVisible());
    // Slicing mode 1 swaps the sensitivity knob for the grid selector.
    processor.setParam (pid::sliceMode, 1);
    e().timerCallback();
    EXPECT_FALSE (e().sensitivityKnob.isVisible());
    EXPECT_TRUE (e().gridSelector.isVisible());
}

TEST_F (EditorBehaviour, DimsTheKnobsOfASwitchedOffEffectAndFadesTheDelayTimeAndPingPong)
{
    for (const bool on : { false, true })
    {
        processor.setParam (pid::delayOn, on ? 1.0f : 0.0f);
        processor.setParam (pid::reverbOn, on ? 0.0f : 1.0f);
        e().timerCallback();
        EXPECT_EQ (dimmed (e().feedbackKnob.slider), ! on);
        EXPECT_EQ (dimmed (e().delayMixKnob.slider), ! on);
        EXPECT_EQ (dimmed (e().sizeKnob.slider), on);
        EXPECT_EQ (dimmed (e().reverbMixKnob.slider), on);
        EXPECT_NEAR (e().delayTimeStepper.getAlpha(), on ? 1.0f : 0.45f, 0.005f);   // kept as 8 bits
        EXPECT_NEAR (e().pingPongToggle.getAlpha(), on ? 1.0f : 0.45f, 0.005f);
        // The delay time and ping-pong controls are only faded, and they stay usable while the
        // delay is off.
        EXPECT_TRUE (e().pingPongToggle.isEnabled());
        EXPECT_TRUE (e().delayTimeStepper.isEnabled());
    }
}

TEST_F (EditorBehaviour, TakesTheOutputPeakAndLeavesZeroForTheAudioThread)
{
    // The tick takes the peak for the meter and writes 0 back, so the next value it reads is a
    // fresh peak.
    processor.outputPeak = 0.5f;
    e().timerCallback();
    EXPECT_EQ (processor.outputPeak.load(), 0.0f);
}

namespace
{
/** Records what the window marks dirty (the framework asks a component's cached image first). */
struct DirtyAreas final : juce::CachedComponentImage
{
    void paint (juce::Graphics&) override {}
    // A whole-window repaint records one 1160 by 790 area, which covers every rectangle these
    // tests check.
    bool invalidateAll() override { return invalidate ({ 0, 0, 1160, 790 }); }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        dirty.add (area);
        return true;
    }
    void releaseResources() override {}

    bool covers (juce::Rectangle<int> area) const
    {
        // The area is fully dirty when nothing of it is left after every recorded rectangle is
        // taken away.
        juce::RectangleList<int> inside (area);
        inside.subtract (dirty);
        return inside.isEmpty();
    }

    juce::RectangleList<int> dirty;
};
} // namespace

TEST_F (EditorBehaviour, TheTimerRepaintsTheSlotLineAndTheStyleHintWhenTheyChangeAndOnlyThen)
{
    // setCachedComponentImage gives the window ownership of the image, so the test does not delete
    // it.
    auto* areas = new DirtyAreas();
    e().setVisible (true);
    e().setCachedComponentImage (areas);
    const juce::Rectangle<int> slotLine (24, 482, 200, 18), styleHint (232, 514, 640, 30);

    // The first tick changes everything. After clearing, a second tick with nothing new must
    // repaint neither area.
    e().timerCallback();
    areas->dirty.clear();
    e().timerCallback();
    EXPECT_FALSE (areas->dirty.intersectsRectangle (slotLine));
    EXPECT_FALSE (areas->dirty.intersectsRectangle (styleHint));

    processor.patternRunning = true;   // PLAY, or the host starts
    e().timerCallback();
    EXPECT_TRUE (areas->covers (slotLine));
    areas->dirty.clear();
    // A new playing slot changes only the slot line's text, so the style hint must stay untouched.
    processor.playingSlot = 2;   // the engine reached the queued slot
    e().timerCallback();
    EXPECT_TRUE (areas->covers (slotLine));
    EXPECT_FALSE (areas->dirty.intersectsRectangle (styleHint));

    areas->dirty.clear();
    processor.setParam (pid::style, 3);
    e().timerCallback();
    EXPECT_TRUE (areas->covers (styleHint));
    EXPECT_FALSE (areas->dirty.intersectsRectangle (slotLine));
}

//==============================================================================
// Texts: the slot line, the step title, the transport

TEST_F (EditorBehaviour, TheSlotLineNamesTheEditedAndThePlayingSlot)
{
    // One window state: the slot parameter, whether a tick ran, the transport flags and the
    // expected slot line.
    struct Case
    {
        float slotParam;
        bool tick, running;
        int playing;
        const char* expected;
    };
    const Case cases[] = {
        { 3, false, true, 0, "Editing A  ·  playing" },   // before the first tick the slot counts as A
        { 3, true, false, 1, "Editing D" },
        { 3, true, true, 3, "Editing D  ·  playing" },
        { 3, true, true, 1, "Editing D  ·  playing B, D next" },
    };
    for (const auto& c : cases)
    {
        // The old editor goes before the parameter changes and the new one is built after it, so
        // each case starts from a window that has never ticked.
        editor.reset();
        processor.setParam (pid::slot, c.slotParam);
        editor = std::make_unique<Editor> (processor);
        if (c.tick)
            e().timerCallback();
        processor.patternRunning = c.running;
        processor.playingSlot = c.playing;
        EXPECT_EQ (e().slotLine(), juce::String::fromUTF8 (c.expected));
    }
}

TEST_F (EditorBehaviour, TheStepTitleNamesTheSlicePositionNotItsIdOrARest)
{
    EXPECT_EQ (e().stepTitle(), "Step 1");   // before the first tick: no suffix
    e().timerCallback();

    // ids out of order: the third slice by position carries the largest id
    processor.editKit ([] (Kit& k)
                       {
                           // Slice 99 is third by position, so a step that plays it must be titled
                           // "slice 3".
                           k.slices[2].id = 99;
                           k.patterns[0][4] = { 99, 1.0f, 1.0f, 0, 1, false };
                           k.patterns[0][5] = {};
                           // An id that no slice has is shown as a rest, like an empty step.
                           k.patterns[0][6] = { 1234, 1.0f, 1.0f, 0, 1, false };   // not in the list
                       },
                       true);
    selectStep (4);
    EXPECT_EQ (e().stepTitle(), "Step 5" + dot + "slice 3");
    selectStep (5);
    EXPECT_EQ (e().stepTitle(), "Step 6" + dot + "rest");
    selectStep (6);
    EXPECT_EQ (e().stepTitle(), "Step 7" + dot + "rest");
}

TEST_F (EditorBehaviour, ThePlayButtonFollowsTheTransportAndTogglesTheInternalPlay)
{
    e().timerCallback();
    EXPECT_EQ (e().playButton.getButtonText(), "PLAY");

    e().playButton.onClick();
    EXPECT_TRUE (processor.playRequested.load());
    EXPECT_EQ (e().playButton.getButtonText(), "STOP");
    e().playButton.onClick();
    EXPECT_FALSE (processor.playRequested.load());
    EXPECT_EQ (e().playButton.getButtonText(), "PLAY");
    // Stopping the internal play puts back the instruction to press PLAY.
    EXPECT_TRUE (e().statusText.startsWith ("Press PLAY"));

    processor.hostPlaying = true;
    e().timerCallback();
    EXPECT_EQ (e().playButton.getButtonText(), "NOTE C1-G1");
    // While the host plays, the internal play button is disabled, and its text changes with
    // whether a slot key is held.
    EXPECT_FALSE (e().playButton.isEnabled());
    processor.slotKeyHeld = true;
    e().timerCallback();
    EXPECT_EQ (e().playButton.getButtonText(), "IN SYNC");

    processor.hostPlaying = false;   // the audio thread cleared playRequested when the host started
    e().timerCallback();
    EXPECT_EQ (e().playButton.getButtonText(), "PLAY");
    EXPECT_TRUE (e().playButton.isEnabled());
}

TEST_F (EditorBehaviour, DimsTheTempoKnobWhileTheHostSuppliesTheTempo)
{
    processor.hostBpm = 128.0;
    e().timerCallback();
    // A host tempo above 0 dims the knob, and 0 undims it.
    EXPECT_TRUE (dimmed (e().tempoKnob.slider));
    processor.hostBpm = 0.0;
    e().timerCallback();
    EXPECT_FALSE (dimmed (e().tempoKnob.slider));
}

//==============================================================================
// The buttons: their effect on the kit and their status texts

TEST_F (EditorBehaviour, GenerateVaryAndFillDoNothingBeforeTheFirstTick)
{
    // With no slot loaded yet, generate, vary and fill must leave the kit pointer, the status text
    // and the undo history as they were.
    const auto before = kit();
    const auto status = e().statusText;
    for (auto* b : { &e().generateButton, &e().varyButton, &e().fillButton })
        b->onClick();
    EXPECT_EQ (kit(), before);
    EXPECT_EQ (e().statusText, status);
    EXPECT_EQ (processor.undoDepth(), 0u);
}

TEST_F (EditorBehaviour, GenerateWritesTheShownSlotWithASeedDrawnFromTheWindowsRandomSource)
{
    processor.setParam (pid::slot, 2);
    processor.setParam (pid::style, 2);   // Stutter
    processor.setParam (pid::amount, 70);
    e().timerCallback();
    // Seeding the window's random source and a twin with 42 lets the test draw the same seeds the
    // window is expected to draw.
    e().rng.setSeed (42);
    juce::Random same (42);

    for (int click = 0; click < 2; ++click)
    {
        // nextInt gives 0 to 2^30 - 1, so adding 1 makes the seed 1 to 2^30, never 0.
        const auto seed = (std::uint32_t) same.nextInt (1 << 30) + 1u;
        e().generateButton.onClick();
        const auto k = kit();
        // Amount 70 on the parameter reaches generate as 0.7, and slot 2 is named C in the status.
        EXPECT_EQ (k->patterns[2], generate (k->slices, 2, 0.7f, seed, k->sample->sampleRate)) << "click " << click;
        EXPECT_EQ (e().statusText, "New stutter pattern in C.");
        EXPECT_EQ (e().stepGrid.kit, k);   // the views follow at once
    }
    EXPECT_EQ (processor.undoDepth(), 2u);
}

TEST_F (EditorBehaviour, VaryFillAndSliceAgainChangeTheKitAndSaySo)
{
    processor.setParam (pid::slot, 4);
    e().timerCallback();
    auto before = kit();

    e().varyButton.onClick();
    EXPECT_EQ (e().statusText, "Variation in E.");
    EXPECT_NE (kit(), before);
    // Vary rewrites only the shown slot E; every other slot keeps its pattern.
    for (int s = 0; s < patternSlots; ++s)
    {
        if (s != 4)
        {
            EXPECT_EQ (kit()->patterns[(size_t) s], before->patterns[(size_t) s]);
        }
    }

    before = kit();
    e().fillButton.onClick();
    EXPECT_EQ (e().statusText, "The other slots are now variations of E.");
    // Fill writes the other slots from E and leaves E itself unchanged.
    EXPECT_EQ (kit()->patterns[4], before->patterns[4]);

    before = kit();
    e().sliceAgainButton.onClick();
    EXPECT_EQ (e().statusText, "Sliced again.");
    EXPECT_NE (kit(), before);
    // Vary, fill and slice again add one undo step each.
    EXPECT_EQ (processor.undoDepth(), 3u);
}

TEST_F (EditorBehaviour, UndoIsEnabledOnlyWithAHistoryAndSaysUndoneOnlyWhenItUndid)
{
    e().timerCallback();
    EXPECT_FALSE (e().undoButton.isEnabled());
    e().undoButton.onClick();
    // With an empty history, the click leaves even the status text alone.
    EXPECT_TRUE (e().statusText.startsWith ("Press PLAY"));

    const auto first = kit();
    e().generateButton.onClick();
    EXPECT_TRUE (e().undoButton.isEnabled());   // at once, through the kit-changed callback
    e().undoButton.onClick();
    EXPECT_EQ (e().statusText, "Undone.");
    // Undo brings back the very kit object from before, not an equal copy.
    EXPECT_EQ (kit(), first);
    EXPECT_FALSE (e().undoButton.isEnabled());

    e().showStatus ("something else");
    // The history is empty again, so the status text that was set must stay.
    e().undoButton.onClick();
    EXPECT_EQ (e().statusText, "something else");
}

TEST_F (EditorBehaviour, TheSelectionMovesToTheFirstSliceWhenTheSelectedOneGoes)
{
    const int second = kit()->slices[1].id;
    e().selectSlice (second);
    EXPECT_EQ (e().waveView.selectedId, second);
    EXPECT_EQ (e().sliceBank.selectedId, second);
    EXPECT_EQ (e().stepGrid.brushId, second);

    // Erasing the selected slice moves the selection to the first slice left; clearing them all
    // leaves -1 everywhere.
    processor.editKit ([] (Kit& k) { k.slices.erase (k.slices.begin() + 1); }, true);
    EXPECT_EQ (e().selectedSlice, kit()->slices.front().id);
    EXPECT_EQ (e().stepGrid.brushId, e().selectedSlice);

    processor.editKit ([] (Kit& k) { k.slices.clear(); }, true);
    EXPECT_EQ (e().selectedSlice, -1);
    EXPECT_EQ (e().waveView.selectedId, -1);
}

//==============================================================================
// The step editor

TEST_F (EditorBehaviour, StepEditsLandInTheSelectedStepCleanedAndAsTheirOwnUndoSteps)
{
    processor.setParam (pid::slot, 1);
    e().timerCallback();
    const int i = firstStep (1, true);
    ASSERT_GE (i, 0);
    selectStep (i);
    const auto original = step (1, i);
    const auto start = kit();

    // A change made without a mouse gesture is its own undo step.
    e().stepPitchKnob.slider.setValue (7.0, juce::sendNotificationSync);   // a key or a typed value: no gesture running
    EXPECT_EQ (step (1, i).pitch, 7);
    // Repeat button 3 sets 4 repeats, one more than its index.
    e().repeatButtons[3].onClick();
    EXPECT_EQ (step (1, i).repeats, 4);
    EXPECT_TRUE (e().repeatButtons[3].getToggleState());
    e().reverseButton.onClick();
    EXPECT_EQ (step (1, i).reverse, ! original.reverse);
    EXPECT_EQ (processor.undoDepth(), 3u);

    // the volume knob goes down to 0; the step keeps the 5 % floor and the knob shows it
    e().stepVolumeKnob.slider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (step (1, i).volume, 0.05f);
    EXPECT_DOUBLE_EQ (e().stepVolumeKnob.slider.getValue(), 5.0);
    EXPECT_EQ (e().stepVolumeKnob.slider.getTextFromValue (e().stepVolumeKnob.slider.getValue()), "5 %");

    e().restButton.onClick();
    EXPECT_EQ (step (1, i), Step {});
    EXPECT_EQ (e().stepTitle(), "Step " + juce::String (i + 1) + dot + "rest");
    // Five undo steps: pitch, repeats, reverse, volume and rest. Slots other than B must stay
    // untouched.
    EXPECT_EQ (processor.undoDepth(), 5u);
    for (int s = 0; s < patternSlots; ++s)
    {
        if (s != 1)
        {
            EXPECT_EQ (kit()->patterns[(size_t) s], start->patterns[(size_t) s]);
        }
    }
}

TEST_F (EditorBehaviour, ARestStepDimsTheStepEditorAndRefusesEveryEdit)
{
    e().timerCallback();
    // Slot 0 may have no rest step; if so, its step 15 is made one without adding an undo step.
    int i = firstStep (0, false);
    if (i < 0)
    {
        setStep (0, 15, {});
        i = 15;
    }
    selectStep (i);
    for (auto* knob : { &e().stepGateKnob, &e().stepVolumeKnob, &e().stepPitchKnob })
    {
        EXPECT_TRUE (dimmed (knob->slider));
        EXPECT_FALSE (knob->slider.isEnabled());
    }
    for (auto& b : e().repeatButtons)
        EXPECT_FALSE (b.isEnabled());
    EXPECT_FALSE (e().reverseButton.isEnabled());
    EXPECT_FALSE (e().restButton.isEnabled());

    // Each of these edits is refused, so the kit stays the same object and the history stays
    // empty.
    const auto before = kit();
    e().stepGateKnob.slider.setValue (30.0, juce::sendNotificationSync);
    e().repeatButtons[2].onClick();
    e().reverseButton.onClick();
    e().restButton.onClick();
    EXPECT_EQ (kit(), before);
    EXPECT_EQ (processor.undoDepth(), 0u);
}

TEST_F (EditorBehaviour, AStepKnobDragOfManyStepsIsOneUndoStepThatRestoresTheValueBeforeIt)
{
    e().timerCallback();
    const int i = firstStep (0, true);
    ASSERT_GE (i, 0);
    // A gate of 1.0 gives the knob a known start of 100.
    setStep (0, i, { step (0, i).slice, 1.0f, 1.0f, 0, 1, false });
    selectStep (i);
    ASSERT_DOUBLE_EQ (e().stepGateKnob.slider.getValue(), 100.0);

    // 220 pixels of drag run the whole range: 140 pixels down take 100 % to about 40 %
    auto& slider = e().stepGateKnob.slider;
    const juce::Point<float> from { 50.0f, 44.0f };
    // Thirty mouse moves in one press change the value many times, and the step follows each one,
    // yet the whole press is a single undo step.
    Mouse::drag (slider, from, from + juce::Point<float> (0.0f, 140.0f), 30);
    EXPECT_NEAR (slider.getValue(), 40.0, 1.0);
    EXPECT_FLOAT_EQ (step (0, i).gate, (float) slider.getValue() * 0.01f);
    EXPECT_EQ (processor.undoDepth(), 1u);

    // Undo restores the value from before the press, not one from its middle.
    e().undoButton.onClick();
    EXPECT_FLOAT_EQ (step (0, i).gate, 1.0f);
    EXPECT_DOUBLE_EQ (slider.getValue(), 100.0);
}

TEST_F (EditorBehaviour, ASlicingKnobDragOfManyStepsIsOneUndoStep)
{
    e().timerCallback();
    // This generate step must stay in the history beneath the drag's own step.
    e().generateButton.onClick();   // a real edit the drag must not push out
    const auto generated = kit();

    auto& slider = e().sensitivityKnob.slider;
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    Mouse::down (slider, centre);
    // Eighty moves of one pixel upward, each changing the sensitivity parameter.
    for (int s = 1; s <= 80; ++s)
    {
        Mouse::dragTo (slider, centre, centre - juce::Point<float> (0.0f, (float) s));
        // No message loop runs in the test, so the re-slice that each change posts is run by hand.
        processor.handleAsyncUpdate();   // the re-slice the parameter change posted
    }
    Mouse::up (slider, centre, centre - juce::Point<float> (0.0f, 80.0f));

    EXPECT_NE (kit(), generated);
    // One undo step for generate and one for the whole drag.
    EXPECT_EQ (processor.undoDepth(), 2u);
    e().undoButton.onClick();
    EXPECT_EQ (kit(), generated);
}
} // namespace obt::test

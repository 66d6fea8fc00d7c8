// The editor's own widgets: the delay-time stepper and the step knobs, with one undo step per gesture.

#include "UiTestSupport.h"

#include "Delay.h"
#include "LookAndFeel.h"
#include "Widgets.h"

namespace obt::test
{
namespace colour = obt::theme::colour;

namespace
{
const juce::String dot = juce::String::fromUTF8 ("\xc2\xb7");

// Rounds to the nearest whole number before formatting, so 39.6 shows as "40 %".
juce::String percent (double v) { return juce::String (juce::roundToInt (v)) + " %"; }

juce::String semitones (double v)
{
    // Only positive values get a sign: 7 gives "+7 st", 0 gives "0 st" and -3 gives "-3 st".
    const int n = juce::roundToInt (v);
    return (n > 0 ? "+" : "") + juce::String (n) + " st";
}

// The gate knob runs from 5 to 100 in steps of 1 and starts at 100; the tests below reset to that
// value on double-click or alt-click.
std::unique_ptr<StepKnob> gateKnob() { return std::make_unique<StepKnob> ("Gate", 5, 100, 1, 100, colour::voiceHot, percent); }
// The pitch knob's range is centred on 0 and 0 is its start value; this is the knob whose slider
// carries the "bipolar" property.
std::unique_ptr<StepKnob> pitchKnob() { return std::make_unique<StepKnob> ("Pitch", -12, 12, 1, 0, colour::voiceHot, semitones); }

// Returns the slider's first Label child, which is its editable value box, or nullptr when the
// slider has none; the typed-value gesture below dereferences it unchecked.
juce::Label* textBoxOf (juce::Slider& s)
{
    for (auto* c : s.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (c))
            return l;
    return nullptr;
}

struct MenuItem
{
    int id;
    juce::String text;
    bool ticked, enabled;
};

// The iterator is built with only the menu, so it visits top-level items and not submenus; each
// item is copied into a plain MenuItem so tests can compare fields directly.
std::vector<MenuItem> itemsOf (const juce::PopupMenu& menu)
{
    std::vector<MenuItem> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back ({ item.itemID, item.text, item.isTicked, item.isEnabled });
    }
    return items;
}
} // namespace

//==============================================================================
// Stepper

TEST_F (WithProcessor, StepperShowsTheChoiceAndWrapsBothWays)
{
    Stepper time (state, pid::delayTime, delayNoteNames());
    // The stepper starts at the parameter's default index 2 and reads it from the state rather
    // than keeping its own copy.
    EXPECT_EQ (time.getIndex(), 2);
    EXPECT_EQ (time.valueButton.getButtonText(), "1/8D");
    EXPECT_EQ (time.valueButton.getTooltip(), "Delay time: click for the list, or use the arrows");
    EXPECT_EQ (time.prevButton.getButtonText(), "<");
    EXPECT_EQ (time.nextButton.getButtonText(), ">");

    processor.setParam (pid::delayTime, 5);
    EXPECT_EQ (time.valueButton.getButtonText(), "1/2");
    // With six choices, next from the last index (5) wraps to 0, and prev from 0 wraps back to 5.
    time.nextButton.onClick();
    EXPECT_FLOAT_EQ (plain (pid::delayTime), 0);
    EXPECT_EQ (time.getIndex(), 0);
    EXPECT_EQ (time.valueButton.getButtonText(), "1/16");
    time.prevButton.onClick();
    EXPECT_FLOAT_EQ (plain (pid::delayTime), 5);
    // Steps wrap by the list length: (5 + 7) mod 6 = 0, then (0 - 13) mod 6 gives 5, so negative
    // steps wrap upward too.
    time.step (+7);
    EXPECT_FLOAT_EQ (plain (pid::delayTime), 0);
    time.step (-13);
    EXPECT_FLOAT_EQ (plain (pid::delayTime), 5);

    // A host change shows without a click.
    processor.setParam (pid::delayTime, 4);
    EXPECT_EQ (time.valueButton.getButtonText(), "1/4D");
}

TEST_F (WithProcessor, StepperListTicksTheChoiceAndSendsWhatIsChosen)
{
    Stepper time (state, pid::delayTime, delayNoteNames());
    processor.setParam (pid::delayTime, 3);
    // The parameter is at 3, so only the fourth item should be ticked; item IDs are index + 1,
    // which keeps 0 free for a dismissed menu.
    const auto items = itemsOf (time.buildMenu());
    ASSERT_EQ (items.size(), 6u);
    for (int i = 0; i < 6; ++i)
    {
        EXPECT_EQ (items[(size_t) i].id, i + 1);
        EXPECT_EQ (items[(size_t) i].text, delayNoteNames()[i]);
        EXPECT_TRUE (items[(size_t) i].enabled);
        EXPECT_EQ (items[(size_t) i].ticked, i == 3) << i;
    }

    GestureCounter gestures;
    processor.addListener (&gestures);
    // Menu result 3 selects index 2, and the change is reported to the host inside exactly one
    // gesture.
    time.applyMenuResult (3);   // "1/8D"
    EXPECT_FLOAT_EQ (plain (pid::delayTime), 2);
    EXPECT_EQ (time.valueButton.getButtonText(), "1/8D");
    EXPECT_EQ (gestures.begins, 1);
    // A result of 0 means the menu closed with no choice, so neither the value nor the gesture
    // count may change.
    time.applyMenuResult (0);   // dismissed
    EXPECT_FLOAT_EQ (plain (pid::delayTime), 2);
    EXPECT_EQ (gestures.begins, 1);
    processor.removeListener (&gestures);
}

TEST_F (WithProcessor, StepperWithNoChoicesStepsNowhere)
{
    // With no names the value text is empty and stepping has no list to wrap within, so the
    // parameter stays at its default 2 and the menu has no items.
    Stepper empty (state, pid::delayTime, {});
    EXPECT_EQ (empty.valueButton.getButtonText(), "");
    empty.step (+1);
    empty.step (-1);
    EXPECT_FLOAT_EQ (plain (pid::delayTime), 2);
    EXPECT_TRUE (itemsOf (empty.buildMenu()).empty());

    // A list shorter than the parameter's choices: an index past it shows no text.
    Stepper shortList (state, pid::delayTime, { "1/16", "1/8" });
    EXPECT_EQ (shortList.valueButton.getButtonText(), "");
    shortList.step (+1);   // wraps within the list: (2 + 1) mod 2
    EXPECT_FLOAT_EQ (plain (pid::delayTime), 1);
    EXPECT_EQ (shortList.valueButton.getButtonText(), "1/8");
}

TEST_F (WithProcessor, StepperPutsTheValueBetweenItsArrows)
{
    Stepper time (state, pid::delayTime, delayNoteNames());
    // Each arrow keeps 26 px and a 3 px gap separates it from the value, so at 120 px the value
    // gets 120 - 2*26 - 2*3 = 62 px starting at x = 29.
    time.setBounds (0, 0, 120, 24);
    EXPECT_EQ (time.prevButton.getBounds(), (juce::Rectangle<int> { 0, 0, 26, 24 }));
    EXPECT_EQ (time.nextButton.getBounds(), (juce::Rectangle<int> { 94, 0, 26, 24 }));
    EXPECT_EQ (time.valueButton.getBounds(), (juce::Rectangle<int> { 29, 0, 62, 24 }));
    // At 40 px the previous arrow still takes 26, the next arrow gets the remaining 14 and the
    // value is squeezed to zero width.
    time.setBounds (0, 0, 40, 24);
    EXPECT_EQ (time.prevButton.getBounds(), (juce::Rectangle<int> { 0, 0, 26, 24 }));
    EXPECT_EQ (time.nextButton.getBounds(), (juce::Rectangle<int> { 26, 0, 14, 24 }));
    EXPECT_EQ (time.valueButton.getWidth(), 0);
}

//==============================================================================
// StepKnob

TEST (StepKnob, IsAParameterlessRotaryWithItsTextsAndTint)
{
    // The knob is built without a parameter, so its range, default and text formatting all come
    // from its constructor arguments.
    auto gate = gateKnob();
    auto& s = gate->slider;
    EXPECT_EQ (s.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (s.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    EXPECT_EQ (s.getMinimum(), 5);
    EXPECT_EQ (s.getMaximum(), 100);
    EXPECT_EQ (s.getInterval(), 1);
    EXPECT_EQ (s.getValue(), 100);
    EXPECT_EQ (s.getTextFromValue (40), "40 %");
    EXPECT_EQ (s.getTitle(), "Gate");
    EXPECT_EQ (s.getTooltip(), "Gate of the selected step  " + dot + "  drag or scroll  " + dot + "  double-click resets");
    EXPECT_EQ (theme::tintOf (s, colour::accent), colour::voiceHot);
    EXPECT_FALSE ((bool) s.getProperties()["bipolar"]);
    EXPECT_TRUE ((bool) pitchKnob()->slider.getProperties()["bipolar"]);
    EXPECT_EQ (pitchKnob()->slider.getTextFromValue (7), "+7 st");

    // The slider keeps the full width but starts 16 px down, filling the remaining 88 px of the
    // 104 px height.
    gate->setBounds (0, 0, 100, 104);
    EXPECT_EQ (s.getBounds(), (juce::Rectangle<int> { 0, 16, 100, 88 }));
}

TEST (StepKnob, DoubleOrAltClickReturnsToTheDefault)
{
    auto gate = gateKnob();
    gate->setBounds (0, 0, 100, 104);
    gate->slider.setValue (40, juce::dontSendNotification);
    Mouse::doubleClick (gate->slider, { 50, 40 });
    EXPECT_EQ (gate->slider.getValue(), 100);
    gate->slider.setValue (40, juce::dontSendNotification);
    Mouse::click (gate->slider, { 50, 40 }, juce::ModifierKeys::altModifier);
    EXPECT_EQ (gate->slider.getValue(), 100);
}

TEST (StepKnob, DimmedIsDisabledAndIgnoresDragsWheelAndResets)
{
    auto gate = gateKnob();
    gate->setBounds (0, 0, 100, 104);
    gate->slider.setValue (40, juce::dontSendNotification);
    int changes = 0;
    gate->slider.onValueChange = [&] { ++changes; };

    // Dimming disables the slider and sets a "dim" property and a faint text colour; calling it
    // again with the same value leaves it disabled.
    gate->setDimmed (true);
    EXPECT_FALSE (gate->slider.isEnabled());
    EXPECT_TRUE ((bool) gate->slider.getProperties()["dim"]);
    EXPECT_EQ (gate->slider.findColour (juce::Slider::textBoxTextColourId), colour::textFaint);
    gate->setDimmed (true);   // nothing changes the second time
    EXPECT_FALSE (gate->slider.isEnabled());

    // None of these inputs may move the value or fire onValueChange while the knob is dimmed.
    Mouse::drag (gate->slider, { 50, 60 }, { 50, 10 });
    Mouse::doubleClick (gate->slider, { 50, 40 });
    Mouse::wheel (gate->slider, { 50, 40 }, 0.5f);
    EXPECT_EQ (gate->slider.getValue(), 40);
    EXPECT_EQ (changes, 0);

    gate->setDimmed (false);
    EXPECT_TRUE (gate->slider.isEnabled());
    EXPECT_EQ (gate->slider.findColour (juce::Slider::textBoxTextColourId), colour::text);
    Mouse::doubleClick (gate->slider, { 50, 40 });
    EXPECT_EQ (gate->slider.getValue(), 100);
}

TEST (StepKnob, PitchShowsNoArcAtZeroAndAnArcFromTheTopWhenUp)
{
    theme::LookAndFeel lnf;
    Backdrop backdrop;
    auto pitch = pitchKnob();
    backdrop.addAndMakeVisible (*pitch);
    backdrop.setLookAndFeel (&lnf);
    backdrop.setBounds (0, 0, 100, 104);
    pitch->setBounds (0, 0, 100, 104);
    // Rebuilds the knob geometry from the same 100x88 layout, shifted down 16 px to match where
    // the slider sits inside the component.
    const auto k = theme::knobGeometry (theme::sliderLayoutFor ({ 0, 0, 100, 88 }).sliderBounds.translated (0, 16).toFloat());
    // Maps an angle measured clockwise from twelve o'clock to the pixel on the arc: x = cx +
    // r·sin, y = cy - r·cos, so 2π is the top, 2.5π the right and 1.5π the left.
    const auto at = [&] (float angle) -> juce::Point<int>
    { return { (int) std::floor (k.cx + k.arcRadius * std::sin (angle)), (int) std::floor (k.cy - k.arcRadius * std::cos (angle)) }; };
    const float pi = juce::MathConstants<float>::pi;
    const auto top = at (2.0f * pi), right = at (2.5f * pi), left = at (1.5f * pi);

    // At 0 both the top and the right point show only the groove colour, so no value arc is drawn.
    const auto zero = snapshot (backdrop, "stepknob-pitch-0");
    EXPECT_TRUE (pixelNear (zero, top.x, top.y, colour::groove));
    EXPECT_TRUE (pixelNear (zero, right.x, right.y, colour::groove));

    // At +12 the arc runs clockwise from the top, so the right point takes the voice tint while
    // the left point stays groove.
    pitch->slider.setValue (12, juce::dontSendNotification);
    const auto up = snapshot (backdrop, "stepknob-pitch-12");
    EXPECT_LT (colourDistance (up.getPixelAt (right.x, right.y), colour::voiceHot), 40);
    EXPECT_TRUE (pixelNear (up, left.x, left.y, colour::groove));

    pitch->setDimmed (true);
    const auto dimmed = snapshot (backdrop, "stepknob-pitch-12-dimmed");
    // Dimmed, the same right-hand pixel must be far from the tint, showing the arc is drawn in
    // other colours.
    EXPECT_GT (colourDistance (dimmed.getPixelAt (right.x, right.y), colour::voiceHot), 100);
    // Detaches the knob and the look-and-feel from the backdrop before the locals are destroyed.
    backdrop.removeAllChildren();
    backdrop.setLookAndFeel (nullptr);
}

//==============================================================================
// One undo step per gesture

namespace
{
/** A gate knob wired to a processor the way the editor wires its step knobs: each value change writes the
    gate of slot A's first step, as an undo step of its own when the knob says so. */
struct StepKnobUndo : WithProcessor
{
    StepKnobUndo()
    {
        knob->setBounds (0, 0, 100, 104);
        // The slider's 5–100 range is scaled to a 0.05–1 gate, so 40 writes 0.4; the knob's
        // takeUndoStep() decides whether this edit opens a new undo step.
        knob->slider.onValueChange = [this]
        {
            const float v = (float) knob->slider.getValue() * 0.01f;
            processor.editKit ([v] (Kit& kit) { kit.patterns[0][0].gate = v; }, knob->takeUndoStep());
        };
    }

    float gate() const { return processor.kit()->patterns[0][0].gate; }

    // The knob must be declared before the slider reference, since members initialise in
    // declaration order and binding the reference first would dereference an empty pointer.
    std::unique_ptr<StepKnob> knob = gateKnob();
    juce::Slider& slider = knob->slider;
};
} // namespace

TEST_F (StepKnobUndo, EveryKindOfGestureIsExactlyOneUndoStep)
{
    const juce::Point<float> centre { 50, 40 };
    // Each entry drives a different input path: drag, wheel, text box, keyboard and both kinds of
    // reset.
    const struct { const char* name; std::function<void()> gesture; } gestures[] = {
        { "drag down", [&] { Mouse::drag (slider, { 50, 20 }, { 50, 80 }, 12); } },
        { "wheel up", [&] { Mouse::wheel (slider, centre, 0.5f); } },
        { "typed value", [&] { textBoxOf (slider)->setText ("40", juce::sendNotificationSync); } },
        { "arrow key", [&] { slider.keyPressed (juce::KeyPress (juce::KeyPress::downKey)); } },
        { "double-click reset", [&] { Mouse::doubleClick (slider, centre); } },
        { "drag up", [&] { Mouse::drag (slider, { 50, 80 }, { 50, 40 }, 5); } },
        { "alt-click reset", [&] { Mouse::click (slider, centre, juce::ModifierKeys::altModifier); } },
    };
    // Sets a known starting value outside any gesture so that the first undo step exists before
    // the gestures run.
    slider.setValue (70, juce::sendNotificationSync);   // outside a gesture: one step of its own
    ASSERT_EQ (processor.undoDepth(), 1u);

    for (const auto& g : gestures)
    {
        SCOPED_TRACE (g.name);
        const auto depth = processor.undoDepth();
        const float before = gate();
        g.gesture();
        // A gesture that changed nothing would make the undo-depth checks meaningless, so this
        // stops that case early.
        ASSERT_NE (gate(), before) << "the gesture changed nothing";
        EXPECT_EQ (processor.undoDepth(), depth + 1);
        EXPECT_FALSE (knob->inGesture());

        // UNDO brings back the value from before the gesture; the next edit starts from there.
        ASSERT_TRUE (processor.undo());
        EXPECT_FLOAT_EQ (gate(), before);
        // Undo changed the model but not the slider, so the slider is set back by hand; that set
        // is itself an undo step, which the second undo removes to restore the depth.
        slider.setValue (before * 100.0f, juce::sendNotificationSync);
        ASSERT_TRUE (processor.undo());
        EXPECT_EQ (processor.undoDepth(), depth);
    }
}

TEST_F (StepKnobUndo, APressThatChangesNothingLeavesNoUndoStep)
{
    const auto depth = processor.undoDepth();
    // A press with no movement, and a reset to the value already shown, must leave the undo
    // history untouched.
    Mouse::click (slider, { 50, 40 });
    Mouse::doubleClick (slider, { 50, 40 });   // already at its default
    EXPECT_EQ (processor.undoDepth(), depth);
    EXPECT_FALSE (knob->inGesture());
}

TEST_F (StepKnobUndo, ChangesInsideAGestureAfterTheFirstAreNotUndoSteps)
{
    // As the framework reports a drag: start, several changes, end.
    slider.setValue (50, juce::dontSendNotification);
    const auto depth = processor.undoDepth();
    // Pressing the mouse opens the gesture before any value has changed.
    Mouse::down (slider, { 50, 40 });
    EXPECT_TRUE (knob->inGesture());
    // Five drag moves each change the value, but only the first may open an undo step.
    for (int y = 35; y >= 15; y -= 5)
        Mouse::dragTo (slider, { 50, 40 }, { 50, (float) y });
    EXPECT_EQ (processor.undoDepth(), depth + 1);
    Mouse::up (slider, { 50, 40 }, { 50, 15 });
    EXPECT_FALSE (knob->inGesture());
    // The expected value assumes the 95-unit range (5 to 100) spread over 220 px of drag: 25 px up
    // from 50 gives about 60.8, or a gate near 0.61, and the tolerance covers rounding to whole
    // steps.
    EXPECT_NEAR (gate(), (50.0f + 25.0f * 95.0f / 220.0f) * 0.01f, 0.011f);

    // A single undo removes the whole drag, returning to the depth from before the press.
    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (processor.undoDepth(), depth);
}
} // namespace obt::test

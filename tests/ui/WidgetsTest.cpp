// The parameter widgets on a real processor: keys and resets of the knob slider, the knob's caption,
// dimming and look, the choice buttons, and the level meter.

#include "UiTestSupport.h"

#include "LookAndFeel.h"
#include "Widgets.h"

namespace obt::test
{
namespace colour = obt::theme::colour;

namespace
{
const juce::String dot = juce::String::fromUTF8 ("\xc2\xb7");

/** The widgets of a test under a parent that carries the look and feel and paints the background. */
struct WidgetTest : WithProcessor
{
    WidgetTest() { parent.setLookAndFeel (&lnf); }
    ~WidgetTest() override
    {
        parent.removeAllChildren();
        parent.setLookAndFeel (nullptr);
    }

    void show (juce::Component& c, juce::Rectangle<int> bounds)
    {
        parent.addAndMakeVisible (c);
        c.setBounds (bounds);
        parent.setBounds (parent.getBounds().getUnion ({ 0, 0, bounds.getRight(), bounds.getBottom() }));
        // As the editor does once its children are in place: sliders remake their text boxes in this look.
        parent.sendLookAndFeelChange();
    }

    theme::LookAndFeel lnf;
    Backdrop parent;
};

juce::KeyPress key (int code, juce::ModifierKeys mods = {}) { return juce::KeyPress (code, mods, 0); }

/** The linear peak that the meter maps to position p. */
float levelFor (float p) { return std::pow (10.0f, (p * 51.0f - 48.0f) / 20.0f); }
} // namespace

//==============================================================================
// ParamSlider

TEST_F (WidgetTest, ParamSliderKeysStepByTheTravelAndJumpToEndsAndDefault)
{
    ui::ParamSlider swing (state, pid::swing), volume (state, pid::volume);
    const auto shift = juce::ModifierKeys::shiftModifier;
    const struct { ui::ParamSlider& s; double start; juce::KeyPress k; double expected; } table[] = {
        { swing, 0, key (juce::KeyPress::rightKey), 1 },
        { swing, 0, key (juce::KeyPress::upKey), 1 },
        { swing, 0, key (juce::KeyPress::rightKey, shift), 0 },   // 0.1 is rounded away by the interval
        { swing, 50, key (juce::KeyPress::leftKey), 49 },
        { swing, 50, key (juce::KeyPress::downKey), 49 },
        { swing, 50, key (juce::KeyPress::pageUpKey), 60 },
        { swing, 50, key (juce::KeyPress::pageDownKey), 40 },
        { swing, 95, key (juce::KeyPress::pageUpKey), 100 },      // clamped at the end
        { swing, 50, key (juce::KeyPress::homeKey), 0 },
        { swing, 50, key (juce::KeyPress::endKey), 100 },
        { swing, 50, key (juce::KeyPress::backspaceKey), 0 },     // its default
        { swing, 50, key (juce::KeyPress::deleteKey), 0 },
        { volume, -3, key (juce::KeyPress::upKey), -2.7 },        // 0.01 of 30 dB
        { volume, -3, key (juce::KeyPress::upKey, shift), -3 },   // 0.03 dB, rounded away by the 0.1 interval
        { volume, 0, key (juce::KeyPress::deleteKey), -3 },
    };
    for (const auto& t : table)
    {
        SCOPED_TRACE (testing::Message() << t.s.getTitle() << " from " << t.start << ", " << t.k.getTextDescription());
        t.s.setValue (t.start, juce::sendNotificationSync);
        EXPECT_TRUE (t.s.keyPressed (t.k));
        EXPECT_NEAR (t.s.getValue(), t.expected, 1e-4);
        EXPECT_NEAR (plain (&t.s == &swing ? pid::swing : pid::volume), t.expected, 1e-4) << "the parameter follows at once";
    }
    EXPECT_FALSE (swing.keyPressed (key ('a')));
}

TEST_F (WidgetTest, ParamSliderArrowOnASkewedRangeMovesByTheTravelNotTheFrequencies)
{
    ui::ParamSlider tone (state, pid::tone);
    const auto range = state.getParameter (pid::tone)->getNormalisableRange();
    tone.setValue (1000.0, juce::sendNotificationSync);
    tone.keyPressed (key (juce::KeyPress::upKey));
    const double expected = range.snapToLegalValue (range.convertFrom0to1 (range.convertTo0to1 (1000.0f) + 0.01f));
    EXPECT_NEAR (tone.getValue(), expected, 1.0);
    EXPECT_LT (tone.getValue(), 1000.0 + 0.01 * 19800.0 - 50.0);
}

TEST_F (WidgetTest, ParamSliderReturnOpensItsTextBox)
{
    ui::ParamSlider swing (state, pid::swing);
    show (swing, { 0, 0, 72, 104 });
    EXPECT_TRUE (swing.keyPressed (key (juce::KeyPress::returnKey)));
    juce::Label* box = nullptr;
    for (auto* c : swing.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (c))
            box = l;
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE (box->isBeingEdited());
}

TEST_F (WidgetTest, ParamSliderNamesItsParameterAndResetsOnDoubleOrAltClick)
{
    ui::ParamSlider feedback (state, pid::delayFeedback);
    show (feedback, { 0, 0, 72, 104 });
    EXPECT_EQ (feedback.getTitle(), "Delay feedback");
    EXPECT_EQ (feedback.getTooltip(), "Delay feedback  " + dot + "  drag, scroll or type a value  " + dot + "  double-click resets");
    EXPECT_TRUE (feedback.getRotaryParameters().stopAtEnd);
    EXPECT_FLOAT_EQ (feedback.getRotaryParameters().startAngleRadians, 1.25f * juce::MathConstants<float>::pi);
    EXPECT_FLOAT_EQ (feedback.getRotaryParameters().endAngleRadians, 2.75f * juce::MathConstants<float>::pi);

    feedback.setValue (80, juce::sendNotificationSync);
    Mouse::doubleClick (feedback, { 36, 40 });
    EXPECT_EQ (feedback.getValue(), 35);
    EXPECT_FLOAT_EQ (plain (pid::delayFeedback), 35);

    feedback.setValue (80, juce::sendNotificationSync);
    Mouse::click (feedback, { 36, 40 }, juce::ModifierKeys::altModifier);
    EXPECT_EQ (feedback.getValue(), 35);

    // A drag of 220 pixels crosses the whole range; upward turns it up.
    feedback.setValue (0, juce::sendNotificationSync);
    Mouse::drag (feedback, { 36, 150 }, { 36, 150 - 110 });
    EXPECT_NEAR (feedback.getValue(), 45, 1);
}

//==============================================================================
// Knob

TEST_F (WidgetTest, KnobCaptionsItsSliderAndTintsItsArc)
{
    ui::Knob feedback (state, pid::delayFeedback, "Feedback", colour::drift, false);
    show (feedback, { 0, 0, 100, 104 });
    EXPECT_EQ (feedback.slider.getBounds(), (juce::Rectangle<int> { 0, 16, 100, 88 }));
    EXPECT_EQ (theme::tintOf (feedback.slider, colour::accent), colour::drift);
    EXPECT_FALSE ((bool) feedback.slider.getProperties()["bipolar"]);

    const auto image = snapshot (parent, "widget-knob");
    // The knob's arc from the start to 35 of 90: probe a fifth of the way along the travel.
    const auto k = theme::knobGeometry (theme::sliderLayoutFor ({ 0, 0, 100, 88 }).sliderBounds.translated (0, 16).toFloat());
    const float angle = 1.25f * juce::MathConstants<float>::pi + 0.2f * 1.5f * juce::MathConstants<float>::pi;
    const int px = (int) std::floor (k.cx + k.arcRadius * std::sin (angle)), py = (int) std::floor (k.cy - k.arcRadius * std::cos (angle));
    const auto c = image.getPixelAt (px, py);
    EXPECT_LT (colourDistance (c, colour::drift), 40) << c.toDisplayString (true);
    // Past the value: the bare track.
    const float past = 1.25f * juce::MathConstants<float>::pi + 0.7f * 1.5f * juce::MathConstants<float>::pi;
    EXPECT_TRUE (pixelNear (image, (int) std::floor (k.cx + k.arcRadius * std::sin (past)),
                            (int) std::floor (k.cy - k.arcRadius * std::cos (past)), colour::groove));
    // The engraved caption in the strip above.
    EXPECT_GT (countNear (image, { 0, 0, 100, 15 }, colour::textFaint.brighter (0.25f), 20), 5);
}

TEST_F (WidgetTest, DimmedKnobFadesButStillSetsItsParameter)
{
    ui::Knob mix (state, pid::delayMix, "Mix", colour::drift, false);
    show (mix, { 0, 0, 100, 104 });
    mix.setDimmed (true);
    EXPECT_TRUE ((bool) mix.slider.getProperties()["dim"]);
    EXPECT_TRUE (mix.slider.isEnabled());
    EXPECT_EQ (mix.slider.findColour (juce::Slider::textBoxTextColourId), colour::textFaint);
    mix.setDimmed (true);   // no change the second time
    EXPECT_EQ (mix.slider.findColour (juce::Slider::textBoxTextColourId), colour::textFaint);

    const auto image = snapshot (parent, "widget-knob-dimmed");
    EXPECT_EQ (countNear (image, { 0, 16, 100, 66 }, colour::drift, 40), 0);

    // Still turns, and automation still reaches it.
    EXPECT_TRUE (mix.slider.keyPressed (key (juce::KeyPress::upKey)));
    EXPECT_FLOAT_EQ (plain (pid::delayMix), 31);
    processor.setParam (pid::delayMix, 70);
    EXPECT_EQ (mix.slider.getValue(), 70);

    mix.setDimmed (false);
    EXPECT_EQ (mix.slider.findColour (juce::Slider::textBoxTextColourId), colour::text);
    EXPECT_FALSE ((bool) mix.slider.getProperties()["dim"]);
}

//==============================================================================
// Selector

TEST_F (WidgetTest, SelectorLaysItsButtonsOutInARowOrAColumn)
{
    ui::Selector row (state, pid::style, { "A", "B", "C", "D" });
    row.horizontal = true;
    row.setBounds (0, 0, 248, 30);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (row.getButton (i)->getBounds(), (juce::Rectangle<int> { 1 + 62 * i, 0, 60, 30 })) << i;

    ui::Selector column (state, pid::style, { "CHOPPED", "RHYTHMIC", "STUTTER", "SPARSE", "GLITCH" });
    column.setBounds (0, 0, 90, 124);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (column.getButton (i)->getBounds(), (juce::Rectangle<int> { 0, 1 + 24 * i, 90, 22 })) << i;   // 4 pixels left at the bottom

    ui::Selector none (state, pid::style, {});
    none.setBounds (0, 0, 90, 124);
    EXPECT_EQ (none.getNumButtons(), 0);
}

TEST_F (WidgetTest, SelectorLightsTheChoiceThatTheParameterHolds)
{
    ui::Selector slicing (state, pid::sliceMode, { "AUTO", "GRID" });
    slicing.horizontal = true;
    show (slicing, { 0, 0, 160, 28 });
    EXPECT_EQ (slicing.getButton (0)->getTitle(), "Slicing: AUTO");
    EXPECT_EQ (slicing.getSelected(), 0);
    EXPECT_TRUE (slicing.getButton (0)->getToggleState());
    EXPECT_FALSE (slicing.getButton (1)->getToggleState());

    GestureCounter gestures;
    processor.addListener (&gestures);

    // A click sets the parameter as one gesture; the button lights when the value comes back.
    slicing.getButton (1)->onClick();
    EXPECT_FLOAT_EQ (plain (pid::sliceMode), 1);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (slicing.getSelected(), 1);
    EXPECT_TRUE (slicing.getButton (1)->getToggleState());
    EXPECT_FALSE (slicing.getButton (0)->getToggleState());

    // The choice already selected: nothing happens.
    slicing.getButton (1)->onClick();
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.changes, 1);

    // From the host.
    processor.setParam (pid::sliceMode, 0);
    EXPECT_TRUE (slicing.getButton (0)->getToggleState());
    EXPECT_FALSE (slicing.getButton (1)->getToggleState());
    processor.removeListener (&gestures);

    const auto image = snapshot (parent, "widget-selector");
    EXPECT_TRUE (pixelNear (image, 6, 14, over (colour::accent.withAlpha (0.2f), colour::plateHi)));   // AUTO lit
    EXPECT_TRUE (pixelNear (image, 80 + 6, 14, colour::plateHi));                                     // GRID not
}

//==============================================================================
// LedMeter

TEST (LedMeterScale, PeaksMapFromMinus48ToPlus3Decibels)
{
    const struct { float peak; float p; } table[] = {
        { 0.0f, 0.0f }, { -0.5f, 0.0f }, { std::numeric_limits<float>::quiet_NaN(), 0.0f },
        { 1e-9f, 0.0f },                                      // below -60 dB, held there
        { std::pow (10.0f, -48.0f / 20.0f), 0.0f },
        { 1.0f, 48.0f / 51.0f },
        { std::pow (10.0f, -6.0f / 20.0f), 42.0f / 51.0f },
        { std::pow (10.0f, 3.0f / 20.0f), 1.0f },
        { 10.0f, 1.0f },
    };
    for (const auto& t : table)
        EXPECT_NEAR (ui::meterProportion (t.peak), t.p, 1e-5f) << t.peak;
}

TEST (LedMeterScale, SegmentsLightFromTheBottomInTheirColours)
{
    const auto litCount = [] (float peak)
    {
        const float p = ui::meterProportion (peak);
        int n = 0;
        for (int i = 1; i <= ui::meterSegments; ++i)
            n += ui::meterSegmentLit (p, i) ? 1 : 0;
        return n;
    };
    EXPECT_EQ (litCount (0.0f), 0);
    EXPECT_EQ (litCount (std::pow (10.0f, -48.0f / 20.0f)), 0);
    EXPECT_EQ (litCount (1.0f), 13);                               // 0 dB: 0.941 reaches segment 13 (0.893), not 14 (0.964)
    EXPECT_EQ (litCount (std::pow (10.0f, 2.0f / 20.0f)), 14);     // 2 dB lights all
    EXPECT_EQ (ui::meterSegmentColour (1), colour::wave);
    EXPECT_EQ (ui::meterSegmentColour (10), colour::wave);
    EXPECT_EQ (ui::meterSegmentColour (11), colour::amber);
    EXPECT_EQ (ui::meterSegmentColour (13), colour::amber);
    EXPECT_EQ (ui::meterSegmentColour (14), colour::clip);
}

TEST (LedMeterScale, SegmentsOfAFourteenByNinetyTwoMeter)
{
    const juce::Rectangle<float> b { 0, 0, 14, 92 };
    const float s = 86.0f / 14.0f;
    for (int i = 1; i <= 14; ++i)
    {
        const auto r = ui::meterSegment (b, i);
        EXPECT_FLOAT_EQ (r.getX(), 3);
        EXPECT_FLOAT_EQ (r.getWidth(), 8);
        EXPECT_NEAR (r.getHeight(), s - 2, 1e-4);
        EXPECT_NEAR (r.getY(), 89 - (float) i * s + 1, 1e-4);
    }
    EXPECT_NEAR (ui::meterSegment (b, 14).getY(), 4, 1e-4);   // the top one 4 pixels below the top edge
    EXPECT_EQ (ui::meterSegment ({ 0, 0, 4, 10 }, 1).getWidth(), 0.0f);
    EXPECT_EQ (ui::meterSegment ({ 0, 0, 4, 10 }, 1).getHeight(), 0.0f);
}

TEST (LedMeterLevel, MovesOnlyWhenTheShownPositionChangesByMoreThanFourThousandths)
{
    ui::LedMeter meter;
    EXPECT_EQ (meter.getShownLevel(), 0.0f);
    meter.setLevel (levelFor (0.5f));
    EXPECT_NEAR (meter.getShownLevel(), 0.5f, 1e-5f);
    meter.setLevel (levelFor (0.503f));
    EXPECT_NEAR (meter.getShownLevel(), 0.5f, 1e-5f);
    meter.setLevel (levelFor (0.497f));
    EXPECT_NEAR (meter.getShownLevel(), 0.5f, 1e-5f);
    meter.setLevel (levelFor (0.505f));
    EXPECT_NEAR (meter.getShownLevel(), 0.505f, 1e-5f);
    meter.setLevel (0.0f);
    EXPECT_EQ (meter.getShownLevel(), 0.0f);
}

TEST (LedMeterLevel, PaintsLitAndUnlitSegmentsOnItsLcd)
{
    ui::LedMeter meter;
    meter.setBounds (0, 0, 14, 92);
    meter.setLevel (1.0f);   // segments 1 to 13
    const auto image = snapshot (meter, "widget-meter-0dB");

    const auto segmentCentre = [] (int i) { return ui::meterSegment ({ 0, 0, 14, 92 }, i).getCentre().toInt(); };
    const auto lcdAt = [] (int y)
    {
        return juce::ColourGradient::vertical (colour::lcdLine.darker (0.35f), 0.0f, colour::lcd, 92.0f)
            .getColourAtPosition (((float) y + 0.5f) / 92.0f);
    };
    const auto c1 = segmentCentre (1), c10 = segmentCentre (10), c11 = segmentCentre (11), c13 = segmentCentre (13), c14 = segmentCentre (14);
    EXPECT_TRUE (pixelNear (image, c1.x, c1.y, colour::wave));
    EXPECT_TRUE (pixelNear (image, c10.x, c10.y, colour::wave));
    EXPECT_TRUE (pixelNear (image, c11.x, c11.y, colour::amber));
    EXPECT_TRUE (pixelNear (image, c13.x, c13.y, colour::amber));
    EXPECT_TRUE (pixelNear (image, c14.x, c14.y, over (colour::clip.withAlpha (0.12f), lcdAt (c14.y)), 4));

    meter.setLevel (0.0f);
    const auto dark = snapshot (meter, "widget-meter-silent");
    EXPECT_TRUE (pixelNear (dark, c1.x, c1.y, over (colour::wave.withAlpha (0.12f), lcdAt (c1.y)), 4));
    EXPECT_TRUE (pixelNear (dark, 7, 1, lcdAt (1), 4));   // between the top segment and the edge
}
} // namespace obt::test

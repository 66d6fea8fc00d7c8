// The look and feel: its layout rules as plain functions, and what it draws for sliders, buttons,
// toggles and the other standard widgets, checked by pixel probes on PNG snapshots.

#include "UiTestSupport.h"

#include "Editor.h"
#include "LookAndFeel.h"

namespace obt::test
{
namespace theme = obt::theme;
namespace colour = obt::theme::colour;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;

/** Components under a parent that carries the look and feel, as the editor's children do. */
struct LookAndFeelTest : ::testing::Test
{
    LookAndFeelTest() { parent.setLookAndFeel (&lnf); }
    ~LookAndFeelTest() override
    {
        parent.deleteAllChildren();
        parent.setLookAndFeel (nullptr);
    }

    template <typename C, typename... Args>
    C& add (juce::Rectangle<int> bounds, Args&&... args)
    {
        auto* c = new C (std::forward<Args> (args)...);
        parent.addAndMakeVisible (c);
        c->setBounds (bounds);
        return *c;
    }

    theme::LookAndFeel lnf;
    Backdrop parent;
};

juce::Slider& rotary (juce::Slider& s, double value)
{
    s.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    s.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 80, 20);
    s.setRange (0.0, 1.0);
    s.setValue (value, juce::dontSendNotification);
    s.setRotaryParameters (1.25f * pi, 2.75f * pi, true);
    return s;
}

juce::Label* textBoxOf (juce::Slider& s)
{
    for (auto* c : s.getChildren())
        if (auto* l = dynamic_cast<juce::Label*> (c))
            return l;
    return nullptr;
}
} // namespace

//==============================================================================

TEST (LookAndFeelLayout, SliderPutsItsTextBoxInTheBottomStrip)
{
    const struct { juce::Rectangle<int> bounds, box, knob; } table[] = {
        { { 0, 0, 72, 104 }, { 0, 84, 72, 20 }, { 0, 0, 72, 82 } },
        { { 0, 0, 100, 88 }, { 5, 68, 90, 20 }, { 0, 0, 100, 66 } },
        { { 10, 20, 120, 60 }, { 25, 60, 90, 20 }, { 10, 20, 120, 38 } },
        { { 0, 0, 40, 21 }, { 0, 1, 40, 20 }, { 0, 0, 40, 0 } },        // a strip of 1 above the box, taken by the gap
        { { 0, 0, 40, 10 }, { 0, -5, 40, 20 }, { 0, 0, 40, 0 } },       // lower than the box: it overhangs
    };
    for (const auto& t : table)
    {
        SCOPED_TRACE (t.bounds.toString());
        const auto layout = theme::sliderLayoutFor (t.bounds);
        EXPECT_EQ (layout.textBoxBounds, t.box);
        EXPECT_EQ (layout.sliderBounds, t.knob);
    }
}

TEST (LookAndFeelLayout, TooltipWrapsAt296AndStaysBesideTheMouseInsideTheParent)
{
    const juce::Rectangle<int> parent { 0, 0, 1160, 790 };
    const struct { float textWidth; juce::Point<int> mouse; juce::Rectangle<int> bounds; } table[] = {
        { 100, { 200, 100 }, { 218, 118, 124, 29 } },
        { 700, { 200, 100 }, { 218, 118, 320, 63 } },                 // three lines, 296 + 24 wide
        { 296, { 200, 100 }, { 218, 118, 320, 29 } },                 // exactly one line
        { 100, { 900, 100 }, { 900 - 100 - 36, 118, 124, 29 } },      // right of the centre: its right edge 12 left of the mouse
        { 100, { 200, 780 }, { 218, 790 - 29, 124, 29 } },            // moved up into the parent
        { 100, { 50, 100 }, { 68, 118, 124, 29 } },
    };
    for (const auto& t : table)
    {
        SCOPED_TRACE (t.textWidth);
        EXPECT_EQ (theme::tooltipBoundsFor (t.textWidth, t.mouse, parent), t.bounds);
    }
    // A parent smaller than the tooltip cuts it to its own size.
    EXPECT_EQ (theme::tooltipBoundsFor (700, { 10, 10 }, { 0, 0, 200, 40 }), (juce::Rectangle<int> { 0, 0, 200, 40 }));
}

TEST (LookAndFeelLayout, ToggleCaptionGrowsWithHeightUpToTenAndAHalf)
{
    EXPECT_FLOAT_EQ (theme::toggleCaptionSize (22), 0.42f * 21.0f);
    EXPECT_FLOAT_EQ (theme::toggleCaptionSize (26), 10.5f);
    EXPECT_FLOAT_EQ (theme::toggleCaptionSize (40), 10.5f);
}

TEST (LookAndFeelLayout, TintPropertyGivesAColourOrTheFallback)
{
    juce::Component c;
    EXPECT_EQ (theme::tintOf (c, colour::accent), colour::accent);
    c.getProperties().set ("tint", (juce::int64) 0xffffa0d2u);
    EXPECT_EQ (theme::tintOf (c, colour::accent).getARGB(), 0xffffa0d2u);
    c.getProperties().set ("tint", (juce::int64) 0x12ff5fe0bdll);   // only the low 32 bits count
    EXPECT_EQ (theme::tintOf (c, colour::accent), colour::wave);
}

//==============================================================================

TEST_F (LookAndFeelTest, SetsTheColourSchemeAndInterAsTheDefaultSans)
{
    EXPECT_EQ (lnf.findColour (juce::ResizableWindow::backgroundColourId), colour::bg);
    EXPECT_EQ (lnf.findColour (juce::Slider::textBoxOutlineColourId), juce::Colours::transparentBlack);
    EXPECT_EQ (lnf.findColour (juce::PopupMenu::highlightedBackgroundColourId), colour::plateHi.brighter (0.15f));
    EXPECT_EQ (lnf.findColour (juce::TextEditor::highlightColourId), colour::accent.withAlpha (0.4f));
    EXPECT_EQ (lnf.findColour (juce::AlertWindow::outlineColourId), colour::groove);
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (12.0f)), theme::typeface (theme::Face::interRegular));
    EXPECT_EQ (lnf.getComboBoxFont (add<juce::ComboBox> ({})).getTypefacePtr(), theme::typeface (theme::Face::interMedium));
    EXPECT_EQ (lnf.getPopupMenuFont().getTypefacePtr(), theme::typeface (theme::Face::interRegular));
    auto& b = add<juce::TextButton> ({});
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (b, 20).getHeight(), 9.2f);
    EXPECT_FLOAT_EQ (lnf.getTextButtonFont (b, 40).getHeight(), 12.5f);
}

TEST_F (LookAndFeelTest, RotarySliderDrawsItsArcInTheTintAndFadesWhenDimmed)
{
    // Three sliders at full value, 72 x 104: the knob fills (0, 0, 72, 82).
    auto& plain = rotary (add<juce::Slider> ({ 0, 0, 72, 104 }), 1.0);
    auto& tinted = rotary (add<juce::Slider> ({ 80, 0, 72, 104 }), 1.0);
    auto& dimmed = rotary (add<juce::Slider> ({ 160, 0, 72, 104 }), 1.0);
    tinted.getProperties().set ("tint", (juce::int64) colour::voiceHot.getARGB());
    dimmed.getProperties().set ("tint", (juce::int64) colour::voiceHot.getARGB());
    dimmed.getProperties().set ("dim", true);
    parent.setBounds (0, 0, 240, 104);

    const auto image = snapshot (parent, "laf-rotary");
    const auto k = theme::knobGeometry ({ 0, 0, 72, 82 });
    // Nine o'clock on the arc circle, where the arc's gradient is near its tint end.
    const juce::Point<int> p { (int) std::floor (k.cx - k.arcRadius), (int) std::floor (k.cy) };
    const auto gradient = [&] (juce::Colour c)
    {
        return juce::ColourGradient (c, k.cx - k.radius, k.cy + k.radius, c.brighter (0.35f), k.cx + k.radius, k.cy - k.radius, false)
            .getColourAtPosition (((float) p.x + 0.5f - (k.cx - k.radius) - ((float) p.y + 0.5f - (k.cy + k.radius))) / (4.0f * k.radius));
    };
    EXPECT_TRUE (pixelNear (image, p.x, p.y, gradient (colour::accent), 4));
    EXPECT_TRUE (pixelNear (image, 80 + p.x, p.y, gradient (colour::voiceHot), 4));
    EXPECT_TRUE (pixelNear (image, 160 + p.x, p.y,
                            over (gradient (colour::textFaint).withAlpha (0.35f), over (colour::textFaint.withAlpha (0.077f), colour::groove)), 4));
    juce::ignoreUnused (plain, tinted, dimmed);
}

TEST_F (LookAndFeelTest, SliderTextBoxIsABareReadOutThatFollowsTheSlidersTextColour)
{
    auto& s = rotary (add<juce::Slider> ({ 0, 0, 72, 104 }), 0.5);
    auto* box = textBoxOf (s);
    ASSERT_NE (box, nullptr);
    EXPECT_TRUE ((bool) box->getProperties()["lcd"]);
    EXPECT_EQ (box->getTooltip(), "Click to type a value");
    EXPECT_EQ (box->getFont().getTypefaceName(), "Space Grotesk");
    EXPECT_EQ (box->getFont().getTypefaceStyle(), "Medium");
    EXPECT_FLOAT_EQ (box->getFont().getHeight(), 13.0f);
    EXPECT_EQ (box->getBounds(), (juce::Rectangle<int> { 0, 84, 72, 20 }));
    EXPECT_EQ (box->findColour (juce::Label::textColourId), colour::text);

    s.setColour (juce::Slider::textBoxTextColourId, colour::textFaint);
    box = textBoxOf (s);
    ASSERT_NE (box, nullptr);
    EXPECT_EQ (box->findColour (juce::Label::textColourId), colour::textFaint);
}

TEST_F (LookAndFeelTest, TheReadOutKeepsItsTooltipWheneverTheSliderRemakesIt)
{
    // JUCE 7 hands the slider's own tooltip to each text box it makes: after a look-and-feel change and
    // after a change of the slider's colours.
    auto& s = rotary (add<juce::Slider> ({ 0, 0, 72, 104 }), 0.5);
    s.setTooltip ("Swing: drag, scroll or type a value");

    theme::LookAndFeel other;
    const std::function<void()> remakes[] = {
        [&] { s.sendLookAndFeelChange(); },
        [&] { parent.setLookAndFeel (&other); },
        [&] { parent.setLookAndFeel (&lnf); },
        [&] { s.setColour (juce::Slider::textBoxTextColourId, colour::textFaint); },
    };
    for (const auto& remake : remakes)
    {
        textBoxOf (s)->getProperties().set ("old", true);
        remake();
        auto* box = textBoxOf (s);
        ASSERT_NE (box, nullptr);
        EXPECT_FALSE (box->getProperties().contains ("old")); // a new text box each time
        EXPECT_EQ (box->getTooltip(), "Click to type a value");
        EXPECT_EQ (s.getTooltip(), "Swing: drag, scroll or type a value");
    }
}

TEST (LookAndFeelWindow, EveryKnobsReadOutSaysItCanBeTypedWhileTheKnobKeepsItsOwnTooltip)
{
    Processor processor;
    Editor editor { processor };
    std::vector<juce::Slider*> knobs;
    for (auto* k : { &editor.sensitivityKnob, &editor.amountKnob, &editor.swingKnob, &editor.pitchKnob, &editor.toneKnob,
                     &editor.tempoKnob, &editor.feedbackKnob, &editor.delayMixKnob, &editor.sizeKnob,
                     &editor.reverbMixKnob, &editor.volumeKnob })
        knobs.push_back (&k->slider);
    for (auto* k : { &editor.stepGateKnob, &editor.stepVolumeKnob, &editor.stepPitchKnob })
        knobs.push_back (&k->slider);

    const auto check = [&] (const char* when)
    {
        SCOPED_TRACE (when);
        for (auto* knob : knobs)
        {
            auto* box = textBoxOf (*knob);
            ASSERT_NE (box, nullptr) << knob->getTitle();
            EXPECT_EQ (box->getTooltip(), "Click to type a value") << knob->getTitle();
            EXPECT_TRUE (knob->getTooltip().startsWith (knob->getTitle())) << knob->getTooltip();
        }
    };
    check ("built");
    editor.sendLookAndFeelChange();
    check ("after a look-and-feel change");
    editor.tempoKnob.setDimmed (true);
    editor.stepGateKnob.setDimmed (true);
    check ("dimmed");
}

TEST_F (LookAndFeelTest, ToggleShowsALitLedAndTintWhenOn)
{
    auto& on = add<juce::ToggleButton> ({ 0, 0, 120, 26 }, "Ping-pong");
    add<juce::ToggleButton> ({ 0, 30, 120, 26 }, "Ping-pong");
    auto& small = add<juce::ToggleButton> ({ 130, 0, 90, 22 }, "Delay");
    on.setToggleState (true, juce::dontSendNotification);
    small.setToggleState (true, juce::dontSendNotification);
    on.getProperties().set ("tint", (juce::int64) colour::drift.getARGB());
    parent.setBounds (0, 0, 230, 60);

    const auto image = snapshot (parent, "laf-toggles");
    // The LED sits at (rf.x + 13, the middle): (13.5, 13) in a button 26 high.
    EXPECT_TRUE (pixelNear (image, 13, 12, colour::drift));
    EXPECT_TRUE (pixelNear (image, 13, 30 + 12, over (colour::textFaint.withAlpha (0.45f), colour::plateHi)));
    // Away from LED and text: the pill's fill, tinted when on.
    EXPECT_TRUE (pixelNear (image, 110, 13, over (colour::drift.withAlpha (0.16f), colour::plateHi)));
    EXPECT_TRUE (pixelNear (image, 110, 30 + 13, colour::plateHi));
    // The outline at the top: tint at alpha 0.7 when on, groove when off.
    // (The fills cover half of that top row, the outline all of it.)
    const auto halfFill = [] (juce::Colour fill) { return over (fill.withAlpha (0.5f), colour::bg); };
    EXPECT_TRUE (pixelNear (image, 60, 0, over (colour::drift.withAlpha (0.7f), halfFill (over (colour::drift.withAlpha (0.16f), colour::plateHi))), 6));
    EXPECT_TRUE (pixelNear (image, 60, 30, colour::groove, 6));
    // Without a tint the accent lights it.
    EXPECT_TRUE (pixelNear (image, 130 + 13, 10, colour::accent));
    // The caption is set in upper case: lit text appears right of the LED.
    EXPECT_GT (countNear (image, { 24, 0, 90, 26 }, colour::text, 30), 5);
    EXPECT_EQ (countNear (image, { 24, 30, 90, 26 }, colour::text, 30), 0);
}

TEST_F (LookAndFeelTest, ButtonsAreFilledByStateAndPrimaryOnesByTheirTint)
{
    add<juce::TextButton> ({ 0, 0, 100, 28 }, "UNDO");
    auto& on = add<juce::TextButton> ({ 0, 32, 100, 28 }, "AUTO");
    auto& primary = add<juce::TextButton> ({ 110, 0, 100, 28 }, "GENERATE");
    auto& primaryOff = add<juce::TextButton> ({ 110, 32, 100, 28 }, "GENERATE");
    auto& disabled = add<juce::TextButton> ({ 0, 64, 100, 28 }, "UNDO");
    on.setToggleState (true, juce::dontSendNotification);
    for (auto* b : { &primary, &primaryOff })
    {
        b->getProperties().set ("primary", true);
        b->getProperties().set ("tint", (juce::int64) colour::amber.getARGB());
    }
    primaryOff.setEnabled (false);
    disabled.setEnabled (false);
    parent.setBounds (0, 0, 220, 96);

    const auto image = snapshot (parent, "laf-buttons");
    EXPECT_TRUE (pixelNear (image, 6, 14, colour::plateHi));
    EXPECT_TRUE (pixelNear (image, 6, 32 + 14, over (colour::accent.withAlpha (0.2f), colour::plateHi)));
    EXPECT_TRUE (pixelNear (image, 50, 0, colour::groove, 6));
    // (The fills cover half of the top row, the outline all of it.)
    EXPECT_TRUE (pixelNear (image, 50, 32, over (colour::accent.withAlpha (0.75f), over (over (colour::accent.withAlpha (0.2f), colour::plateHi).withAlpha (0.5f), colour::bg)), 6));

    // The primary fill runs from the tint brightened by 0.08 to it darkened by 0.3; the backgrounds do not
    // change with the enabled state.
    const float t = (14.5f - 0.5f) / 27.0f;
    const auto mid = juce::ColourGradient::vertical (colour::amber.brighter (0.08f), 0.5f, colour::amber.darker (0.3f), 27.5f).getColourAtPosition (t);
    EXPECT_TRUE (pixelNear (image, 112, 14, mid, 4));
    EXPECT_TRUE (pixelNear (image, 112, 32 + 14, mid, 4));

    // Text: textDim on a plain button, white when on, textFaint and nothing brighter when disabled.
    EXPECT_GT (countNear (image, { 0, 0, 100, 28 }, colour::textDim, 12), 5);
    EXPECT_GT (countNear (image, { 0, 32, 100, 28 }, juce::Colours::white, 12), 5);
    EXPECT_GT (countNear (image, { 0, 64, 100, 28 }, colour::textFaint, 12), 5);
    EXPECT_EQ (countNear (image, { 0, 64, 100, 28 }, colour::textDim, 20), 0);
    EXPECT_GT (countNear (image, { 110, 0, 100, 28 }, juce::Colours::white, 12), 5);
    EXPECT_EQ (countNear (image, { 110, 32, 100, 28 }, juce::Colours::white, 12), 0);   // white at alpha 0.75 only
}

TEST_F (LookAndFeelTest, OtherWidgetsKeepThePalette)
{
    auto& combo = add<juce::ComboBox> ({ 0, 0, 120, 28 });
    combo.addItem ("Soul Ahs", 1);
    combo.setSelectedId (1, juce::dontSendNotification);
    auto& editor = add<juce::TextEditor> ({ 0, 34, 120, 24 });
    editor.setText ("42");
    parent.setBounds (0, 0, 130, 60);
    const auto widgets = snapshot (parent, "laf-combo-editor");
    EXPECT_TRUE (pixelNear (widgets, 4, 14, colour::plateHi));
    EXPECT_TRUE (pixelNear (widgets, 120 - 14, 14, colour::textDim, 20));   // the arrow, 14 in from the right
    EXPECT_TRUE (pixelNear (widgets, 60, 0, colour::groove, 6));
    EXPECT_TRUE (pixelNear (widgets, 110, 34 + 12, colour::plateHi));
    EXPECT_TRUE (pixelNear (widgets, 60, 34, colour::groove, 6));

    // Each piece into its own area, as the framework clips a component's painting to it.
    const auto in = [] (juce::Graphics& g, juce::Rectangle<int> area, const std::function<void()>& draw)
    {
        juce::Graphics::ScopedSaveState saved (g);
        g.setOrigin (area.getPosition());
        g.reduceClipRegion (area.withZeroOrigin());
        draw();
    };
    juce::ScrollBar bar (true);
    const auto drawn = render (360, 80, [&] (juce::Graphics& g)
    {
        in (g, { 0, 0, 160, 29 }, [&] { lnf.drawTooltip (g, "Delay feedback", 160, 29); });
        in (g, { 170, 0, 60, 40 }, [&] { lnf.drawPopupMenuBackground (g, 60, 40); });
        in (g, { 240, 0, 16, 16 }, [&] { lnf.drawCornerResizer (g, 16, 16, false, false); });
        in (g, { 270, 0, 12, 80 }, [&] { lnf.drawScrollbar (g, bar, 0, 0, 12, 80, true, 10, 30, false, false); });
    }, colour::bg);
    savePng (drawn, "laf-tooltip-menu-resizer-scrollbar");
    EXPECT_TRUE (pixelNear (drawn, 5, 14, colour::plateHi));
    EXPECT_GT (countNear (drawn, { 10, 5, 140, 19 }, colour::text, 20), 5);
    EXPECT_TRUE (pixelNear (drawn, 170 + 30, 20, colour::plate));
    EXPECT_TRUE (pixelNear (drawn, 170 + 30, 0, colour::plateHi.brighter (0.1f)));
    EXPECT_TRUE (pixelNear (drawn, 240 + 13, 13, colour::textFaint, 60));   // shortest diagonal
    EXPECT_TRUE (pixelNear (drawn, 270 + 6, 20, colour::plateHi.brighter (0.1f)));  // the thumb
    EXPECT_TRUE (pixelNear (drawn, 270 + 6, 60, colour::bg, 0));                    // no track
}
} // namespace obt::test

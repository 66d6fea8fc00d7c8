// The window's look and feel: the framework's colour IDs mapped to the palette, and the drawing of knobs,
// buttons, toggles, combo boxes, menus, text editors, tooltips, the corner resizer and scroll bars.

#include "LookAndFeel.h"

#include <cmath>

namespace obt::theme
{
namespace
{
// The component's local bounds as floats, passed through halfPixelIn; button and toggle bodies and
// their focus rings are drawn on this rectangle.
juce::Rectangle<float> boundsHalfIn (const juce::Component& c)
{
    return halfPixelIn (c.getLocalBounds().toFloat());
}

// An absent property counts as false, so a widget takes a variant such as "primary" or "lcd" only
// by setting it.
bool flag (const juce::Component& c, const juce::Identifier& name)
{
    return (bool) c.getProperties().getWithDefault (name, false);
}

// hasKeyboardFocus (true) also counts focus held by a child. Callers draw the ring last so it lies
// over the body.
void focusRingIfFocused (juce::Graphics& g, const juce::Component& c, juce::Rectangle<float> r, float radius)
{
    if (c.hasKeyboardFocus (true))
        drawFocusRing (g, r, radius);
}

/** The body of a plain button or a toggle: its fill, washed with the tint while on, and its outline in the
    tint (on) or the groove (off). */
void drawSwitchBody (juce::Graphics& g, juce::Rectangle<float> r, float radius, juce::Colour fill, juce::Colour tint,
                     bool on, float washAlpha, float outlineAlpha)
{
    g.setColour (fill);
    g.fillRoundedRectangle (r, radius);
    // The wash is a second fill over the first, so the tint blends with the base colour rather
    // than replacing it.
    if (on)
    {
        g.setColour (tint.withAlpha (washAlpha));
        g.fillRoundedRectangle (r, radius);
    }
    g.setColour (on ? tint.withAlpha (outlineAlpha) : colour::groove);
    g.drawRoundedRectangle (r, radius, 1.0f);
}

// getTooltipBounds measures with this font and drawTooltip draws with it, so the box is sized for
// the text it shows.
juce::Font tooltipFont() { return body (12.5f, false); }

// The text width, in pixels, at which tooltipBoundsFor starts another line.
constexpr int tooltipLineWidth = 296;
/** The read-out under a slider. JUCE 7 hands the slider's own tooltip to the text box each time it makes
    one, which would hide that the value can be typed here: the read-out keeps its own. Like the
    framework's slider label, it ignores the wheel and stays out of accessibility, where the slider
    itself speaks for the value. */
class ValueReadout final : public juce::Label
{
public:
    // Calls the base class directly, because the override below drops every later call, including
    // the one made with the slider's own tooltip.
    ValueReadout() { juce::Label::setTooltip (valueReadoutTooltip); }

    void setTooltip (const juce::String&) override {}
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override {}

    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override
    {
        return createIgnoredAccessibilityHandler (*this);
    }
};

} // namespace

juce::Colour tintOf (const juce::Component& c, juce::Colour fallback)
{
    // Indexing the property set yields a void var when "tint" was never set, which selects the
    // fallback.
    const auto& v = c.getProperties()["tint"];
    if (v.isVoid())
        return fallback;
    // The int64 cast and mask keep the low 32 bits: an ARGB value held as a negative 32-bit int
    // sign-extends in the cast, and the mask restores the same bits.
    return juce::Colour ((juce::uint32) ((juce::int64) v & 0xffffffff));
}

juce::Slider::SliderLayout sliderLayoutFor (juce::Rectangle<int> b) noexcept
{
    const int x = b.getX(), y = b.getY(), w = b.getWidth(), h = b.getHeight();
    // The text strip is 20 pixels high, or the whole height when less. For bounds (0, 0, 80, 100):
    // th = 20, boxW = 80, the box is {0, 80, 80, 20} and the knob {0, 0, 80, 78}.
    const int th = juce::jmin (h, 20);
    const int boxW = juce::jmin (w, 90);
    juce::Slider::SliderLayout layout;
    // The box stays 20 high, centred on the bottom th pixels and at most 90 wide. With h = 12 it
    // starts at y - 4 and overhangs that strip by 4 pixels above and below.
    layout.textBoxBounds = { x + (w - boxW) / 2, y + (h - th) + (th - 20) / 2, boxW, 20 };
    // The knob gets what lies above the strip less a gap of up to 2 pixels, so its height never
    // drops below 0.
    layout.sliderBounds = { x, y, w, (h - th) - juce::jmin (h - th, 2) };
    return layout;
}

juce::Rectangle<int> tooltipBoundsFor (float textWidth, juce::Point<int> mouse, juce::Rectangle<int> parent) noexcept
{
    // Width is the text width up to one line; lines are the text width over tooltipLineWidth,
    // rounded up. A 500-pixel text gives tw = 296, two lines, w = 320, h = 46; empty text still
    // gets one line, 24 x 29.
    const int tw = juce::jmin ((int) textWidth, tooltipLineWidth);
    const int lines = juce::jmax (1, (int) std::ceil (textWidth / (float) tooltipLineWidth));
    // Capping w and h at the parent's size keeps the jlimit ranges below non-empty.
    const int w = juce::jmin (tw + 24, parent.getWidth());
    const int h = juce::jmin (17 * lines + 12, parent.getHeight());
    // Past the parent's horizontal middle the box goes left of the pointer, its right edge 12
    // pixels short of it; otherwise it starts 18 pixels to the right. Both are then clamped inside
    // the parent.
    const int left = parent.getX() + parent.getWidth() / 2 < mouse.x ? mouse.x - tw - 36 : mouse.x + 18;
    const int top = mouse.y + 18;
    return { juce::jlimit (parent.getX(), parent.getRight() - w, left),
             juce::jlimit (parent.getY(), parent.getBottom() - h, top), w, h };
}

float toggleCaptionSize (int buttonHeight) noexcept
{
    // 0.42 of the height less one pixel, capped at 10.5: a 24-pixel toggle gets 9.66, a 30-pixel
    // one 10.5, a height of 0 gets 0.
    return juce::jmin (0.42f * juce::jmax (0.0f, (float) buttonHeight - 1.0f), 10.5f);
}

//==============================================================================

LookAndFeel::LookAndFeel()
{
    using namespace colour;
    const auto clear = juce::Colours::transparentBlack;

    setColour (juce::ResizableWindow::backgroundColourId, bg);
    setColour (juce::Label::textColourId, text);
    setColour (juce::Slider::textBoxTextColourId, text);
    setColour (juce::Slider::textBoxOutlineColourId, clear);
    setColour (juce::Slider::textBoxBackgroundColourId, clear);
    setColour (juce::Slider::textBoxHighlightColourId, focus.withAlpha (0.4f));
    setColour (juce::TextEditor::textColourId, text);
    setColour (juce::TextEditor::backgroundColourId, plateHi);
    setColour (juce::TextEditor::highlightColourId, accent.withAlpha (0.4f));
    setColour (juce::TextEditor::focusedOutlineColourId, accent);
    setColour (juce::CaretComponent::caretColourId, accent);
    setColour (juce::ComboBox::backgroundColourId, plateHi);
    setColour (juce::ComboBox::textColourId, text);
    setColour (juce::ComboBox::outlineColourId, groove);
    setColour (juce::ComboBox::arrowColourId, textDim);
    setColour (juce::PopupMenu::backgroundColourId, plate);
    setColour (juce::PopupMenu::textColourId, text);
    setColour (juce::PopupMenu::headerTextColourId, textFaint);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, plateHi.brighter (0.15f));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colours::white);
    setColour (juce::TextButton::textColourOffId, text);
    setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    setColour (juce::TooltipWindow::backgroundColourId, plateHi);
    setColour (juce::TooltipWindow::textColourId, text);
    setColour (juce::TooltipWindow::outlineColourId, groove);
    setColour (juce::ListBox::backgroundColourId, clear);
    setColour (juce::ScrollBar::thumbColourId, plateHi);
    setColour (juce::AlertWindow::backgroundColourId, plate);
    setColour (juce::AlertWindow::textColourId, text);
    setColour (juce::AlertWindow::outlineColourId, groove);

    setDefaultSansSerifTypeface (typeface (Face::interRegular));
}

LookAndFeel::~LookAndFeel() = default;

//==============================================================================
// Fonts

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // 0.46 of the height, capped at 12.5: 24 pixels gives 11.04, 28 or more gives 12.5.
    return uiBold (juce::jmin (12.5f, 0.46f * (float) buttonHeight));
}

juce::Font LookAndFeel::getComboBoxFont (juce::ComboBox&) { return body (13.5f, true); }

juce::Font LookAndFeel::getPopupMenuFont() { return body (13.5f, false); }

//==============================================================================
// Sliders and labels

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float proportion,
                                    float startAngle, float endAngle, juce::Slider& slider)
{
    const auto area = juce::Rectangle<int> (x, y, width, height).toFloat();
    // Tint, hover or drag state and the "dim" and "bipolar" flags all come from the slider, so
    // each knob picks its look through its own properties.
    drawKnob3D (g, area, proportion, startAngle, endAngle, tintOf (slider, colour::accent),
                slider.isMouseOverOrDragging (false), flag (slider, "dim"), flag (slider, "bipolar"));

    // The ring is a circle of radius s / 2 on the square of the shorter side, centred in the area.
    const float s = (float) juce::jmin (width, height);
    focusRingIfFocused (g, slider, juce::Rectangle<float> (s, s).withCentre (area.getCentre()), s / 2.0f);
}

juce::Label* LookAndFeel::createSliderTextBox (juce::Slider& slider)
{
    // The slider takes ownership of the returned label. Its colours are copied from the slider
    // here, so a later change to the slider's text box colours reaches only a newly made box.
    auto* label = new ValueReadout();
    label->setFont (display (13.0f, false));
    label->setJustificationType (juce::Justification::centred);
    label->setKeyboardType (juce::TextInputTarget::decimalKeyboard);
    label->setColour (juce::Label::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    label->setColour (juce::TextEditor::textColourId, slider.findColour (juce::Slider::textBoxTextColourId));
    label->setColour (juce::TextEditor::highlightColourId, slider.findColour (juce::Slider::textBoxHighlightColourId));
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::TextEditor::backgroundColourId, colour::plateHi);
    label->setColour (juce::TextEditor::outlineColourId, colour::accent);
    label->setColour (juce::TextEditor::focusedOutlineColourId, colour::accent);
    // Marks the label for drawLabel's own path below.
    label->getProperties().set ("lcd", true);
    return label;
}

juce::Slider::SliderLayout LookAndFeel::getSliderLayout (juce::Slider& slider)
{
    return sliderLayoutFor (slider.getLocalBounds());
}

void LookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    // Any other label, and the read-out while its editor is open, is drawn by the framework.
    if (! flag (label, "lcd") || label.isBeingEdited())
    {
        juce::LookAndFeel_V2::drawLabel (g, label);
        return;
    }
    g.setFont (getLabelFont (label));
    g.setColour (label.findColour (juce::Label::textColourId));
    // One line, inset 2 pixels at each side, squeezed to 90% of its width before it is shortened;
    // no background or outline.
    g.drawFittedText (label.getText(), label.getLocalBounds().reduced (2, 0), juce::Justification::centred, 1, 0.9f);
}

//==============================================================================
// Buttons

void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool highlighted, bool down)
{
    const auto rf = boundsHalfIn (button);
    const bool on = button.getToggleState();
    const auto tint = tintOf (button, colour::accent);
    // Corner radius is 0.3 of the height, at most 6: a 20-pixel button gets 6, a 14-pixel one 4.2.
    const float c = juce::jmin (6.0f, 0.3f * rf.getHeight());

    if (flag (button, "primary"))
    {
        // A tint gradient, brighter at the top and darker at the bottom; hover lifts the top,
        // pressing deepens the bottom.
        g.setGradientFill (juce::ColourGradient::vertical (tint.brighter (highlighted ? 0.2f : 0.08f), rf.getY(),
                                                           tint.darker (down ? 0.45f : 0.3f), rf.getBottom()));
        g.fillRoundedRectangle (rf, c);
        g.setColour (juce::Colours::white.withAlpha (0.18f));
        // A faint 1-pixel highlight along the top edge, inset by the corner radius at each end.
        g.drawLine (rf.getX() + c, rf.getY() + 0.8f, rf.getRight() - c, rf.getY() + 0.8f, 1.0f);
    }
    else
    {
        // Hover brightens and pressing darkens; both apply while the pointer holds the button
        // down.
        auto fill = colour::plateHi;
        if (highlighted)
            fill = fill.brighter (0.08f);
        if (down)
            fill = fill.darker (0.1f);
        drawSwitchBody (g, rf, c, fill, tint, on, 0.2f, 0.75f);
    }
    focusRingIfFocused (g, button, rf, c);
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const bool primary = flag (button, "primary");
    const bool enabled = button.isEnabled();
    juce::Colour c;
    // White on a primary or toggled-on button, dim otherwise; when disabled a primary button keeps
    // white at 75% and any other goes faint.
    if (enabled)
        c = (button.getToggleState() || primary) ? juce::Colours::white : colour::textDim;
    else
        c = primary ? juce::Colours::white.withAlpha (0.75f) : colour::textFaint;

    g.setFont (getTextButtonFont (button, button.getHeight()));
    g.setColour (c);
    g.drawFittedText (button.getButtonText(), button.getLocalBounds().reduced (6, 0), juce::Justification::centred, 1, 0.85f);
}

void LookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool)
{
    const auto rf = boundsHalfIn (button);
    const bool on = button.getToggleState();
    const auto tint = tintOf (button, colour::accent);
    // A corner radius of half the height makes the body a pill.
    const float pill = rf.getHeight() / 2.0f;

    drawSwitchBody (g, rf, pill, highlighted ? colour::plateHi.brighter (0.05f) : colour::plateHi, tint, on, 0.16f, 0.7f);

    // The LED sits 13 pixels in at mid-height, lit in the tint while on; the caption starts 24
    // pixels in to clear it.
    drawLed (g, { rf.getX() + 13.0f, rf.getCentreY() }, 3.5f, tint, on);

    g.setFont (caption (toggleCaptionSize (button.getHeight())));
    g.setColour (on ? colour::text : colour::textDim);
    g.drawFittedText (button.getButtonText().toUpperCase(), rf.withTrimmedLeft (24.0f).withTrimmedRight (6.0f).toNearestInt(),
                      juce::Justification::centredLeft, 1, 0.8f);

    focusRingIfFocused (g, button, rf, pill);
}

//==============================================================================
// Other widgets

void LookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    const auto r = halfPixelIn (juce::Rectangle<int> (width, height).toFloat());
    g.setColour (colour::plateHi);
    g.fillRoundedRectangle (r, 6.0f);
    g.setColour (colour::groove);
    g.drawRoundedRectangle (r, 6.0f, 1.0f);

    const float ax = r.getRight() - 14.0f, ay = r.getCentreY();
    juce::Path arrow;
    // A downward triangle 8 wide and 5 tall, centred 14 pixels from the right edge.
    arrow.addTriangle (ax - 4.0f, ay - 2.0f, ax + 4.0f, ay - 2.0f, ax, ay + 3.0f);
    g.setColour (colour::textDim);
    g.fillPath (arrow);

    focusRingIfFocused (g, box, boundsHalfIn (box), 6.0f);
}

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (findColour (juce::PopupMenu::backgroundColourId));
    g.setColour (colour::plateHi.brighter (0.1f));
    g.drawRect (0, 0, width, height, 1);
}

void LookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor&)
{
    g.setColour (colour::plateHi);
    g.fillRoundedRectangle (halfPixelIn (juce::Rectangle<int> (width, height).toFloat()), 4.0f);
}

void LookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Accent while the editor or a child of it has keyboard focus.
    g.setColour (editor.hasKeyboardFocus (true) ? colour::accent : colour::groove);
    g.drawRoundedRectangle (halfPixelIn (juce::Rectangle<int> (width, height).toFloat()), 4.0f, 1.0f);
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& text, juce::Point<int> mouse,
                                                    juce::Rectangle<int> parentArea)
{
    // The whole text is measured as one line; tooltipBoundsFor turns that width into wrapped
    // lines.
    return tooltipBoundsFor (stringBounds (tooltipFont(), text).getWidth(), mouse, parentArea);
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (colour::plateHi);
    g.fillRoundedRectangle (juce::Rectangle<int> (width, height).toFloat(), 6.0f);
    g.setColour (colour::groove.brighter (0.2f));
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 6.0f, 1.0f);
    g.setColour (colour::text);
    g.setFont (tooltipFont());
    // Inset 10 pixels at the sides and 5 at top and bottom, up to 4 lines; jmax keeps the area
    // non-negative in a tiny box.
    g.drawFittedText (text, { 10, 5, juce::jmax (0, width - 20), juce::jmax (0, height - 10) },
                      juce::Justification::centredLeft, 4);
}

void LookAndFeel::drawCornerResizer (juce::Graphics& g, int w, int h, bool isMouseOver, bool)
{
    g.setColour (isMouseOver ? colour::accent : colour::textFaint);
    // Three parallel diagonals from the bottom edge to the right edge, 4, 7 and 10 pixels from the
    // corner.
    for (const float d : { 4.0f, 7.0f, 10.0f })
        g.drawLine ((float) w - d, (float) h - 1.0f, (float) w - 1.0f, (float) h - d, 1.0f);
}

void LookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                 bool vertical, int thumbStart, int thumbSize, bool isMouseOver, bool)
{
    // Only the thumb is drawn, no track: inset 2 pixels each side across the bar and running its
    // full length along it; jmax stops a bar thinner than 4 pixels from getting a negative size.
    const auto thumb = vertical ? juce::Rectangle<int> (x + 2, thumbStart, juce::jmax (0, width - 4), thumbSize)
                                : juce::Rectangle<int> (thumbStart, y + 2, thumbSize, juce::jmax (0, height - 4));
    g.setColour (isMouseOver ? colour::textFaint : colour::plateHi.brighter (0.1f));
    g.fillRoundedRectangle (thumb.toFloat(), 2.5f);
}
} // namespace obt::theme

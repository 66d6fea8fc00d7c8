#pragma once

// The framework's standard widgets in the window's dark, tinted look. Widgets choose variants through
// component properties: "tint" (a 32-bit ARGB colour as an integer), "dim", "bipolar", "lcd" and "primary".

#include "Theme.h"

namespace obt::theme
{
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    juce::Font getPopupMenuFont() override;
    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    void drawLabel (juce::Graphics&, juce::Label&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;
    juce::Label* createSliderTextBox (juce::Slider&) override;
    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};

/** The tooltip of the value read-out under every slider: it stays, whatever tooltip the slider has. */
inline const juce::String valueReadoutTooltip { "Click to type a value" };

//==============================================================================
// The layout rules behind the look and feel, as plain functions

/** A component's "tint" property as a colour (its low 32 bits as ARGB), or the fallback when it is absent. */
juce::Colour tintOf (const juce::Component& c, juce::Colour fallback);

/** Where a slider of these bounds puts its knob and its text box. */
juce::Slider::SliderLayout sliderLayoutFor (juce::Rectangle<int> bounds) noexcept;

/** The bounds of a tooltip whose text measures textWidth pixels in the tooltip font. */
juce::Rectangle<int> tooltipBoundsFor (float textWidth, juce::Point<int> mouse, juce::Rectangle<int> parentArea) noexcept;

/** The caption size of a toggle button of this height. */
float toggleCaptionSize (int buttonHeight) noexcept;
} // namespace obt::theme

// The parameter widgets (knobs, choice buttons, the level meter) and the editor's stepper and step knobs.

#include "Widgets.h"

#include "ViewMenu.h"

#include <cmath>

namespace obt
{
namespace
{
// 225 to 495 degrees clockwise from twelve o'clock: 270 degrees of travel with the gap at the bottom.
constexpr float rotaryStart = 1.25f * juce::MathConstants<float>::pi;
constexpr float rotaryEnd = 2.75f * juce::MathConstants<float>::pi;
// Passed to setMouseDragSensitivity, so a drag of 220 pixels sweeps the whole range; 22 pixels
// moves a tenth of it.
constexpr int dragPixelsForRange = 220;

// Written as UTF-8 bytes so fromUTF8 builds the same text whatever the source encoding; it sits
// between the phrases of the tooltips.
juce::String separator() { return juce::String::fromUTF8 ("  \xc2\xb7  "); }

/** What both kinds of knob share: rotary travel, drag feel, typed values, no popup menu. */
void setUpRotary (juce::Slider& s)
{
    s.setTextBoxIsEditable (true);
    s.setMouseDragSensitivity (dragPixelsForRange);
    s.setPopupMenuEnabled (false);
    // The final true stops the knob at its ends, so dragging past the maximum does not wrap round
    // to the minimum.
    s.setRotaryParameters (rotaryStart, rotaryEnd, true);
}

void setTint (juce::Slider& s, juce::Colour tint, bool bipolar)
{
    // getARGB is unsigned 32-bit; widening to int64 keeps an opaque colour (alpha 0xFF) from
    // turning negative inside the var.
    s.getProperties().set ("tint", (juce::int64) tint.getARGB());
    s.getProperties().set ("bipolar", bipolar);
}

/** Dims a knob's slider (its "dim" property and value text); false when it already was as asked. */
bool applyDim (juce::Slider& s, bool dimmed)
{
    // A slider never dimmed has no "dim" property and counts as undimmed; returning false lets
    // callers skip a needless repaint.
    if ((bool) s.getProperties().getWithDefault ("dim", false) == dimmed)
        return false;
    s.getProperties().set ("dim", dimmed);
    s.setColour (juce::Slider::textBoxTextColourId, dimmed ? theme::colour::textFaint : theme::colour::text);
    return true;
}

juce::Rectangle<float> captionStrip (const juce::Component& c)
{
    // The caption strip is 15 pixels tall, or the whole height of a shorter component.
    return { 0.0f, 0.0f, (float) c.getWidth(), (float) juce::jmin (15, c.getHeight()) };
}

juce::Rectangle<int> belowCaption (const juce::Component& c)
{
    // The slider starts at 16, one pixel below the caption strip; for a height of 80 it gets 64
    // pixels, and for a height of 10 it gets none.
    return c.getLocalBounds().withTrimmedTop (juce::jmin (16, c.getHeight()));
}
} // namespace

namespace ui
{
//==============================================================================
// ParamSlider

ParamSlider::ParamSlider (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID)
    : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow),
      param (state.getParameter (parameterID)),
      attachment (state, parameterID, *this)
{
    setUpRotary (*this);
    // The parameter's default is normalised, but the slider works in plain values, so it is
    // converted first; the alt modifier makes an alt-click reset as well.
    setDoubleClickReturnValue (true, param->convertFrom0to1 (param->getDefaultValue()), juce::ModifierKeys::altModifier);
    setWantsKeyboardFocus (true);
    setScrollWheelEnabled (true);
    const auto name = param->getName (64);
    setTitle (name);
    setTooltip (name + separator() + "drag, scroll or type a value" + separator() + "double-click resets");
}

ParamSlider::~ParamSlider() = default;

void ParamSlider::stepProportion (double delta)
{
    // Steps are taken in proportion of travel, not in value, so they stay even along a skewed
    // range; 0.995 + 0.01 clamps to 1.0, the maximum.
    const double p = juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue()) + delta);
    // The synchronous notification lets the attachment pass the new value to the parameter before
    // this returns.
    setValue (proportionOfLengthToValue (p), juce::sendNotificationSync);
}

bool ParamSlider::keyPressed (const juce::KeyPress& key)
{
    // An arrow moves 1% of the travel, or 0.1% with shift, so 100 plain presses cross the whole
    // range.
    const double step = key.getModifiers().isShiftDown() ? 0.001 : 0.01;
    const int code = key.getKeyCode();

    if (code == juce::KeyPress::upKey || code == juce::KeyPress::rightKey)
        stepProportion (step);
    else if (code == juce::KeyPress::downKey || code == juce::KeyPress::leftKey)
        stepProportion (-step);
    else if (code == juce::KeyPress::pageUpKey)
        stepProportion (0.1);
    else if (code == juce::KeyPress::pageDownKey)
        stepProportion (-0.1);
    else if (code == juce::KeyPress::homeKey)
        setValue (getMinimum(), juce::sendNotificationSync);
    else if (code == juce::KeyPress::endKey)
        setValue (getMaximum(), juce::sendNotificationSync);
    else if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
        setValue (getDoubleClickReturnValue(), juce::sendNotificationSync);
    else if (code == juce::KeyPress::returnKey)
        showTextBox();
    else
        return juce::Slider::keyPressed (key);
    return true;
}

//==============================================================================
// Knob

Knob::Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::String& captionText,
            juce::Colour tint, bool bipolar)
    : slider (state, parameterID), caption (captionText)
{
    setTint (slider, tint, bipolar);
    addAndMakeVisible (slider);
}

Knob::~Knob() = default;

void Knob::resized() { slider.setBounds (belowCaption (*this)); }

void Knob::paint (juce::Graphics& g)
{
    theme::drawEngraved (g, caption, captionStrip (*this), juce::Justification::centred, 10.5f);
}

void Knob::setDimmed (bool dimmed)
{
    if (applyDim (slider, dimmed))
        slider.repaint();
}

//==============================================================================
// Selector

Selector::Selector (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, juce::StringArray labels)
    : param (state.getParameter (parameterID)),
      attachment (*param, [this] (float v) { valueChanged (v); }, nullptr)
{
    const auto name = param->getName (64);
    for (int i = 0; i < labels.size(); ++i)
    {
        // Each lambda captures its own i by value, so each button sends its own choice index as
        // the plain value.
        auto* b = buttons.add (new juce::TextButton (labels[i]));
        // A click does not toggle the button; the lit state follows the parameter only, through
        // valueChanged.
        b->setClickingTogglesState (false);
        b->setWantsKeyboardFocus (true);
        b->setTitle (name + ": " + labels[i]);
        b->onClick = [this, i] { attachment.setValueAsCompleteGesture ((float) i); };
        addAndMakeVisible (b);
    }
    // This calls valueChanged with the current value so the right button is lit from the start; it
    // must come after the buttons exist, because valueChanged walks them.
    attachment.sendInitialUpdate();
}

Selector::~Selector() = default;

void Selector::valueChanged (float value)
{
    // A value outside the button range lights no button.
    selected = juce::roundToInt (value);
    for (int i = 0; i < buttons.size(); ++i)
        buttons[i]->setToggleState (i == selected, juce::dontSendNotification);
}

void Selector::resized()
{
    // jmax guards against dividing by zero when there are no labels.
    const int n = juce::jmax (buttons.size(), 1);
    auto area = getLocalBounds();
    // Integer division leaves the remainder unused at the end: a width of 100 over 3 buttons gives
    // 33 each and one spare pixel.
    const int each = (horizontal ? area.getWidth() : area.getHeight()) / n;
    for (auto* b : buttons)
        b->setBounds (horizontal ? area.removeFromLeft (each).reduced (1, 0) : area.removeFromTop (each).reduced (0, 1));
}

//==============================================================================
// LedMeter

float meterProportion (float x) noexcept
{
    // 20 log10 gives dB, floored at -60, then shifted by 48, so -48 dB maps to 0 and +3 dB to 51;
    // silence gives -12 and clamps to 0. For example, 0.5 is about -6 dB, so 42 / 51 is about
    // 0.82.
    const float a = x > 0.0f ? juce::jmax (20.0f * std::log10 (x), -60.0f) + 48.0f : -12.0f;
    return juce::jlimit (0.0f, 1.0f, a / 51.0f);
}

juce::Rectangle<float> meterSegment (juce::Rectangle<float> b, int i) noexcept
{
    // The frame insets 3 pixels on each side, clamped so a tiny meter gets zero size rather than a
    // negative one.
    const float W = juce::jmax (b.getWidth() - 6.0f, 0.0f);
    const float H = juce::jmax (b.getHeight() - 6.0f, 0.0f);
    const float s = H / (float) meterSegments;
    const float bottom = b.getY() + 3.0f + H;
    // Segment i fills pitch s upward from the bottom, less 1 pixel at each end, leaving a 2-pixel
    // gap between neighbours; segment 1 ends 1 pixel above the inner bottom.
    return { b.getX() + 3.0f, bottom - (float) i * s + 1.0f, W, juce::jmax (0.0f, s - 2.0f) };
}

bool meterSegmentLit (float shownLevel, int i) noexcept
{
    // A segment lights once the level is halfway into its step: segment 14 needs 13.5 / 14, about
    // 0.964 or +1.2 dB, while 0 dB (about 0.941) lights segments 1 to 13.
    return shownLevel >= ((float) i - 0.5f) / (float) meterSegments;
}

juce::Colour meterSegmentColour (int i) noexcept
{
    if (i <= 10)
        return theme::colour::wave;
    return i <= 13 ? theme::colour::amber : theme::colour::clip;
}

LedMeter::LedMeter() = default;
LedMeter::~LedMeter() = default;

void LedMeter::setLevel (float linearPeak)
{
    const float p = meterProportion (linearPeak);
    // Movements of 0.4% of the height or less keep the old level and cause no repaint.
    if (std::abs (p - shownLevel) > 0.004f)
    {
        shownLevel = p;
        repaint();
    }
}

void LedMeter::paint (juce::Graphics& g)
{
    const auto b = getLocalBounds().toFloat();
    theme::drawLcd (g, b, 3.0f);
    for (int i = 1; i <= meterSegments; ++i)
    {
        const auto c = meterSegmentColour (i);
        // Unlit segments keep their colour at 12% alpha, so the whole column stays visible.
        g.setColour (meterSegmentLit (shownLevel, i) ? c : c.withAlpha (0.12f));
        g.fillRoundedRectangle (meterSegment (b, i), 1.0f);
    }
}
} // namespace ui

//==============================================================================
// Stepper

Stepper::Stepper (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::StringArray& choiceTexts)
    : param (state.getParameter (parameterID)),
      attachment (*param, [this] (float v) { valueChanged (v); }, nullptr),
      choices (choiceTexts)
{
    valueButton.setTooltip (param->getName (64) + ": click for the list, or use the arrows");
    prevButton.onClick = [this] { step (-1); };
    nextButton.onClick = [this] { step (+1); };
    valueButton.onClick = [this] { showList(); };
    addAndMakeVisible (prevButton);
    addAndMakeVisible (valueButton);
    addAndMakeVisible (nextButton);
    attachment.sendInitialUpdate();
}

Stepper::~Stepper() = default;

void Stepper::valueChanged (float value)
{
    index = juce::roundToInt (value);
    // A value outside the list shows an empty button rather than reading past the choices.
    valueButton.setButtonText (juce::isPositiveAndBelow (index, choices.size()) ? choices[index] : juce::String());
}

void Stepper::step (int delta)
{
    const int n = choices.size();
    if (n == 0)
        return;   // nothing to step through (and no modulo by zero)
    // The second modulo wraps negative sums: with 4 choices, index 0 and a delta of -1 give -1 % 4
    // = -1, then +4 and % 4 give 3.
    attachment.setValueAsCompleteGesture ((float) (((index + delta) % n + n) % n));
}

juce::PopupMenu Stepper::buildMenu() const
{
    juce::PopupMenu menu;
    for (int i = 0; i < choices.size(); ++i)
        menu.addItem (i + 1, choices[i], true, i == index);
    return menu;
}

void Stepper::applyMenuResult (int result)
{
    if (result > 0)
        attachment.setValueAsCompleteGesture ((float) (result - 1));
}

void Stepper::showList()
{
    // The menu result arrives later, possibly after this Stepper is gone; the SafePointer turns
    // into null then and the result is dropped.
    themedMenu (buildMenu(), *this).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&valueButton),
                                                   [safe = juce::Component::SafePointer<Stepper> (this)] (int result)
                                                   {
                                                       if (safe != nullptr)
                                                           safe->applyMenuResult (result);
                                                   });
}

void Stepper::resized()
{
    auto area = getLocalBounds();
    // Each arrow takes up to 26 pixels, capped by what is left, so a narrow stepper gives the
    // space to the previous button first.
    prevButton.setBounds (area.removeFromLeft (juce::jmin (area.getWidth(), 26)));
    nextButton.setBounds (area.removeFromRight (juce::jmin (area.getWidth(), 26)));
    valueButton.setBounds (area.reduced (3, 0));
}

//==============================================================================
// StepKnob

StepKnob::StepKnob (const juce::String& name, double minimum, double maximum, double interval, double defaultValue,
                    juce::Colour tint, std::function<juce::String (double)> textFromValue)
    : caption (name)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::TextBoxBelow, false, slider.getTextBoxWidth(), slider.getTextBoxHeight());
    slider.setRange (minimum, maximum, interval);
    // The default is loaded without notification so that building the knob triggers no value
    // handler.
    slider.setValue (defaultValue, juce::dontSendNotification);
    slider.setDoubleClickReturnValue (true, defaultValue, juce::ModifierKeys::altModifier);
    setUpRotary (slider);
    // The formatter is installed before updateText so the text box shows the default in its
    // formatted form.
    slider.textFromValueFunction = std::move (textFromValue);
    slider.updateText();
    // Knobs whose range goes below zero get the bipolar arc.
    setTint (slider, tint, minimum < 0.0);
    slider.setTitle (name);
    slider.setTooltip (name + " of the selected step" + separator() + "drag or scroll" + separator() + "double-click resets");
    slider.addListener (this);
    addAndMakeVisible (slider);
}

StepKnob::~StepKnob()
{
    slider.removeListener (this);
}

void StepKnob::paint (juce::Graphics& g)
{
    theme::drawEngraved (g, caption, captionStrip (*this), juce::Justification::centred, 10.5f);
}

void StepKnob::resized() { slider.setBounds (belowCaption (*this)); }

void StepKnob::setDimmed (bool dimmed)
{
    if (! applyDim (slider, dimmed))
        return;
    // Unlike Knob::setDimmed, this also disables the slider, so drags, the wheel and resets are
    // ignored.
    slider.setEnabled (! dimmed);
    slider.repaint();
}

void StepKnob::sliderDragStarted (juce::Slider*)
{
    // A reset inside the second press of a double-click starts a gesture within a gesture.
    if (gestureDepth++ == 0)
        gestureHasUndoStep = false;
}

void StepKnob::sliderDragEnded (juce::Slider*)
{
    // The clamp keeps the depth from going below zero when an end arrives without a matching
    // start.
    gestureDepth = juce::jmax (0, gestureDepth - 1);
}

bool StepKnob::takeUndoStep() noexcept
{
    if (gestureDepth == 0)
        return true;
    // The first change inside a gesture claims the undo step; later changes in the same gesture
    // return false.
    if (gestureHasUndoStep)
        return false;
    gestureHasUndoStep = true;
    return true;
}
} // namespace obt

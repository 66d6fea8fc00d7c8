#pragma once

// The window's small widgets. Bound to parameters (obt::ui): a rotary slider, a captioned knob, a row or
// column of choice buttons, and the output level meter. The editor's own (obt): the delay-time stepper
// and the step knob, which edits a field of the selected step and is bound to no parameter.

#include "Theme.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace obt::ui
{
/** A rotary slider attached to one float parameter, with keyboard stepping. (juce::Slider is already a
    juce::SettableTooltipClient in JUCE 7; naming that base again would make it ambiguous.) */
class ParamSlider : public juce::Slider
{
public:
    ParamSlider (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID);
    ~ParamSlider() override;

    bool keyPressed (const juce::KeyPress& key) override;

    /** Moves the value by delta of the knob's travel (the proportion follows a skewed range), clamped. */
    void stepProportion (double delta);

private:
    juce::RangedAudioParameter* param;
    juce::AudioProcessorValueTreeState::SliderAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParamSlider)
};

/** A ParamSlider under an engraved caption, with a tint, an optional bipolar arc and a dimmed state. */
class Knob : public juce::Component
{
public:
    Knob (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::String& caption,
          juce::Colour tint, bool bipolar);
    ~Knob() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Draws the knob faded; it stays enabled and still sets its parameter. */
    void setDimmed (bool dimmed);

    ParamSlider slider;

private:
    juce::String caption;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};

/** One text button per choice of a choice parameter; the button of the current choice is lit. */
class Selector : public juce::Component
{
public:
    Selector (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, juce::StringArray labels);
    ~Selector() override;

    void resized() override;

    /** The attachment's callback, with the parameter's plain value. */
    void valueChanged (float value);

    /** false: the buttons form a column; true: a row. */
    bool horizontal = false;

    int getSelected() const noexcept { return selected; }
    juce::TextButton* getButton (int index) const noexcept { return buttons[index]; }
    int getNumButtons() const noexcept { return buttons.size(); }

private:
    juce::RangedAudioParameter* param;
    juce::ParameterAttachment attachment;
    juce::OwnedArray<juce::TextButton> buttons;
    int selected = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Selector)
};

/** The output level meter: 14 segments from -48 dB to +3 dB. */
class LedMeter : public juce::Component
{
public:
    LedMeter();
    ~LedMeter() override;

    void paint (juce::Graphics& g) override;

    /** Shows a linear peak level; repaints only when the shown position moves by more than 0.004. */
    void setLevel (float linearPeak);

    float getShownLevel() const noexcept { return shownLevel; }

private:
    float shownLevel = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LedMeter)
};

/** The meter position (0 to 1) of a linear peak level. */
float meterProportion (float linearPeak) noexcept;

/** The rectangle of meter segment i (1 at the bottom to 14 at the top) in a meter of these bounds. */
juce::Rectangle<float> meterSegment (juce::Rectangle<float> bounds, int i) noexcept;

/** Whether segment i is lit at a shown level. */
bool meterSegmentLit (float shownLevel, int i) noexcept;

/** The colour of segment i. */
juce::Colour meterSegmentColour (int i) noexcept;

constexpr int meterSegments = 14;
} // namespace obt::ui

namespace obt
{
/** One value of a choice parameter between "<" and ">" buttons, with the whole list on a click. */
class Stepper : public juce::Component
{
public:
    Stepper (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID, const juce::StringArray& choices);
    ~Stepper() override;

    void resized() override;

    /** Sends the choice delta places on, wrapping both ways; nothing with an empty list. */
    void step (int delta);

    /** The list that a click on the value button shows: one item per choice, the current one ticked. */
    juce::PopupMenu buildMenu() const;

    /** Applies the list's result: item id i + 1 sends choice i; 0 (dismissed) sends nothing. */
    void applyMenuResult (int result);

    int getIndex() const noexcept { return index; }

private:
    void valueChanged (float value);
    void showList();

    juce::RangedAudioParameter* param;
    juce::ParameterAttachment attachment;
    juce::StringArray choices;

public:
    juce::TextButton prevButton { "<" };
    juce::TextButton nextButton { ">" };
    juce::TextButton valueButton;

private:
    int index = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Stepper)
};

/** A captioned rotary knob bound to no parameter: it edits one field of the selected pattern step. The
    editor assigns the slider's onValueChange and loads values into it without notification.

    One undo step per gesture: the framework reports a drag start and end not only around a mouse drag but
    also around a wheel turn, a typed value and a double-click or alt-click reset (and around both the
    second press of a double-click and the reset inside it). The knob follows these gestures, so the
    editor's value handler edits with `undoable = knob.takeUndoStep()` and pushes nothing at drag start:
    the first change of a gesture is the undo step, later changes of the same gesture are not, and a change
    outside any gesture (a key) is one of its own. A press that changes nothing leaves no undo step. */
class StepKnob : public juce::Component, private juce::Slider::Listener
{
public:
    StepKnob (const juce::String& name, double minimum, double maximum, double interval, double defaultValue,
              juce::Colour tint, std::function<juce::String (double)> textFromValue);
    ~StepKnob() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Faded and disabled: a dimmed step knob ignores drags, the wheel and resets. */
    void setDimmed (bool dimmed);

    /** Whether a drag, wheel turn, typed value or reset is under way. */
    bool inGesture() const noexcept { return gestureDepth > 0; }

    /** For the value handler: true when the change being reported should be an undo step of its own. */
    bool takeUndoStep() noexcept;

    juce::Slider slider;

private:
    void sliderValueChanged (juce::Slider*) override {}
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::String caption;
    int gestureDepth = 0;
    bool gestureHasUndoStep = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepKnob)
};
} // namespace obt

#pragma once

// The two strips of pads in the pattern plate: the slice bank (one pad per slice, click to select and hear
// it) and the step grid (the 16 steps of the shown slot; a left click paints the selected slice, the brush,
// into a step or clears it, a right click offers step operations).

#include "Processor.h"
#include "ViewMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace obt
{
//==============================================================================
// Slice bank geometry: 16 pads with gaps of 4 pixels filling the width, 2 pixels clear above and below.

/** Pad i of a bank w x h: ((w - 60) / 16 wide, at x = i * (width + 4), y 2, height h - 4). */
juce::Rectangle<float> sliceBankPad (int i, float w, float h);

/** The pad a click at x counts for; a click in the gap after a pad counts for that pad. */
int sliceBankIndexAt (float x, float w);

/** True while one of the processor's four display places plays this slice id louder than `above`. */
bool isSlicePlaying (const Processor& processor, int sliceId, float above);

//==============================================================================
// Step grid geometry: 16 pads with gaps of 5 pixels and a further 7 after every fourth, under a 14 pixel
// strip of step numbers.

/** Pad i of a grid w x h. */
juce::Rectangle<float> stepPad (int i, float w, float h);

/** The step whose pad, enlarged by 3 pixels left and right and 20 above and below, holds the point; -1 for none.
    Where two enlarged pads overlap, the lower step wins. */
int stepAt (juce::Point<float> position, float w, float h);

/** What a click with the brush makes of a step: the brush slice clears it, another slice is swapped for the
    brush keeping the step's feel, a rest becomes a plain hit of the brush. */
Step brushStep (const Step& step, int brushId);

/** The pitch as shown on a step: "+5", "-3", empty for 0. */
juce::String stepPitchText (int pitch);

/** How strongly a step's colour shows its volume. */
float stepAlpha (float volume);

enum StepMenuItem
{
    stepMenuRest = 1,
    stepMenuReverse = 2,
    stepMenuPitchZero = 3,
    stepMenuCopyNext = 4,
    stepMenuRepeatsBase = 10 // 11 .. 14: one to four repeats
};

/** The step menu for step i holding this step. */
juce::PopupMenu stepMenu (const Step& step, int i);

/** Applies a step-menu choice to step i of the pattern; false (pattern untouched) for anything not on the menu. */
bool applyStepMenu (Pattern& pattern, int i, int result);

//==============================================================================
class SliceBank final : public juce::Component,
                        public juce::SettableTooltipClient
{
public:
    explicit SliceBank (Processor& processor);
    ~SliceBank() override;

    int selectedId = -1;
    std::function<void (int)> onSelect;

    /** The snapshot the pads show; the editor refreshes it after every kit change. */
    std::shared_ptr<const Kit> kit;

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    Processor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SliceBank)
};

//==============================================================================
class StepGrid final : public juce::Component,
                       public juce::SettableTooltipClient
{
public:
    explicit StepGrid (Processor& processor);
    ~StepGrid() override;

    int slot = 0;
    int selectedStep = 0;
    int brushId = -1;
    std::function<void (int)> onStep;

    juce::Rectangle<float> pad (int i) const;

    /** Applies a step-menu choice to step `step` of pattern `slotIndex`, as one undo step. */
    void applyMenu (int result, int slotIndex, int step);

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

    /** The snapshot the pads show; the editor refreshes it when the kit or the slot changes. */
    std::shared_ptr<const Kit> kit;

    /** Where the step menu goes; empty shows a real popup. Tests take the menu here instead. */
    MenuPresenter menuPresenter;

private:
    Processor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StepGrid)
};
} // namespace obt

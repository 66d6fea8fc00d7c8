#pragma once

// The eight pattern slots A to H in the "Variations" section: which slot is selected (the slot parameter),
// which hold hits, which one the engine plays and whether a switch waits for the next pattern start. A left
// click selects a slot through the parameter; the right-click menu copies or clears a slot's pattern.

#include "Processor.h"
#include "ViewMenu.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace obt
{
/** Pad i (0 .. 7) of a block w x h: two rows of four, 8 pixel gaps, filling the block exactly. */
juce::Rectangle<float> slotPad (int i, float w, float h);

/** The slot whose pad holds the point, or -1 in a gap. */
int slotAt (juce::Point<float> position, float w, float h);

/** The light on a slot pad: the slot the engine plays, or the selected slot waiting for the next pattern start. */
enum class SlotLight
{
    none,
    playing,
    queued
};

SlotLight slotLight (int slot, int selected, int playing, bool running);

enum SlotMenuItem
{
    slotMenuClear = 1,
    slotMenuCopyBase = 10 // 10 + j: copy to slot j
};

/** The menu of slot i: a "Copy X to" submenu of the other seven slots, then "Clear X". */
juce::PopupMenu slotMenu (int i);

/** Applies a slot-menu choice for slot i to the patterns; false (patterns untouched) for anything not on the menu. */
bool applySlotMenu (std::array<Pattern, patternSlots>& patterns, int i, int result);

class SlotPads final : public juce::Component,
                       public juce::SettableTooltipClient
{
public:
    explicit SlotPads (Processor& processor);
    ~SlotPads() override;

    /** The snapshot the pads show; the editor refreshes it after every kit change. */
    std::shared_ptr<const Kit> kit;

    juce::Rectangle<float> pad (int i) const;

    /** Applies a slot-menu choice for slot i as one undo step. */
    void applyMenu (int result, int i);

    void mouseDown (const juce::MouseEvent& e) override;
    void paint (juce::Graphics& g) override;

    /** Where the slot menu goes; empty shows a real popup. Tests take the menu here instead. */
    MenuPresenter menuPresenter;

private:
    Processor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SlotPads)
};
} // namespace obt

/*
 * Lays out, draws and handles clicks on the pattern slot pads. Geometry, the light rule and the
 * slot menu are plain functions that paint and mouseDown call. paint reads the slot parameter, the
 * processor's playing slot and running flag, and fetches the kit snapshot itself when none has
 * been set. A left click writes the slot parameter; a right-click choice goes through applyMenu,
 * which validates it on a scratch array before making it one kit edit.
 */
#include "SlotPads.h"

#include "Theme.h"

#include <algorithm>

namespace obt
{
namespace
{
bool isSlot (int slot) { return slot >= 0 && slot < patternSlots; }
} // namespace

// Four columns with three 8-pixel gaps, two rows with one: for 300 x 100, pads are 69 x 46 and pad
// 5 sits at (77, 54).
juce::Rectangle<float> slotPad (int i, float w, float h)
{
    const float pw = (w - 24.0f) / 4.0f;
    const float ph = (h - 8.0f) / 2.0f;
    return { (float) (i % 4) * (pw + 8.0f), (float) (i / 4) * (ph + 8.0f), pw, ph };
}

int slotAt (juce::Point<float> position, float w, float h)
{
    for (int i = 0; i < patternSlots; ++i)
        if (slotPad (i, w, h).contains (position))
            return i;
    return -1;
}

SlotLight slotLight (int slot, int selected, int playing, bool running)
{
    // With the pattern stopped no pad is lit. With selected 2 and playing 0, pad 0 shows playing
    // and pad 2 queued; when they are equal only the playing light shows.
    if (! running)
        return SlotLight::none;
    if (slot == playing)
        return SlotLight::playing;
    if (slot == selected && playing != selected)
        return SlotLight::queued;
    return SlotLight::none;
}

juce::PopupMenu slotMenu (int i)
{
    juce::PopupMenu copies;
    for (int j = 0; j < patternSlots; ++j)
        if (j != i)
            copies.addItem (slotMenuCopyBase + j, slotLetter (j));

    juce::PopupMenu menu;
    menu.addSubMenu ("Copy " + slotLetter (i) + " to", copies);
    menu.addItem (slotMenuClear, "Clear " + slotLetter (i));
    return menu;
}

// The answer depends only on i and result, never on the patterns. A dismissed menu's 0 gives
// target -10 and false; result 13 on slot 1 copies slot 1 over slot 3.
bool applySlotMenu (std::array<Pattern, patternSlots>& patterns, int i, int result)
{
    if (! isSlot (i))
        return false;
    if (result == slotMenuClear)
    {
        patterns[(size_t) i] = Pattern {};
        return true;
    }
    const int target = result - slotMenuCopyBase;
    if (! isSlot (target) || target == i)
        return false;
    patterns[(size_t) target] = patterns[(size_t) i];
    return true;
}

//==============================================================================
SlotPads::SlotPads (Processor& p) : processor (p)
{
    setTooltip ("Variation slots A-H. Click to switch; while playing it switches at the next pattern start. "
                "Right-click to copy or clear. MIDI C1-G1 switch them too.");
}

SlotPads::~SlotPads() = default;

juce::Rectangle<float> SlotPads::pad (int i) const
{
    return slotPad (i, (float) getWidth(), (float) getHeight());
}

void SlotPads::paint (juce::Graphics& g)
{
    if (kit == nullptr)
        kit = processor.kit();

    // The float parameter truncates to an index; these three values are read once so every pad in
    // this paint agrees.
    const int sel = (int) processor.apvts.getRawParameterValue (pid::slot)->load();
    const int playing = processor.playingSlot.load();
    const bool running = processor.patternRunning.load();

    for (int i = 0; i < patternSlots; ++i)
    {
        const auto r = pad (i);
        const bool selected = i == sel;

        g.setGradientFill (selected
                               ? juce::ColourGradient::vertical (theme::colour::voiceHot, r.getY(), theme::colour::voice.darker (0.3f), r.getBottom())
                               : juce::ColourGradient::vertical (theme::colour::plateHi, r.getY(), theme::colour::plateLo, r.getBottom()));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (juce::Colours::black.withAlpha (0.5f));
        g.drawRoundedRectangle ({ r.getX() + 0.5f, r.getY() + 0.5f, std::max (0.0f, r.getWidth() - 1.0f), std::max (0.0f, r.getHeight() - 1.0f) },
                                6.0f, 1.0f);

        const bool hits = kit != nullptr && hasHit (kit->patterns[(size_t) i]);
        g.setColour (selected ? juce::Colour (0xff1d1418) : (hits ? theme::colour::text : theme::colour::textFaint));
        g.setFont (theme::display (22.0f, true));
        g.drawText (slotLetter (i), r, juce::Justification::centred, false);

        const auto light = slotLight (i, sel, playing, running);
        if (light != SlotLight::none)
            theme::drawLed (g, { r.getX() + r.getWidth() - 9.0f, r.getY() + 9.0f }, 4.0f,
                            light == SlotLight::playing ? theme::colour::voice : theme::colour::amber, true);
    }
}

void SlotPads::mouseDown (const juce::MouseEvent& e)
{
    const int i = slotAt (e.position, (float) getWidth(), (float) getHeight());
    if (i < 0)
        return;

    if (e.mods.isPopupMenu())
    {
        // The slot index is captured at click time, so the choice applies to the pad that was
        // clicked.
        presentMenu (menuPresenter, *this, slotMenu (i), menuPosition (e),
                     guardedChoice (*this, [i] (SlotPads& pads, int result) { pads.applyMenu (result, i); }));
        return;
    }

    processor.setParam (pid::slot, (float) i);
    repaint();
}

void SlotPads::applyMenu (int result, int i)
{
    // Only a choice that is on the menu becomes an undo step.
    std::array<Pattern, patternSlots> trial {};
    // A default array suffices for the check, since applySlotMenu's answer ignores the contents.
    if (! applySlotMenu (trial, i, result))
        return;
    processor.editKit ([result, i] (Kit& k) { applySlotMenu (k.patterns, i, result); }, true);
}
} // namespace obt

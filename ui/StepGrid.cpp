/*
 * Draws and handles the slice bank, a row of pads for the kit's slices, and the step grid, the
 * steps of one pattern slot. Geometry, the brush rule and the step menu are plain functions the
 * components call. A bank click stores the slice's id, requests an audition through an atomic and
 * reports it through onSelect; a grid click paints the brush into the step or opens the step menu,
 * and each change reaches the kit through the processor's edit calls. Both paint from a kit
 * snapshot and the processor's atomic playback values.
 */
#include "StepGrid.h"

#include "KitEdit.h"
#include "Theme.h"

#include <algorithm>

namespace obt
{
namespace
{
const juce::Colour darkText { 0xff15181b };

// A voice lights its slice's bank pad only above this level.
constexpr float hotLevel = 0.05f;

bool isSlot (int slot) { return slot >= 0 && slot < patternSlots; }
bool isStep (int step) { return step >= 0 && step < stepsPerPattern; }

} // namespace

//==============================================================================
juce::Rectangle<float> sliceBankPad (int i, float w, float h)
{
    // 16 pads with fifteen 4-pixel gaps fill the width, inset 2 pixels top and bottom: for w = 380
    // each pad is 20 wide and pad 3 starts at 72.
    const float pw = (w - 60.0f) / 16.0f;
    return { (float) i * (pw + 4.0f), 2.0f, pw, h - 4.0f };
}

int sliceBankIndexAt (float x, float w)
{
    const float pw = (w - 60.0f) / 16.0f;
    // Truncating x over the pad pitch counts a click in the gap after pad i as pad i: with w = 380
    // the pitch is 24 and x = 50 gives 2.
    return (int) (x / (pw + 4.0f));
}

bool isSlicePlaying (const Processor& processor, int sliceId, float above)
{
    for (size_t v = 0; v < processor.voiceSlice.size(); ++v)
        if (processor.voiceSlice[v].load() == sliceId && processor.voiceLevel[v].load() > above)
            return true;
    return false;
}

juce::Rectangle<float> stepPad (int i, float w, float h)
{
    // 16 pads with 5-pixel gaps, plus 7 more after every fourth, leave 96 pixels of gaps; the top
    // 14 pixels hold step numbers. For w = 496 pads are 25 wide and step 5 starts at 157.
    const float pw = (w - 96.0f) / 16.0f;
    return { (float) i * (pw + 5.0f) + (float) (i / 4) * 7.0f, 14.0f, pw, h - 14.0f };
}

int stepAt (juce::Point<float> position, float w, float h)
{
    for (int i = 0; i < stepsPerPattern; ++i)
        if (stepPad (i, w, h).expanded (3.0f, 20.0f).contains (position))
            return i;
    return -1;
}

Step brushStep (const Step& step, int brushId)
{
    // The same slice clears the step; a step with another slice keeps its other settings and takes
    // the brush; an empty step becomes a default step with only the slice set.
    if (step.slice == brushId)
        return Step {};
    if (step.slice >= 0)
    {
        auto swapped = step;
        swapped.slice = brushId;
        return swapped;
    }
    Step hit;
    hit.slice = brushId;
    return hit;
}

juce::String stepPitchText (int pitch)
{
    if (pitch == 0)
        return {};
    return pitch > 0 ? "+" + juce::String (pitch) : juce::String (pitch);
}

float stepAlpha (float volume)
{
    // Volume 0 draws at alpha 0.35 and 1 at 0.95, so a quiet step stays visible.
    return volume * 0.6f + 0.35f;
}

juce::PopupMenu stepMenu (const Step& step, int i)
{
    // All items but copying need a slice; the current repeat count is ticked, and copying is
    // offered on every step but the last.
    const bool hasSlice = step.slice >= 0;
    juce::PopupMenu repeats;
    for (int count = 1; count <= 4; ++count)
        repeats.addItem (stepMenuRepeatsBase + count, juce::String (count) + "x", hasSlice, step.repeats == count);

    juce::PopupMenu menu;
    menu.addItem (stepMenuRest, "Rest (clear this step)", hasSlice);
    menu.addItem (stepMenuReverse, "Reverse", hasSlice, step.reverse);
    menu.addSubMenu ("Repeat", repeats, hasSlice);
    menu.addItem (stepMenuPitchZero, "Pitch to 0", hasSlice && step.pitch != 0);
    menu.addItem (stepMenuCopyNext, "Copy to the next step", i < stepsPerPattern - 1);
    return menu;
}

bool applyStepMenu (Pattern& pattern, int i, int result)
{
    if (! isStep (i))
        return false;
    auto& step = pattern[(size_t) i];
    switch (result)
    {
        case stepMenuRest:      step = Step {}; return true;
        case stepMenuReverse:   step.reverse = ! step.reverse; return true;
        case stepMenuPitchZero: step.pitch = 0; return true;
        case stepMenuCopyNext:
            if (! isStep (i + 1))
                return false;
            pattern[(size_t) i + 1] = step;
            return true;
        default:
            break;
    }
    // Results stepMenuRepeatsBase + 1 to + 4 set 1 to 4 repeats; copying from the last step and a
    // dismissed menu's 0 return false.
    if (result > stepMenuRepeatsBase && result <= stepMenuRepeatsBase + 4)
    {
        step.repeats = result - stepMenuRepeatsBase;
        return true;
    }
    return false;
}

//==============================================================================
SliceBank::SliceBank (Processor& p) : processor (p)
{
    setTooltip ("Your slices. Click one to hear it and to paint it into the steps. MIDI keys from C3 play them too.");
}

SliceBank::~SliceBank() = default;

void SliceBank::paint (juce::Graphics& g)
{
    if (kit == nullptr)
        kit = processor.kit();

    const float w = (float) getWidth();
    const float h = (float) getHeight();
    g.setFont (theme::lcdFont (12.0f));

    for (int i = 0; i < maxSlices; ++i)
    {
        const auto r = sliceBankPad (i, w, h);
        // Pads past the kit's slices, or all of them with no kit, draw as empty screens with a
        // faint baseline.
        if (kit == nullptr || i >= (int) kit->slices.size())
        {
            g.setColour (theme::colour::lcd);
            g.fillRoundedRectangle (r, 4.0f);
            g.setColour (juce::Colours::black.withAlpha (0.6f));
            g.drawRoundedRectangle (r, 4.0f, 1.0f);
            g.setColour (juce::Colours::white.withAlpha (0.05f));
            g.drawLine (r.getX() + 3.0f, h - 1.5f, r.getRight() - 3.0f, h - 1.5f, 1.0f);
            continue;
        }

        const int id = kit->slices[(size_t) i].id;
        // A sounding slice's pad is brightened and washed in white; the selected one gets a
        // 2-pixel white rim.
        const bool hot = isSlicePlaying (processor, id, hotLevel);
        const auto c = theme::colour::slice (i);
        g.setGradientFill (juce::ColourGradient::vertical (c.brighter (hot ? 0.5f : 0.15f), r.getY(), c.darker (0.35f), r.getBottom()));
        g.fillRoundedRectangle (r, 4.0f);
        if (hot)
        {
            g.setColour (juce::Colours::white.withAlpha (0.35f));
            g.fillRoundedRectangle (r, 4.0f);
        }

        const juce::Rectangle<float> rim (r.getX() + 0.5f, 2.5f, std::max (0.0f, r.getWidth() - 1.0f), std::max (0.0f, h - 5.0f));
        if (id == selectedId)
        {
            g.setColour (juce::Colours::white);
            g.drawRoundedRectangle (rim, 4.0f, 2.0f);
        }
        else
        {
            g.setColour (juce::Colours::black.withAlpha (0.45f));
            g.drawRoundedRectangle (rim, 4.0f, 1.0f);
        }
        g.setColour (darkText);
        // The slice's position from 1, matching the step grid, not its id.
        g.drawText (juce::String (i + 1), r, juce::Justification::centred, false);
    }
}

void SliceBank::mouseDown (const juce::MouseEvent& e)
{
    // Fetched afresh so the clicked index maps onto the current slices; the id, not the index, is
    // stored and sent.
    kit = processor.kit();
    if (kit == nullptr)
        return;

    const int i = sliceBankIndexAt (e.position.x, (float) getWidth());
    if (i < 0 || i >= (int) kit->slices.size())
        return;

    selectedId = kit->slices[(size_t) i].id;
    processor.auditionRequest.exchange (selectedId);
    if (onSelect)
        onSelect (selectedId);
    repaint();
}

//==============================================================================
StepGrid::StepGrid (Processor& p) : processor (p)
{
    setTooltip ("Click a step to place the selected slice; click it again to clear it. Right-click for more.");
}

StepGrid::~StepGrid() = default;

juce::Rectangle<float> StepGrid::pad (int i) const
{
    return stepPad (i, (float) getWidth(), (float) getHeight());
}

void StepGrid::paint (juce::Graphics& g)
{
    if (kit == nullptr)
        kit = processor.kit();

    const float h = (float) getHeight();
    // The playhead shows only while the pattern runs and its playing slot is this grid's slot.
    const bool playingHere = processor.patternRunning.load() && processor.playingSlot.load() == slot;
    const int cur = processor.currentStep.load();
    // A slot outside A to H has no pattern to show; the pads stay empty rather than read past the kit.
    const bool showSteps = kit != nullptr && isSlot (slot);

    for (int i = 0; i < stepsPerPattern; ++i)
    {
        const auto r = pad (i);
        const float x = r.getX();
        const float pw = r.getWidth();

        g.setFont (theme::caption (9.0f));
        g.setColour (i % 4 == 0 ? theme::colour::textDim : theme::colour::textFaint);
        g.drawText (juce::String (i + 1), juce::Rectangle<float> (x, 0.0f, pw, 12.0f), juce::Justification::centred, false);

        g.setColour (theme::colour::lcd);
        g.fillRoundedRectangle (r, 4.0f);
        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.drawRoundedRectangle (r, 4.0f, 1.0f);

        if (! showSteps)
            continue;

        const auto& s = kit->patterns[(size_t) slot][(size_t) i];
        // indexOfId turns the step's slice id into a position, which picks colour and number; an
        // id missing from the kit draws as empty, like a rest.
        const int k = indexOfId (kit->slices, s.slice);
        if (s.slice < 0 || k < 0)
        {
            g.setColour (theme::colour::textFaint.withAlpha (0.4f));
            g.fillEllipse (juce::Rectangle<float> (4.0f, 4.0f).withCentre (r.getCentre()));
        }
        else
        {
            const float iw = std::max (0.0f, pw - 4.0f);
            const float ih = std::max (0.0f, h - 18.0f);
            const juce::Rectangle<float> inner (x + 2.0f, 16.0f, iw, ih);
            const float a = stepAlpha (s.volume);
            const auto c = theme::colour::slice (k);
            g.setGradientFill (juce::ColourGradient::vertical (c.withAlpha (a), inner.getY(), c.darker (0.5f).withAlpha (a), inner.getBottom()));
            g.fillRoundedRectangle (inner, 3.0f);

            g.setColour (darkText);
            g.setFont (theme::display (17.0f, true));
            g.drawText (juce::String (k + 1), juce::Rectangle<float> (x + 2.0f, 16.0f, iw, std::max (0.0f, ih * 0.55f)),
                        juce::Justification::centred, false);

            g.setFont (theme::lcdFont (10.5f));
            if (s.pitch != 0)
                g.drawText (stepPitchText (s.pitch), juce::Rectangle<float> (x + 2.0f, 16.0f + ih * 0.5f, iw, 14.0f),
                            juce::Justification::centred, false);
            if (s.reverse)
                theme::drawReverseMark (g, { x + 2.0f, 16.0f + ih * 0.5f + 13.0f, iw, 13.0f }, 10.5f);

            // Dots only for 2 or more repeats, one 4-pixel dot each, 6 pixels apart.
            if (s.repeats >= 2)
                for (int rep = 0; rep < s.repeats; ++rep)
                    g.fillEllipse (x + 6.0f + (float) rep * 6.0f, 20.0f, 4.0f, 4.0f);

            g.setColour (juce::Colours::white.withAlpha (0.85f));
            // The gate bar spans s.gate of the inner width less 4.
            g.fillRect (juce::Rectangle<float> (x + 4.0f, 16.0f + ih - 5.0f, std::max (0.0f, (iw - 4.0f) * s.gate), 3.0f));
        }

        if (playingHere && i == cur)
        {
            g.setColour (theme::colour::voice.withAlpha (0.35f));
            g.fillRoundedRectangle (r, 4.0f);
            g.setColour (theme::colour::voiceHot);
            g.drawRoundedRectangle ({ x - 1.5f, 12.5f, pw + 3.0f, h - 11.0f }, 5.0f, 2.0f);
        }
        if (i == selectedStep)
        {
            g.setColour (juce::Colours::white);
            g.drawRoundedRectangle ({ x - 0.5f, 13.5f, pw + 1.0f, h - 13.0f }, 4.5f, 1.4f);
        }
    }
}

void StepGrid::mouseDown (const juce::MouseEvent& e)
{
    // Refreshed so the step and brush are checked against the current kit. selectedStep and onStep
    // change on any hit, even with nothing edited.
    kit = processor.kit();
    if (kit == nullptr)
        return;

    const int i = stepAt (e.position, (float) getWidth(), (float) getHeight());
    if (i < 0)
        return;
    selectedStep = i;

    if (isSlot (slot))
    {
        const int slotIndex = slot;
        if (e.mods.isPopupMenu())
        {
            presentMenu (menuPresenter, *this, stepMenu (kit->patterns[(size_t) slotIndex][(size_t) i], i), menuPosition (e),
                         guardedChoice (*this, [slotIndex, i] (StepGrid& grid, int result) { grid.applyMenu (result, slotIndex, i); }));
        }
        else if (brushId >= 0 && findSlice (kit->slices, brushId) != nullptr)
        {
            const int brush = brushId;
            // Ids are numbered afresh by every slicing: on a kit put in force meanwhile (a restore) the
            // brush's id may name no slice, or another one, and the step is left alone.
            processor.tryEditKit (sliceEditOn (*kit,
                                            [slotIndex, i, brush] (Kit& k)
                                            {
                                                auto& step = k.patterns[(size_t) slotIndex][(size_t) i];
                                                step = brushStep (step, brush);
                                            }),
                               true);
        }
    }

    if (onStep)
        onStep (i);
    repaint();
}

void StepGrid::applyMenu (int result, int slotIndex, int step)
{
    // applyStepMenu checks the step but not the slot, so the slot is checked here before indexing
    // the kit.
    if (! isSlot (slotIndex))
        return;
    // Only a choice that is on the menu becomes an undo step.
    Pattern trial {};
    // An empty trial pattern suffices because applyStepMenu's answer ignores the contents.
    if (! applyStepMenu (trial, step, result))
        return;
    processor.editKit ([result, slotIndex, step] (Kit& k) { applyStepMenu (k.patterns[(size_t) slotIndex], step, result); }, true);
}
} // namespace obt

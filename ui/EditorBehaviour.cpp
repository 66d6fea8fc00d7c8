// What the open window does: it follows kit changes through the processor's callback, and parameters it did
// not change and the audio thread's mirrors through its 30 Hz timer; it shares the slice selection between
// the views, loads the selected step into the step editor, and runs the buttons' and knobs' handlers.

#include "Editor.h"

#include "Generator.h"

namespace obt
{
namespace
{
float rawValue (const Processor& p, const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); }

// The step title and the step editor, which a step-editor refresh repaints.
const juce::Rectangle<int> stepEditorR { bottomR.getX(), bottomR.getY(), 330, bottomR.getHeight() };

// The slot line, which changes with the transport as well as with the slot, and the style hint.
const juce::Rectangle<int> slotLineR { 24, 482, 200, 18 };
const juce::Rectangle<int> styleHintR { 232, 514, 640, 30 };
} // namespace

void Editor::showStatus (const juce::String& text)
{
    statusText = text;
    content.repaint();
}

//==============================================================================
void Editor::kitChanged()
{
    const auto kit = processor.kit();
    if (kit == nullptr)
        return;

    if (findSlice (kit->slices, selectedSlice) == nullptr)
        selectedSlice = kit->slices.empty() ? -1 : kit->slices.front().id;
    waveView.selectedId = selectedSlice;
    sliceBank.selectedId = selectedSlice;
    stepGrid.brushId = selectedSlice;
    waveView.repaint();
    sliceBank.repaint();

    juce::String name;
    if (kit->sample != nullptr)
        name = kit->sample->name + (kit->sample->builtinIndex < 0 ? "  (your file)" : "");
    soundButton.setButtonText (name);

    waveView.cacheKey = {};
    waveView.repaint();

    sliceBank.kit = processor.kit();
    sliceBank.repaint();
    stepGrid.kit = processor.kit();
    stepGrid.repaint();
    slotPads.kit = processor.kit();
    slotPads.repaint();

    updateStepEditor();
    undoButton.setEnabled (processor.canUndo());
}

void Editor::updateTransport()
{
    if (processor.hostPlaying.load())
    {
        playButton.setButtonText (processor.slotKeyHeld.load() ? "IN SYNC" : "NOTE C1-G1");
        playButton.setEnabled (false);
    }
    else
    {
        playButton.setEnabled (true);
        playButton.setButtonText (processor.playRequested.load() ? "STOP" : "PLAY");
    }
    tempoKnob.setDimmed (processor.hostBpm.load() > 0.0);
}

void Editor::timerCallback()
{
    const int s = (int) rawValue (processor, pid::slot);
    if (s != currentSlot)
    {
        currentSlot = s;
        stepGrid.slot = s;
        stepGrid.kit = processor.kit();
        stepGrid.repaint();
        updateStepEditor();
        content.repaint (patternR);
    }

    // The slot line also names the slot the engine plays, and the style hint follows the style selector:
    // neither lies under a control that the timer repaints anyway.
    const bool running = processor.patternRunning.load();
    const int playing = processor.playingSlot.load();
    if (running != shownRunning || playing != shownPlayingSlot)
    {
        shownRunning = running;
        shownPlayingSlot = playing;
        content.repaint (slotLineR);
    }
    const int style = (int) rawValue (processor, pid::style);
    if (style != shownStyle)
    {
        shownStyle = style;
        content.repaint (styleHintR);
    }

    const int mode = (int) rawValue (processor, pid::sliceMode);
    sensitivityKnob.setVisible (mode == 0);
    gridSelector.setVisible (mode != 0);

    const bool delayOn = rawValue (processor, pid::delayOn) > 0.5f;
    const bool reverbOn = rawValue (processor, pid::reverbOn) > 0.5f;
    feedbackKnob.setDimmed (! delayOn);
    delayMixKnob.setDimmed (! delayOn);
    sizeKnob.setDimmed (! reverbOn);
    reverbMixKnob.setDimmed (! reverbOn);
    delayTimeStepper.setAlpha (delayOn ? 1.0f : 0.45f);
    pingPongToggle.setAlpha (delayOn ? 1.0f : 0.45f);

    waveView.tick();
    sliceBank.repaint();
    stepGrid.repaint();
    slotPads.repaint();

    undoButton.setEnabled (processor.canUndo());
    updateTransport();
    meter.setLevel (processor.outputPeak.exchange (0.0f));
}

void Editor::selectSlice (int id)
{
    selectedSlice = id;
    waveView.selectedId = id;
    sliceBank.selectedId = id;
    stepGrid.brushId = id;
    waveView.repaint();
    sliceBank.repaint();
}

//==============================================================================
void Editor::updateStepEditor()
{
    const auto kit = processor.kit();
    if (kit == nullptr || currentSlot < 0)
        return;

    const auto& step = kit->patterns[(size_t) currentSlot][(size_t) stepGrid.selectedStep];
    stepGateKnob.slider.setValue ((double) step.gate * 100.0, juce::dontSendNotification);
    stepVolumeKnob.slider.setValue ((double) step.volume * 100.0, juce::dontSendNotification);
    stepPitchKnob.slider.setValue ((double) step.pitch, juce::dontSendNotification);

    const bool rest = step.slice < 0;
    for (auto* knob : { &stepGateKnob, &stepVolumeKnob, &stepPitchKnob })
        knob->setDimmed (rest);

    for (int i = 0; i < 4; ++i)
    {
        auto& b = repeatButtons[(size_t) i];
        b.setToggleState (! rest && step.repeats == i + 1, juce::dontSendNotification);
        b.setEnabled (! rest);
    }
    reverseButton.setToggleState (! rest && step.reverse, juce::dontSendNotification);
    reverseButton.setEnabled (! rest);
    restButton.setEnabled (! rest);

    content.repaint (stepEditorR);
}

void Editor::editStep (const std::function<void (Step&)>& fn, bool undoable)
{
    const int slot = currentSlot;
    const int index = stepGrid.selectedStep;
    const auto kit = processor.kit();
    if (kit == nullptr || slot < 0 || kit->patterns[(size_t) slot][(size_t) index].slice < 0)
        return;

    processor.editKit (
        [&] (Kit& k)
        {
            auto& step = k.patterns[(size_t) slot][(size_t) index];
            fn (step);
            step = cleanStep (step);
        },
        undoable);
}

//==============================================================================
// Handlers

void Editor::playClicked()
{
    // An atomic bool cannot be negated in place: swap in the negation of what is there, retrying if the
    // audio thread cleared it meanwhile, so that its clear is never lost.
    bool was = processor.playRequested.load();
    while (! processor.playRequested.compare_exchange_weak (was, ! was))
    {
    }
    updateTransport();
}

void Editor::sliceAgainClicked()
{
    processor.reslice();
    showStatus ("Sliced again.");
}

void Editor::generateClicked()
{
    if (currentSlot < 0)
        return;
    processor.generateSlot (currentSlot, (unsigned int) rng.nextInt (1 << 30) + 1u);
    const int style = (int) rawValue (processor, pid::style);
    showStatus ("New " + styleNames()[style].toLowerCase() + " pattern in " + slotLetter (currentSlot) + ".");
}

void Editor::varyClicked()
{
    if (currentSlot < 0)
        return;
    processor.varySlot (currentSlot, (unsigned int) rng.nextInt (1 << 30) + 1u);
    showStatus ("Variation in " + slotLetter (currentSlot) + ".");
}

void Editor::fillClicked()
{
    if (currentSlot < 0)
        return;
    processor.fillFrom (currentSlot, (unsigned int) rng.nextInt (1 << 30) + 1u);
    showStatus ("The other slots are now variations of " + slotLetter (currentSlot) + ".");
}

void Editor::undoClicked()
{
    if (processor.undo())
        showStatus ("Undone.");
}

// One undo step per gesture on a step knob (a drag, a wheel turn, a typed value, a reset): the knob says
// which change of the gesture is the first. The framework wraps wheel turns, typed values and resets in
// drag notifications too, so an undo push at the drag start would add a second, empty step for those.
void Editor::stepGateChanged()
{
    const float v = (float) stepGateKnob.slider.getValue() * 0.01f;
    editStep ([v] (Step& step) { step.gate = v; }, stepGateKnob.takeUndoStep());
}

void Editor::stepVolumeChanged()
{
    const float v = (float) stepVolumeKnob.slider.getValue() * 0.01f;
    editStep ([v] (Step& step) { step.volume = v; }, stepVolumeKnob.takeUndoStep());
}

void Editor::stepPitchChanged()
{
    const int n = juce::roundToInt (stepPitchKnob.slider.getValue());
    editStep ([n] (Step& step) { step.pitch = n; }, stepPitchKnob.takeUndoStep());
}

void Editor::repeatsClicked (int index)
{
    editStep ([index] (Step& step) { step.repeats = index + 1; }, true);
}

void Editor::reverseClicked()
{
    editStep ([] (Step& step) { step.reverse = ! step.reverse; }, true);
}

void Editor::restClicked()
{
    editStep ([] (Step& step) { step = Step {}; }, true);
}
} // namespace obt

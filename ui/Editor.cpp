// The window's construction, fixed layout and painting. Every control is a child of the content component,
// which paints the background, the header, the plates and every text that is not a control's own.

#include "Editor.h"

#include "Delay.h"
#include "Generator.h"
#include "BinaryData.h"

#include <tuple>
#include <utility>

namespace obt
{
namespace
{
// Shown when the processor holds no status text to restore.
const juce::String defaultStatus (
    "Press PLAY to hear it here. With your DAW: a MIDI clip with C1 (A) to G1 (H) plays the pattern.");

// Separator put between the pieces of slotLine() and stepTitle().
const juce::String dot (juce::String::fromUTF8 ("  \xc2\xb7  "));

// Rounds to a whole number, e.g. 37.6 gives "38 %"; used as the text of the step Gate and Volume
// knobs.
juce::String percentText (double v) { return juce::String (juce::roundToInt (v)) + " %"; }

// Only positive values get a sign added: 3.4 gives "+3 st", 0 gives "0 st", -5 gives "-5 st".
juce::String semitoneText (double v)
{
    const int n = juce::roundToInt (v);
    return (n > 0 ? "+" : "") + juce::String (n) + " st";
}

} // namespace

// Most controls are bound to a parameter of p.apvts by their constructor. The three step-editor
// knobs are built from plain numbers and a text function instead, and their changes reach the
// pattern through the stepXChanged callbacks set below.
Editor::Editor (Processor& p)
    : juce::AudioProcessorEditor (p),
      processor (p),
      waveView (p),
      sliceModeSelector (p.apvts, pid::sliceMode, { "AUTO", "GRID" }),
      gridSelector (p.apvts, pid::grid, { "4", "8", "12", "16" }),
      sensitivityKnob (p.apvts, pid::sensitivity, "Sensitivity", theme::colour::voice, false),
      slotPads (p),
      sliceBank (p),
      stepGrid (p),
      styleSelector (p.apvts, pid::style, { "CHOPPED", "RHYTHMIC", "STUTTER", "SPARSE", "GLITCH" }),
      amountKnob (p.apvts, pid::amount, "Subtle / Wild", theme::colour::voice, false),
      stepGateKnob ("Gate", 5.0, 100.0, 1.0, 100.0, theme::colour::voiceHot, percentText),
      stepVolumeKnob ("Volume", 0.0, 100.0, 1.0, 100.0, theme::colour::voiceHot, percentText),
      stepPitchKnob ("Pitch", -12.0, 12.0, 1.0, 0.0, theme::colour::voiceHot, semitoneText),
      rateSelector (p.apvts, pid::rate, { "1/8", "1/16", "1/32" }),
      keysSelector (p.apvts, pid::keys, { "TRIGGER", "GATE" }),
      swingKnob (p.apvts, pid::swing, "Swing", playTint, false),
      pitchKnob (p.apvts, pid::pitch, "Pitch", playTint, true),
      toneKnob (p.apvts, pid::tone, "Tone", playTint, false),
      tempoKnob (p.apvts, pid::bpm, "Tempo", theme::colour::amber, false),
      delayTimeStepper (p.apvts, pid::delayTime, delayNoteNames()),
      feedbackKnob (p.apvts, pid::delayFeedback, "Feedback", theme::colour::drift, false),
      delayMixKnob (p.apvts, pid::delayMix, "Mix", theme::colour::drift, false),
      sizeKnob (p.apvts, pid::reverbSize, "Size", theme::colour::vale, false),
      reverbMixKnob (p.apvts, pid::reverbMix, "Mix", theme::colour::vale, false),
      volumeKnob (p.apvts, pid::volume, "Volume", theme::colour::accent, false)
{
    // Both are reset in the destructor, so lookAndFeel is never left in use after the editor goes.
    setLookAndFeel (&lookAndFeel);
    tooltipWindow.setLookAndFeel (&lookAndFeel);

    // The editor owns the parsed logo; Content::paint passes it to drawHeader as a raw pointer.
    logo = juce::Drawable::createFromImageData (OBAssets::frwlogo_svg, (size_t) OBAssets::frwlogo_svgSize);
    // Content covers the whole editor (see resized), so everything painted here sits behind the
    // controls added to it.
    addAndMakeVisible (content);

    // Top bar
    soundButton.setTooltip ("The sound you slice: a built-in voice (synthesized) or your own file");
    soundButton.onClick = [this] { showSoundMenu(); };
    prevButton.setTooltip ("Previous built-in voice");
    nextButton.setTooltip ("Next built-in voice");
    prevButton.onClick = [this] { stepSound (-1); };
    nextButton.onClick = [this] { stepSound (+1); };
    loadButton.setTooltip ("Load your own WAV or AIFF (up to 30 seconds). You can also drop a file on the waveform.");
    loadButton.onClick = [this] { chooseFile(); };
    playButton.getProperties().set ("primary", true);
    playButton.setTooltip ("Plays the pattern here while your DAW is stopped. With the DAW playing, the pattern plays "
                           "while a MIDI note C1-G1 is held (variation A-H), e.g. a long note in a MIDI clip.");
    playButton.onClick = [this] { playClicked(); };
    for (auto* c : { &prevButton, &soundButton, &nextButton, &loadButton, &playButton })
        content.addAndMakeVisible (c);

    // Slicing
    waveView.onSelect = [this] (int id) { selectSlice (id); };
    waveView.onEdited = [this] { showStatus ("Slices edited. Undo with UNDO."); };
    sliceModeSelector.horizontal = true;
    gridSelector.horizontal = true;
    sliceAgainButton.setTooltip ("Slice the sound again with these settings (your edits to the slice edges are "
                                 "replaced; UNDO brings them back)");
    sliceAgainButton.onClick = [this] { sliceAgainClicked(); };
    for (auto* c : std::initializer_list<juce::Component*> { &waveView, &sliceModeSelector, &gridSelector,
                                                              &sensitivityKnob, &sliceAgainButton })
        content.addAndMakeVisible (c);

    // Pattern
    sliceBank.onSelect = [this] (int id) { selectSlice (id); };
    // The step index is ignored; the selection is read back from stepGrid.selectedStep, as
    // stepTitle() does.
    stepGrid.onStep = [this] (int) { updateStepEditor(); };
    generateButton.getProperties().set ("primary", true);
    generateButton.setTooltip ("A new pattern in this slot, in the chosen style");
    varyButton.setTooltip ("A variation of the pattern in this slot: Subtle changes a few steps, Wild rewrites much of it");
    fillButton.setTooltip ("Fill the other seven slots with variations of this one, from subtle to wild");
    undoButton.setTooltip ("Undo the last change to the slices or patterns");
    generateButton.onClick = [this] { generateClicked(); };
    varyButton.onClick = [this] { varyClicked(); };
    fillButton.onClick = [this] { fillClicked(); };
    undoButton.onClick = [this] { undoClicked(); };
    for (auto* c : std::initializer_list<juce::Component*> { &slotPads, &sliceBank, &stepGrid, &styleSelector, &amountKnob,
                                                              &generateButton, &varyButton, &fillButton, &undoButton })
        content.addAndMakeVisible (c);

    // Step editor
    stepGateKnob.slider.onValueChange = [this] { stepGateChanged(); };
    stepVolumeKnob.slider.onValueChange = [this] { stepVolumeChanged(); };
    stepPitchKnob.slider.onValueChange = [this] { stepPitchChanged(); };

    // Button i plays the slice i + 1 times; i is captured by value so each button passes its own
    // index 0 to 3.
    for (int i = 0; i < 4; ++i)
    {
        auto& b = repeatButtons[(size_t) i];
        b.setButtonText (juce::String (i + 1) + "x");
        b.setTooltip (i == 0 ? juce::String ("Play the step once")
                             : "Retrigger the slice " + juce::String (i + 1) + " times inside the step");
        b.onClick = [this, i] { repeatsClicked (i); };
        content.addAndMakeVisible (b);
    }
    reverseButton.setTooltip ("Play the slice of this step backwards");
    restButton.setTooltip ("Make this step a rest");
    reverseButton.onClick = [this] { reverseClicked(); };
    restButton.onClick = [this] { restClicked(); };
    for (auto* c : std::initializer_list<juce::Component*> { &stepGateKnob, &stepVolumeKnob, &stepPitchKnob,
                                                              &reverseButton, &restButton })
        content.addAndMakeVisible (c);

    // Play, effects and output
    rateSelector.horizontal = true;
    keysSelector.horizontal = true;
    patternToggle.setTooltip ("Play the pattern with your DAW. Off = only the MIDI keys play slices.");
    monoToggle.setTooltip ("Mono: a new hit cuts the one before and Gate is part of the space until the next hit "
                           "(classic chops). Off: slices ring out over each other and Gate is part of the slice.");
    delayToggle.setTooltip ("Tempo-synced delay (from FRW Driftvale)");
    pingPongToggle.setTooltip ("Repeats bounce between left and right");
    reverbToggle.setTooltip ("Hall reverb (from FRW Driftvale)");

    // Parameter ids are held by pointer because the pid constants are Strings that outlive this
    // loop.
    const std::pair<juce::ToggleButton*, const juce::String*> toggles[] = {
        { &patternToggle, &pid::patternOn }, { &monoToggle, &pid::mono },      { &delayToggle, &pid::delayOn },
        { &pingPongToggle, &pid::pingPong }, { &reverbToggle, &pid::reverbOn },
    };
    for (const auto& [toggle, id] : toggles)
    {
        // Each attachment keeps a toggle and its parameter in step both ways and lives in
        // toggleAttachments until the editor is destroyed.
        toggleAttachments.push_back (
            std::make_unique<juce::AudioProcessorValueTreeState::ButtonAttachment> (processor.apvts, *id, *toggle));
        content.addAndMakeVisible (toggle);
    }
    for (auto* c : std::initializer_list<juce::Component*> { &rateSelector, &keysSelector, &swingKnob, &pitchKnob, &toneKnob,
                                                              &tempoKnob, &delayTimeStepper, &feedbackKnob, &delayMixKnob,
                                                              &sizeKnob, &reverbMixKnob, &volumeKnob, &meter })
        content.addAndMakeVisible (c);

    // Export
    const std::tuple<ExportButton*, bool, const char*> exports[] = {
        { &wavButton, true, "Click: save this pattern as a loop-ready WAV. Drag: drop it straight into your DAW." },
        { &midiButton, true, "Click: save this pattern as MIDI (slice 1 = C3). Drag: drop it straight into your DAW." },
        { &sliceButton, false, "Click: save the selected slice as WAV. Drag: drop it into your DAW." },
    };
    // The kind is the position in `exports`: 0 pattern WAV, 1 MIDI, 2 selected slice. Each lambda
    // captures its own value for both saving and dragging.
    int kind = 0;
    for (const auto& [button, primary, tip] : exports)
    {
        button->getProperties().set ("primary", primary);
        button->setTooltip (tip);
        button->onSave = [this, kind] { saveExport (kind); };
        button->makeFile = [this, kind] { return dragExport (kind); };
        content.addAndMakeVisible (button);
        ++kind;
    }

    // Cleared again in the destructor, so the processor never calls into a destroyed editor.
    processor.onKitChanged = [this] { kitChanged(); };
    // Taken from the processor, so a reopened window shows the last message instead of the
    // default.
    const auto restored = processor.status.get();
    statusText = restored.isNotEmpty() ? restored : defaultStatus;

    // The size must match windowWidth and windowHeight (1160 x 790), or the window tool refuses
    // the window; setSize also runs resized() for the first layout.
    setSize (1160, 790);
    // Sends the look and feel set above to the children added since.
    sendLookAndFeelChange();
    // Fills the views once from the kit the processor already holds.
    kitChanged();
    updateTransport();
    // The window tool waits 300 ms after the first paint so that this timer's first repaints reach
    // the screen.
    startTimerHz (30);
}

// The timer stops first so no tick runs during teardown; then the kit hook is cleared and the look
// and feel released.
Editor::~Editor()
{
    stopTimer();
    processor.onKitChanged = nullptr;
    setLookAndFeel (nullptr);
}

// Empty because content covers the whole editor and paints the window itself.
void Editor::paint (juce::Graphics&) {}

// Fixed pixel layout for the 1160 x 790 window. The window tool relies on it: it clicks the centre
// of soundButton (524, 12, 250, 32) and closes the menu with a click at (330, 40).
void Editor::resized()
{
    content.setBounds (getLocalBounds());

    prevButton.setBounds (490, 12, 30, 32);
    soundButton.setBounds (524, 12, 250, 32);
    nextButton.setBounds (778, 12, 30, 32);
    loadButton.setBounds (818, 12, 120, 32);
    playButton.setBounds (1010, 12, 136, 32);

    waveView.setBounds (22, 90, 850, 208);
    sliceModeSelector.setBounds (886, 114, 248, 28);
    sensitivityKnob.setBounds (886, 148, 110, 96);
    gridSelector.setBounds (886, 160, 248, 28);
    sliceAgainButton.setBounds (1006, 180, 128, 30);

    slotPads.setBounds (24, 352, 190, 122);
    sliceBank.setBounds (232, 346, 640, 30);
    stepGrid.setBounds (232, 382, 640, 126);
    styleSelector.setBounds (890, 354, 116, 124);
    amountKnob.setBounds (1016, 354, 120, 112);
    generateButton.setBounds (890, 484, 120, 28);
    varyButton.setBounds (1016, 484, 120, 28);
    fillButton.setBounds (890, 516, 120, 28);
    undoButton.setBounds (1016, 516, 120, 28);

    stepGateKnob.setBounds (24, 592, 100, 104);
    stepVolumeKnob.setBounds (126, 592, 100, 104);
    stepPitchKnob.setBounds (228, 592, 100, 104);
    for (int i = 0; i < 4; ++i)
        repeatButtons[(size_t) i].setBounds (24 + 43 * i, 706, 40, 26);
    reverseButton.setBounds (198, 706, 72, 26);
    restButton.setBounds (274, 706, 56, 26);

    rateSelector.setBounds (346, 592, 160, 26);
    patternToggle.setBounds (520, 592, 120, 26);
    int i = 0;
    // Knobs 74 apart at 346, 420, 494 and 568; the last ends at 640, where patternToggle ends too.
    for (auto* knob : { &swingKnob, &pitchKnob, &toneKnob, &tempoKnob })
        knob->setBounds (346 + 74 * i++, 624, 72, 104);
    monoToggle.setBounds (346, 736, 72, 26);
    keysSelector.setBounds (464, 736, 176, 26);

    delayToggle.setBounds (656, 590, 110, 26);
    delayTimeStepper.setBounds (656, 620, 144, 26);
    feedbackKnob.setBounds (656, 652, 72, 100);
    delayMixKnob.setBounds (728, 652, 72, 100);
    pingPongToggle.setBounds (656, 754, 144, 22);

    reverbToggle.setBounds (816, 590, 110, 26);
    sizeKnob.setBounds (816, 652, 72, 100);
    reverbMixKnob.setBounds (888, 652, 72, 100);

    volumeKnob.setBounds (976, 592, 90, 104);
    meter.setBounds (1086, 600, 14, 92);
    wavButton.setBounds (976, 718, 50, 28);
    midiButton.setBounds (1030, 718, 50, 28);
    sliceButton.setBounds (1084, 718, 52, 28);
}

juce::String Editor::slotLine() const
{
    // A negative currentSlot is shown as slot 0.
    const int s = juce::jmax (0, currentSlot);
    juce::String line = "Editing " + slotLetter (s);
    if (processor.patternRunning.load())
    {
        // Read anew on each paint. When the playing slot differs from the edited one, the line
        // names the playing slot, then the edited one as "next".
        const int playing = processor.playingSlot.load();
        line << dot << "playing";
        if (playing != s)
            line << " " << slotLetter (playing) << ", " << slotLetter (s) << " next";
    }
    return line;
}

juce::String Editor::stepTitle() const
{
    // Steps are shown counting from 1, so step index 0 reads "Step 1".
    const int k = stepGrid.selectedStep;
    juce::String title = "Step " + juce::String (k + 1);
    const auto kit = processor.kit();
    // Without a kit or with no slot selected (currentSlot negative), only the step number is
    // shown; unlike slotLine, no slot 0 is assumed.
    if (kit != nullptr && currentSlot >= 0)
    {
        // indexOfId gives the position of the step's slice id in kit->slices. Position 2 reads
        // "slice 3"; a negative result reads "rest".
        const int p = indexOfId (kit->slices, kit->patterns[(size_t) currentSlot][(size_t) k].slice);
        title << dot << (p >= 0 ? "slice " + juce::String (p + 1) : juce::String ("rest"));
    }
    return title;
}

// Paints back to front: background, header, the three plates, then titles and texts at the same
// fixed coordinates as resized(). The controls, as children, are drawn over all of it.
void Editor::Content::paint (juce::Graphics& g)
{
    using namespace theme;
    g.fillAll (colour::bg);

    drawHeader (g, owner.getWidth(), owner.logo.get(), "Orbitone",
                juce::String::fromUTF8 ("Slice  \xc2\xb7  chop  \xc2\xb7  vary  \xc2\xb7  free"));

    for (const auto& r : { waveR, patternR, bottomR })
        drawPlate (g, r.toFloat(), 8.0f);

    const auto area = [] (int x, int y, int w, int h) { return juce::Rectangle<float> ((float) x, (float) y, (float) w, (float) h); };
    // drawFittedText may squeeze text to 90 % width and wrap it onto up to `lines` lines before
    // cutting it.
    const auto dimText = [&] (const juce::String& text, juce::Rectangle<int> r, juce::Justification j, int lines, float size)
    {
        g.setFont (body (size, false));
        g.setColour (colour::textDim);
        g.drawFittedText (text, r, j, lines, 0.9f);
    };

    drawEngraved (g, "Sound", area (430, 20, 52, 16), juce::Justification::centredRight, 10.0f);
    drawSectionTitle (g, "Slicing", area (884, 88, 252, 18));
    // Placed just below the sensitivity knob, which ends at y = 244.
    dimText (owner.statusText, { 886, 246, 248, 52 }, juce::Justification::topLeft, 4, 11.5f);

    drawSectionTitle (g, "Variations", area (24, 330, 190, 18));
    drawEngraved (g, "Slices  (paint with one, or play C3 and up)", area (232, 330, 400, 14),
                  juce::Justification::centredLeft, 9.5f);
    drawSectionTitle (g, "Generate", area (890, 330, 246, 18));

    g.setFont (lcdFont (12.0f));
    g.setColour (colour::voiceHot);
    // Placed under the slot pads, which end at y = 474.
    g.drawText (owner.slotLine(), juce::Rectangle<int> (24, 482, 200, 18), juce::Justification::centredLeft, false);

    dimText ("With your DAW: hold C1-G1 in a MIDI clip to play A-H. Automate \"Variation\" to switch per bar.",
             { 24, 500, 196, 46 }, juce::Justification::topLeft, 3, 11.0f);
    // The raw value of the style parameter is taken as its index, 0 to 4 for the five styles, and
    // picks the matching hint.
    const int style = (int) owner.processor.apvts.getRawParameterValue (pid::style)->load();
    dimText (styleHints()[style], { 232, 514, 640, 30 }, juce::Justification::centredLeft, 2, 11.0f);

    drawSectionTitle (g, owner.stepTitle(), area (24, 570, 306, 18));
    drawSectionTitle (g, "Play", area (346, 570, 294, 18));
    drawSectionTitle (g, "Delay", area (656, 570, 144, 18));
    drawSectionTitle (g, "Reverb", area (816, 570, 144, 18));
    drawSectionTitle (g, "Output", area (976, 570, 160, 18));

    // The grooves stop 12 pixels short of the bottom plate's top and bottom edges.
    const auto top = (float) (bottomR.getY() + 12), bottom = (float) (bottomR.getBottom() - 12);
    // Each x falls in a gap between columns: 338 between 330 and 346, 648 between 640 and 656, 808
    // between 800 and 816, and 968 between 960 and 976.
    for (const int x : { 338, 648, 808, 968 })
    {
        g.setColour (colour::groove);
        g.drawLine ((float) x, top, (float) x, bottom, 1.0f);
        // A faint light line one pixel to the right of each dark line.
        g.setColour (juce::Colours::white.withAlpha (0.06f));
        g.drawLine ((float) (x + 1), top, (float) (x + 1), bottom, 1.0f);
    }

    drawEngraved (g, "Keys", area (424, 742, 38, 14), juce::Justification::centredLeft, 9.5f);
    drawEngraved (g, "Export", area (976, 702, 160, 14), juce::Justification::centredLeft, 9.5f);
}
} // namespace obt

#pragma once

// The plug-in's window: a fixed 1160 x 790 editor. The content component paints everything that is not a
// control and holds every control; the window reads the kit only through the processor and changes it only
// through the processor's operations. Everything here runs on the message thread.
//
// Members are public so that the tests can drive the window the way a user does, without a display.

#include "DragFolder.h"
#include "ExportButton.h"
#include "LookAndFeel.h"
#include "Processor.h"
#include "SlotPads.h"
#include "StepGrid.h"
#include "Theme.h"
#include "WaveView.h"
#include "Widgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace obt
{
/** The knob tint of the Play section (the same value as the wave colour, but the window's own). */
inline const juce::Colour playTint { 0xff5fe0bd };

// The three plates, in window pixels; painting and the partial repaints use them.
inline const juce::Rectangle<int> waveR { 10, 78, 1140, 232 };
inline const juce::Rectangle<int> patternR { 10, 320, 1140, 232 };
inline const juce::Rectangle<int> bottomR { 10, 562, 1140, 218 };

class Editor final : public juce::AudioProcessorEditor,
                     public juce::FileDragAndDropTarget,
                     public juce::Timer
{
public:
    explicit Editor (Processor& processor);
    ~Editor() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    // Sound choice and file loading
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void timerCallback() override;

    /** Full-size child behind every control: background, header, plates, titles, status and slot lines. */
    class Content final : public juce::Component
    {
    public:
        explicit Content (Editor& e) : owner (e) {}
        void paint (juce::Graphics& g) override;

        Editor& owner;
    };

    //==============================================================================
    // Behaviour

    void kitChanged();
    void updateTransport();
    void selectSlice (int id);
    void updateStepEditor();
    void editStep (const std::function<void (Step&)>& fn, bool undoable);

    /** Puts a text in the status line and repaints the content, which draws it. */
    void showStatus (const juce::String& text);

    // Sound choice and file loading
    void showSoundMenu();
    void stepSound (int delta);
    void chooseFile();
    void loadSound (const juce::File& file);
    /** The files the open dialog offers: the kinds the load decodes (M4A's AAC is not among them). */
    static inline const juce::String soundFilePatterns { "*.wav;*.aif;*.aiff;*.aifc;*.flac;*.ogg;*.oga;*.opus;*.mp3;*.caf" };
    // What the sound menu and the open dialog do with their answer (tests call these in their place).
    juce::PopupMenu soundMenu() const;
    void soundChosen (int result);
    void fileChosen (const juce::File& result);

    // Export
    juce::String exportName (int kind) const;
    juce::File writeExport (const juce::File& file, int kind);
    juce::File exportToFolder (const juce::File& folder, int kind);
    /** Writes the export for a drag into this user's drag folder; nothing when that folder is refused. */
    juce::File dragExport (int kind);
    /** A file that an export drag wrote: dropped back on the window, it must not become the sound. */
    bool isOwnExport (const juce::File& file) const;
    void saveExport (int kind);
    /** What the save dialog does with its answer (tests call this in its place). */
    void exportChosen (const juce::File& result, int kind);

    /** The slot line under the slot pads, e.g. "Editing D  ·  playing B, D next". */
    juce::String slotLine() const;
    /** The step editor's title, e.g. "Step 3  ·  slice 2". */
    juce::String stepTitle() const;

    // The buttons' and knobs' handlers, as the constructor wires them.
    void playClicked();
    void sliceAgainClicked();
    void generateClicked();
    void varyClicked();
    void fillClicked();
    void undoClicked();
    void stepGateChanged();
    void stepVolumeChanged();
    void stepPitchChanged();
    void repeatsClicked (int index);
    void reverseClicked();
    void restClicked();

    //==============================================================================
    // Members, in the order in which they are built

    Processor& processor;
    theme::LookAndFeel lookAndFeel;
    Content content { *this };
    std::unique_ptr<juce::Drawable> logo;

    juce::TextButton prevButton { "<" };
    juce::TextButton nextButton { ">" };
    juce::TextButton soundButton;
    juce::TextButton loadButton { "LOAD FILE" };
    juce::TextButton playButton { "PLAY" };

    WaveView waveView;
    ui::Selector sliceModeSelector;
    ui::Selector gridSelector;
    ui::Knob sensitivityKnob;
    juce::TextButton sliceAgainButton { "SLICE AGAIN" };

    SlotPads slotPads;
    SliceBank sliceBank;
    StepGrid stepGrid;
    ui::Selector styleSelector;
    ui::Knob amountKnob;
    juce::TextButton generateButton { "GENERATE" };
    juce::TextButton varyButton { "VARY" };
    juce::TextButton fillButton { "FILL A-H" };
    juce::TextButton undoButton { "UNDO" };

    StepKnob stepGateKnob;
    StepKnob stepVolumeKnob;
    StepKnob stepPitchKnob;
    std::array<juce::TextButton, 4> repeatButtons;
    juce::TextButton reverseButton { "REVERSE" };
    juce::TextButton restButton { "REST" };

    ui::Selector rateSelector;
    ui::Selector keysSelector;
    juce::ToggleButton patternToggle { "PATTERN" };
    juce::ToggleButton monoToggle { "MONO" };
    ui::Knob swingKnob;
    ui::Knob pitchKnob;
    ui::Knob toneKnob;
    ui::Knob tempoKnob;
    juce::ToggleButton delayToggle { "DELAY" };
    juce::ToggleButton pingPongToggle { "PING-PONG" };
    juce::ToggleButton reverbToggle { "REVERB" };
    Stepper delayTimeStepper;
    ui::Knob feedbackKnob;
    ui::Knob delayMixKnob;
    ui::Knob sizeKnob;
    ui::Knob reverbMixKnob;
    ui::Knob volumeKnob;
    ui::LedMeter meter;
    ExportButton wavButton { "WAV" };
    ExportButton midiButton { "MIDI" };
    ExportButton sliceButton { "SLICE" };

    std::vector<std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment>> toggleAttachments;
    juce::String statusText;
    juce::File lastDir;
    /** Where export drags make their folder: the system's temporary folder (tests put it elsewhere). */
    juce::File dragParent = usableTemporaryFolder();
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Random rng;
    int currentSlot = -1;
    int selectedSlice = -1;
    juce::TooltipWindow tooltipWindow { this, 600 };

private:
    // What the slot line showed of the transport and which style's hint was painted, so that the timer
    // repaints those texts when they change, and only then.
    bool shownRunning = false;
    int shownPlayingSlot = 0;
    int shownStyle = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Editor)
};
} // namespace obt

#pragma once

// The plug-in: the audio processor that JUCE's VST3 client creates and drives. It owns the parameters,
// the kit in force (published copy-on-write to the audio thread), the undo stack, the retired kits, the
// engine, and the lock-free values through which the audio thread tells the window what it plays.

#include "Engine.h"
#include "Kit.h"
#include "MessageThreadHold.h"
#include "Settings.h"
#include "StatusText.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace obt
{
/** Enough for 64 steps of ordinary edits on any sound, or about two dozen loads of 30-second files at
    48 kHz; far less than takes a host down. */
constexpr std::size_t defaultUndoSoundBudget = std::size_t { 512 } << 20;

/** The memory a sound holds: its audio, its mono mix, its analysis and its packed text. */
std::size_t soundBytes (const SampleData& sample);

class Processor final : public juce::AudioProcessor,
                        private juce::Timer,
                        private juce::AsyncUpdater,
                        private juce::AudioProcessorValueTreeState::Listener
{
public:
    Processor();
    ~Processor() override;

    //==============================================================================
    // The framework's side

    const juce::String getName() const override { return "FRW Orbitone"; }
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;
    void releaseResources() override {}
    using juce::AudioProcessor::processBlock;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    double getTailLengthSeconds() const override { return 6.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;   // defined with the window, in ui/
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return "Default"; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // The retired-kit timer and the asynchronous update run on the message thread; tests call them directly.
    void timerCallback() override;
    void handleAsyncUpdate() override;

    //==============================================================================
    // Parameters

    static juce::AudioProcessorValueTreeState::ParameterLayout layout();
    Settings currentSettings() const;
    /** Sets one parameter to a plain value as one host gesture; an unknown ID is ignored. */
    void setParam (const juce::String& id, float value);

    //==============================================================================
    // Kit store and undo (message thread; publish also from a host thread)

    void publish (std::shared_ptr<const Kit> kit);
    /** Makes the edit on a copy of the kit in force, outside the lock, and publishes the copy. When another
        kit is published meanwhile (a host restoring a project on its thread), the edit is made again on
        that kit, so `fn` must change nothing but the kit it is given. */
    void editKit (const std::function<void (Kit&)>& fn, bool undoable);
    /** As editKit, for an edit that may not apply to the kit it is given (it names slices of the kit it
        was worked out on, say): `fn` returns false for such a kit, and then nothing is published and no
        undo step is added. True when the edit was made. */
    bool tryEditKit (const std::function<bool (Kit&)>& fn, bool undoable);
    void pushUndo();
    bool undo();
    std::shared_ptr<const Kit> kit() const;
    bool canUndo() const;

    //==============================================================================
    // Sounds and kit operations (message thread)

    /** A user's sound is packed for the saved state here, unless `packed` already holds a text of exactly
        the samples that packing would store (a sound just read back from such a text). */
    static std::shared_ptr<const SampleData> makeSample (juce::AudioBuffer<float> buffer, double rate,
                                                         const juce::String& name, int builtinIndex,
                                                         const juce::String& packed = {});
    std::vector<Slice> sliceSample (const SampleData& sample) const;
    static Kit freshKit (std::shared_ptr<const SampleData> sample, const std::vector<Slice>& slices,
                         float amount, int style);

    void loadBuiltin (int index);
    /** Empty on success, else the text to show. */
    juce::String loadFile (const juce::File& file);
    void reslice();
    void generateSlot (int slot, unsigned int seed);
    void varySlot (int slot, unsigned int seed);
    void fillFrom (int source, unsigned int seed);

private:
    /** What a deletion on a host's thread needs until the very end. Declared before every other member,
        so destroyed after all of them: the destructor holds the message thread here, and it stays held
        while the members go, JUCE's parameter state with its own timer and listeners among them. */
    struct Teardown
    {
        std::atomic<int> callbacksRunning { 0 };   // the message thread inside a callback of this processor
        std::unique_ptr<MessageThreadHold> hold;
    };
    Teardown teardown;

public:
    //==============================================================================
    // Shared with the window, which reads and writes these directly

    std::function<void()> onKitChanged;
    juce::AudioProcessorValueTreeState apvts;

    std::atomic<bool> playRequested { false };
    std::atomic<bool> patternRunning { false };
    std::atomic<bool> hostPlaying { false };
    std::atomic<bool> slotKeyHeld { false };
    std::atomic<double> hostBpm { 0.0 };
    std::atomic<int> currentStep { -1 };
    std::atomic<int> playingSlot { 0 };
    std::atomic<int> lastTriggeredSlice { -1 };
    std::atomic<int> triggerCounter { 0 };
    std::array<std::atomic<int>, 4> voiceSlice {};
    std::array<std::atomic<float>, 4> voicePos {};
    std::array<std::atomic<float>, 4> voiceLevel {};
    std::atomic<float> outputPeak { 0.0f };
    std::atomic<int> auditionRequest { -1 };

    /** Result of the last load or state restore; safe to read and write from any thread but the audio one. */
    StatusText status;

    /** The most bytes that the distinct sounds of the undo history may hold, leaving out the sound in
        force; beyond it the oldest entries go. Tests set a small budget here. */
    std::size_t undoSoundBudget = defaultUndoSoundBudget;

    /** Milliseconds of the clock that dates retired kits; tests put their own clock here. */
    std::function<double()> clock { [] { return juce::Time::getMillisecondCounterHiRes(); } };

    /** Retired kits still held, for tests and diagnostics. */
    size_t retiredCount() const;
    size_t undoDepth() const;

private:
    /** Where the values that every block reads live, found once: a lookup by ID searches the tree's map,
        which at small blocks cost more than an idle engine. */
    struct BlockParameters
    {
        explicit BlockParameters (juce::AudioProcessorValueTreeState& apvts);

        const std::atomic<float>* rate;
        const std::atomic<float>* swing;
        const std::atomic<float>* pitch;
        const std::atomic<float>* tone;
        const std::atomic<float>* mono;
        const std::atomic<float>* keys;
        const std::atomic<float>* patternOn;
        const std::atomic<float>* delayOn;
        const std::atomic<float>* delayTime;
        const std::atomic<float>* delayFeedback;
        const std::atomic<float>* delayMix;
        const std::atomic<float>* pingPong;
        const std::atomic<float>* reverbOn;
        const std::atomic<float>* reverbSize;
        const std::atomic<float>* reverbMix;
        const std::atomic<float>* volume;
        const std::atomic<float>* bpm;
    };

    /** Marks the time the message thread spends in a timer callback, an update or a kit callback of this
        processor, which its deletion waits for. */
    struct CallbackScope
    {
        explicit CallbackScope (Processor& p) : count (p.teardown.callbacksRunning) { ++count; }
        ~CallbackScope() { --count; }
        std::atomic<int>& count;
    };

    /** How a change of the kit in force treats the undo history. */
    enum class History { keep, clear };

    /** kitGeneration of no commit at all. */
    static constexpr juce::uint64 noCommit = ~juce::uint64 {};

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    float raw (const juce::String& id) const;
    void installSound (Kit& kit, std::shared_ptr<const SampleData> sample, const std::vector<Slice>& slices) const;
    void editPattern (int slot, const std::function<Pattern (const Kit&, double rate)>& make);
    /** The generation of its commit, or noCommit. */
    juce::uint64 resliceKit (bool undoable);

    /** Puts `kit` in force (and empties the undo history with it, in the same step, for a restore). */
    void install (std::shared_ptr<const Kit> kit, History history);
    /** Applies `fn` to a copy of the kit in force and publishes the copy, but only onto the kit it was
        copied from: after another publication the edit is made again on the new kit. `fn` returns false
        when the edit does not apply to the kit it is given, and nothing changes. Returns the kitGeneration
        of the commit, or noCommit. */
    juce::uint64 commitEdit (const std::function<bool (Kit&)>& fn, bool undoable);
    // Under kitLock; what they let go lands in `released`, to be let go after the lock is left.
    void installLocked (std::shared_ptr<const Kit> kit, double now, std::vector<std::shared_ptr<const Kit>>& released);
    void pushUndoLocked (std::shared_ptr<const Kit> kit, std::vector<std::shared_ptr<const Kit>>& released);
    /** Tells the window of a publication: now on the message thread, else through the asynchronous update. */
    void announceKitChange();
    void notifyKitChanged();

    /** Follows the "Variation" parameter for the engine. A slot key's choice is in force at once on the audio
        thread and reaches the parameter later, through the message thread; that write is no move of the
        parameter and changes nothing that plays. Every other setting of it (the host's automation, a slot
        pad, a restore) is a move, and puts its slot back in force. Called on whatever thread sets it.

        It also keeps the slot that the parameter is to hold: that of the latest move, or of a key's choice
        written back after it. A setting of the parameter and the processor's own write of it can cross on
        two threads (each stores the value first and tells the listeners after), so the one that comes
        second in the parameter may not be the later one; wherever the two differ the processor writes the
        slot to hold again (`Processor::settleSlotParameter`). */
    struct SlotMoves final : juce::AudioProcessorParameter::Listener
    {
        SlotMoves (Processor& owner, juce::RangedAudioParameter& slotParameter);
        ~SlotMoves() override;
        void parameterValueChanged (int, float newValue) override;
        void parameterGestureChanged (int, bool) override {}

        /** Counts a move to `slot`, which the parameter is then to hold. */
        void moved (int slot);
        /** The parameter is to hold a key's `slot`, unless it has moved since the audio thread saw
            `movesSeen` moves: the check and the change are one step. */
        bool keepKeysChoice (int slot, juce::uint32 movesSeen);
        /** The slot the parameter holds now. */
        int parameterSlot() const;
        /** The slot of one of the parameter's values from 0 to 1. */
        int slotAt (float normalised) const;

        // `latest` is one value, read whole: the number of moves, the slot the parameter is to hold, and the
        // slot of the latest move, which the audio thread puts in force.
        static juce::uint32 movesOf (juce::uint32 latest) { return latest >> 6; }
        static int heldOf (juce::uint32 latest) { return (int) ((latest >> 3) & 7u); }
        static int slotOf (juce::uint32 latest) { return (int) (latest & 7u); }

        Processor& processor;
        juce::RangedAudioParameter& parameter;
        std::atomic<juce::uint32> latest { 0 };
        /** The slot that the processor is writing into the parameter itself, -1 while it writes none. */
        std::atomic<int> writingSlot { -1 };
    };

    /** Writes the slot that the parameter is to hold into it, as the processor's own write, until the
        parameter holds it; message thread, at every asynchronous update. */
    void settleSlotParameter();

    /** Flushes the parameter values into the parameter state's tree on the message thread in place of the
        state's own timer, which its owner cannot stop for good (its callback starts it again) nor see
        running. This one counts as a callback of the processor, so a deletion knows when it runs. */
    struct ParameterFlush final : juce::Timer
    {
        explicit ParameterFlush (Processor& p);
        void timerCallback() override;
        /** From any thread: no flush starts from now on. */
        void stop();

        Processor& owner;
        std::atomic<bool> stopped { false };
        int interval;   // message thread only
    };

    ParameterFlush parameterFlush { *this };
    SlotMoves slotMoves { *this, *apvts.getParameter (pid::slot) };
    const BlockParameters blockParams { apvts };
    Engine engine;
    double sampleRate = 48000.0;
    double transportBeats = 0.0;
    bool transportRunning = false;
    juce::AudioBuffer<float> scratch;

    juce::CriticalSection kitLock;
    std::shared_ptr<const Kit> currentKit;
    std::vector<std::shared_ptr<const Kit>> undoStack;
    std::atomic<const Kit*> publishedKit { nullptr };
    std::atomic<const Kit*> kitInUse { nullptr };
    std::vector<std::pair<double, std::shared_ptr<const Kit>>> retiredKits;
    juce::uint64 kitGeneration = 0;   // counts publications and undo pushes, under the kit lock

    /** A slot key's choice waiting to be written into the "Variation" parameter, -1 for none: the slot, plus
        256 times the number of the parameter's moves that the audio thread had seen, so that a choice which a
        move of the parameter has overtaken meanwhile is not written over that move. */
    std::atomic<juce::int64> slotRequest { -1 };
    juce::uint32 slotMovesSeen = 0;   // audio thread: the number of moves at the previous block
    std::atomic<bool> suppressListener { false };
    std::atomic<bool> reslicePending { false };
    std::atomic<bool> kitChangedPending { false };
    int lastEngineTriggerCount = 0;
    juce::uint64 parameterResliceGeneration = noCommit;   // kitGeneration after the last re-slice a parameter caused
    bool notifyingKitChange = false;
    bool kitChangedAgain = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Processor)
};

/** The sound of built-in voice index (clamped to the list), rendered once per process and then shared. */
std::shared_ptr<const SampleData> builtinSample (int index);

/** True when any of the kit's eight patterns has a step with a slice. */
bool anyHits (const Kit& kit);

/** The maximum depth of the undo stack. */
constexpr size_t maxUndo = 64;
} // namespace obt

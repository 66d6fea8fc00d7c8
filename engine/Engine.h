#pragma once

// The real-time player: MIDI slot keys (C1 to G1) and slice keys (from C3), the step scheduler with swing
// and repeats, 24 sample voices read with a cubic, the tone low-pass, the delay, the reverb and the ramped
// mix. process() runs on the audio thread: it allocates nothing, locks nothing and does bounded work; every
// buffer it needs is sized by prepare() or growMaxBlock().
//
// The owner writes `settings` (and `audition` and `slotMoved` when it has them) before each block and reads
// `currentSlot`, `currentStep`, `slotRequest`, `voiceStarts`, `lastSlice`, `display` and `heldKeys` after it.
// The other members are the engine's own; they are open for inspection in tests.
//
// Which slot a pattern start takes is decided here, in the order the blocks bring the keys and the slot
// parameter: the slot of the latest slot key pressed, until the parameter moves. The owner may write the
// key's slot back into the parameter whenever it gets round to it; that write must not count as a move.

#include "Delay.h"
#include "Dsp.h"
#include "Kit.h"
#include "Reverb.h"
#include "Settings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <vector>

namespace obt
{
class Engine
{
public:
    static constexpr int maxVoices = 24;
    static constexpr int maxTrigs = 512;
    static constexpr int maxKeyEvents = 64;
    static constexpr int slotKeyBase = 36;   // C1: slot A; G1 (43) is slot H
    static constexpr int sliceKeyBase = 60;  // C3: the first slice in list order

    /** One sample voice. `key`: -1 pattern, -2 audition, else the MIDI note of a slice key. */
    struct Voice
    {
        bool active = false;
        std::int32_t start = 0;
        std::int32_t length = 0;
        bool reverse = false;
        double pos = 0.0;               // source samples read, from the first (or, reversed, the last) sample
        double rate = 1.0;              // source samples per output sample
        std::int64_t remaining = -1;    // output samples before the release; -1 = no limit
        float gain = 1.0f;
        float env = 0.0f;
        std::int32_t state = 0;         // 0 attack, 1 full, 2 release
        std::int32_t key = -1;
        std::int32_t slice = -1;
        std::uint32_t serial = 0;       // larger is newer
    };

    /** What the editor shows of one of the four newest voices. */
    struct DisplayVoice
    {
        std::int32_t slice = -1;        // -1 for an empty place
        float pos = 0.0f;               // play position as a sample index in the sound
        float level = 0.0f;             // env x gain
    };

    /** One slot-key event of the block. */
    struct KeyEvent
    {
        std::int32_t pos = 0;
        std::int32_t key = 0;           // 0 .. 7 = slot A .. H
        bool down = false;
    };

    enum TrigKind : std::int32_t
    {
        stepHit = 0,
        noteOff = 2,
        allNotesOff = 3,
        auditionHit = 4,
        patternStop = 5,    // host-synced: the last slot key went up here, so the pattern's voices release
        sliceKey = 1000     // plus the note number
    };

    /** Something that happens at a sample of the block. */
    struct Trig
    {
        std::int32_t pos = 0;
        std::int32_t kind = stepHit;
        std::int32_t slice = 0;         // slice id; the note number for a note-off
        float gain = 0.0f;
        double length = 0.0;            // > 0 seconds, < 0 minus a fraction of the slice, 0 the whole slice
        std::int32_t pitch = 0;
        bool reverse = false;
    };

    //==============================================================================
    /** Sizes every buffer for blocks of up to maxBlock samples and the effects for the rate, then resets.
        Allocates: call it before audio runs. */
    void prepare (double sampleRate, int maxBlock);

    /** Makes room for blocks of up to blockSize samples at the prepared rate, for a host that sends a block
        larger than announced. Does nothing when the engine already holds that many. Otherwise it allocates
        the larger scratch buffers and resets as prepare() does, cutting voices and effect tails, but the held
        slot keys stay held: a host-synced pattern plays on without the key being pressed again. */
    void growMaxBlock (int blockSize);

    /** Silence and start state: idle voices, no held keys, empty effects, ramps at their targets. */
    void reset();

    /** Renders n samples into left and right, overwriting them. ppq is the block's start in quarter-note
        beats; with hostSync a slot key must be held for the pattern to sound. slot is the slot parameter:
        a value other than the previous block's (or any value with `slotMoved` set) is a move, and puts that
        slot in force over a key's. kit and midi may be null. */
    void process (float* left, float* right, int n, double ppq, double bpm, bool playing, int slot,
                  const Kit* kit, const juce::MidiBuffer* midi, bool hostSync);

    /** Every sounding voice starts its release. */
    void allOff();

    void startVoice (const Kit& kit, int sliceId, float gain, double length, int pitch, bool reverse, int key);

    /** Adds every active voice into samples from .. to - 1 of left and right. */
    void render (float* left, float* right, int from, int to);

    void applyKeyEventsUpTo (int pos);

    /** Appends t while the reserved room lasts; later triggers of a crowded block are dropped. Pattern
        stops have room of their own beyond maxTrigs (one per slot-key event at most), so none is lost. */
    void addTrig (const Trig& t);

    //==============================================================================
    int currentSlot = 0;
    int currentStep = -1;
    int slotRequest = -1;
    int lastSlice = -1;
    int voiceStarts = 0;
    std::array<DisplayVoice, 4> display {};
    double sampleRate = 48000.0;
    int maxBlock = 512;
    Settings settings;
    const SampleData* lastSample = nullptr;
    std::array<Voice, maxVoices> voices {};
    std::uint32_t serialCounter = 0;
    int audition = -1;
    /** Set by the owner when the slot parameter was set since the previous block, perhaps to the value it
        had (a slot pad pressed again): the parameter's slot then comes back into force. Cleared by process. */
    bool slotMoved = false;
    /** The slot the next pattern start takes (the current one while stopped): the parameter's, or the slot
        of the latest key pressed since the parameter last moved. Outlives reset(): held keys go, their
        choice stays. */
    int selectedSlot = 0;
    int slotParameter = 0;          // the slot parameter of the previous block
    std::uint32_t heldKeys = 0;
    bool wasRunning = false;
    bool hostClockRuns = false;     // this block plays on the host's clock: slot keys start and stop the pattern
    std::array<KeyEvent, maxKeyEvents> keyEvents {};
    int keyEventCount = 0;
    int nextKeyEvent = 0;
    std::vector<Trig> trigs;
    juce::AudioBuffer<float> dry, delayOut, reverbIn, reverbOut;
    dsp::Drift delayEffect;
    dsp::Vale reverbEffect;
    bool prevDelayOn = false, prevReverbOn = false;
    dsp::Svf toneL, toneR;
    float smoothedTone = 20000.0f;
    float prevVolume = 1.0f;
    float prevDelayMix = 0.0f, prevReverbMix = 0.0f;

private:
    bool drySilent = true;   // nothing has sounded in the dry signal of the current block

    void sizeBuffers (int blockSize);
    void readSlotKeys (const juce::MidiBuffer& midi, int n);
    void scheduleSteps (const Kit& kit, double ppq, double bpm, int n, bool hostSync);
    void readNoteTriggers (const juce::MidiBuffer& midi, const Kit& kit, int n, bool playing);
    void sortTrigs();
    void releasePatternVoices();
    void playTriggers (const Kit* kit, int n);
    void updateDisplay();
    void applyTone (int n);
    void setToneCutoff();
    void mixEffects (float* left, float* right, int n, double bpm);
    float volumeTarget() const;
};

} // namespace obt

// The processor's shell: construction and destruction, bus layout, preparation and the audio callback,
// which reads the host's transport (or runs the internal clock), takes the published kit, runs one engine
// block and mirrors what the engine plays for the window.

#include "Processor.h"

namespace obt
{
namespace
{
constexpr int smallestScratch = 64;

const juce::String* const slicingParameters[] = { &pid::sliceMode, &pid::sensitivity, &pid::grid };

/** A host tempo counts only strictly between these. */
bool validTempo (double bpm) { return bpm > 20.0 && bpm < 400.0; }

/** The parameter state's own timer. Its base is private; a cast of the C kind is the one way the
    language gives to reach it. */
juce::Timer& stateTimer (juce::AudioProcessorValueTreeState& state) { return (juce::Timer&) state; }
} // namespace

Processor::Processor()
    : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      apvts (*this, nullptr, "FRWOrbitone", layout())
{
    for (const auto* id : slicingParameters)
        apvts.addParameterListener (*id, this);

    auto sample = builtinSample (0);
    const auto slices = sliceSample (*sample);
    publish (std::make_shared<const Kit> (freshKit (std::move (sample), slices, 0.4f, 0)));

    prepareToPlay (48000.0, 512);
    startTimer (500);
}

Processor::~Processor()
{
    // A host may delete the processor on a thread of its own while the message thread runs one of its
    // callbacks (a re-slice that a parameter change left pending, say), or is about to. Nothing new may
    // start from here on; then the message thread is held, and stays held while the members are destroyed
    // (teardown, declared first, goes last), so the deletion returns only once nothing of the processor
    // runs there or can still be entered.
    stopTimer();
    parameterFlush.stop();
    cancelPendingUpdate();
    teardown.hold = std::make_unique<MessageThreadHold> (teardown.callbacksRunning);
    for (const auto* id : slicingParameters)
        apvts.removeParameterListener (*id, this);
    stopTimer();
    parameterFlush.stop();
    cancelPendingUpdate();   // a callback that was running, or a host thread's last change, may have asked again
}

Processor::SlotMoves::SlotMoves (Processor& owner, juce::RangedAudioParameter& slotParameter)
    : processor (owner), parameter (slotParameter)
{
    const auto slot = (juce::uint32) parameterSlot();
    latest.store (slot << 3 | slot);
    parameter.addListener (this);
}

Processor::SlotMoves::~SlotMoves() { parameter.removeListener (this); }

int Processor::SlotMoves::slotAt (float normalised) const
{
    return juce::jlimit (0, 7, (int) parameter.convertFrom0to1 (normalised));
}

int Processor::SlotMoves::parameterSlot() const { return slotAt (parameter.getValue()); }

void Processor::SlotMoves::parameterValueChanged (int, float newValue)
{
    const int slot = slotAt (newValue);
    if (slot != writingSlot.load())
        moved (slot);
}

void Processor::SlotMoves::moved (int slot)
{
    const auto s = (juce::uint32) slot;
    auto m = latest.load();
    while (! latest.compare_exchange_weak (m, (movesOf (m) + 1) << 6 | s << 3 | s))
    {
    }
    // Another store came after this move's and before it was counted: the processor's own write of an
    // older choice, perhaps. The asynchronous update puts the slot to hold back. Lock-free; a post only in
    // that rare case.
    if (parameterSlot() != slot)
        processor.triggerAsyncUpdate();
}

bool Processor::SlotMoves::keepKeysChoice (int slot, juce::uint32 movesSeen)
{
    auto m = latest.load();
    do
    {
        if (movesOf (m) != movesSeen)
            return false;
    } while (! latest.compare_exchange_weak (m, (m & ~(7u << 3)) | (juce::uint32) slot << 3));
    return true;
}

Processor::ParameterFlush::ParameterFlush (Processor& p) : owner (p)
{
    auto& own = stateTimer (owner.apvts);
    interval = own.getTimerInterval();
    startTimer (interval);
    own.stopTimer();
}

void Processor::ParameterFlush::timerCallback()
{
    if (stopped.load())
        return;
    const CallbackScope inCallback (owner);
    // The state's callback flushes and then starts its own timer at the pace it wants next, from the pace
    // it runs at: faster while values move, slower while they rest. So it is given this pace, and the one
    // it asks for is taken over here, its own timer stopped again. Only this thread touches the state's
    // timer, so its interval is read without a race.
    auto& own = stateTimer (owner.apvts);
    own.startTimer (interval);
    own.timerCallback();
    const int next = own.getTimerInterval();
    own.stopTimer();
    if (next > 0 && next != interval && ! stopped.load())
    {
        interval = next;
        startTimer (next);
    }
}

void Processor::ParameterFlush::stop()
{
    stopped.store (true);
    stopTimer();
}

bool Processor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto out = layouts.getMainOutputChannelSet();
    return out == juce::AudioChannelSet::stereo() || out == juce::AudioChannelSet::mono();
}

void Processor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    const int b = juce::jmax (smallestScratch, samplesPerBlock);
    if (scratch.getNumChannels() != 2 || scratch.getNumSamples() != b)
        scratch.setSize (2, b, false, false, true);

    engine.settings = currentSettings();
    engine.prepare (sampleRate, b);

    transportBeats = 0.0;
    transportRunning = false;
}

void Processor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const juce::ScopedNoDenormals noDenormals;

    const int n = buffer.getNumSamples();
    buffer.clear();
    if (n == 0)
    {
        midi.clear();
        return;
    }

    // The one allocation the audio thread may make: a host block larger than any prepared.
    if (n > scratch.getNumSamples())
    {
        scratch.setSize (2, n, false, false, true);
        engine.growMaxBlock (n);   // resets like prepare(), but held slot keys stay held
    }

    // Host transport
    double hostTempo = 0.0;
    double ppq = 0.0;
    bool hostPlays = false;
    if (auto* head = getPlayHead())
    {
        if (const auto position = head->getPosition())
        {
            hostTempo = position->getBpm().orFallback (0.0);
            const auto hostPpq = position->getPpqPosition();
            ppq = hostPpq.orFallback (0.0);
            hostPlays = position->getIsPlaying() && hostPpq.hasValue();
        }
    }
    const bool tempoValid = validTempo (hostTempo);
    hostBpm.store (tempoValid ? hostTempo : 0.0);
    const double tempo = tempoValid ? hostTempo : (double) blockParams.bpm->load();

    // Clock
    bool playing = false;
    bool hostSync = false;
    double position = ppq;
    if (hostPlays)
    {
        transportRunning = false;
        playRequested.exchange (false);
        playing = true;
        hostSync = true;
    }
    else if (playRequested.load())
    {
        if (! transportRunning)
        {
            transportBeats = 0.0;
            transportRunning = true;
        }
        position = transportBeats;
        transportBeats += n * tempo / 60.0 / sampleRate;
        playing = true;
    }
    else
    {
        transportRunning = false;
    }

    // Kit hand-over: the pointer stays valid for the block, as the retired list keeps it alive
    const Kit* blockKit = publishedKit.load();
    kitInUse.exchange (blockKit);

    if (const int request = auditionRequest.exchange (-1); request >= 0)
        engine.audition = request;

    engine.settings = currentSettings();

    // The slot parameter as its last move left it: a key's choice written back into it later is no move.
    const auto moves = slotMoves.latest.load();
    if (SlotMoves::movesOf (moves) != slotMovesSeen)
    {
        slotMovesSeen = SlotMoves::movesOf (moves);
        engine.slotMoved = true;
    }
    const int slot = SlotMoves::slotOf (moves);

    float* left = scratch.getWritePointer (0);
    float* right = scratch.getWritePointer (1);
    engine.process (left, right, n, position, tempo, playing, slot, blockKit, &midi, hostSync);
    midi.clear();

    // Output
    const int outChannels = buffer.getNumChannels();
    if (outChannels >= 2)
    {
        buffer.copyFrom (0, 0, left, n);
        buffer.copyFrom (1, 0, right, n);
    }
    else if (outChannels == 1)
    {
        buffer.copyFrom (0, 0, left, n, 0.5f);
        buffer.addFrom (0, 0, right, n, 0.5f);
    }
    const float peak = juce::jmax (scratch.getMagnitude (0, 0, n), scratch.getMagnitude (1, 0, n));
    if (peak > outputPeak.load())
        outputPeak.store (peak);

    // Mirrors
    if (engine.slotRequest >= 0)
    {
        slotRequest.store ((juce::int64) slotMovesSeen << 8 | engine.slotRequest);
        engine.slotRequest = -1;
        triggerAsyncUpdate();
    }
    currentStep.store (engine.currentStep);
    playingSlot.store (engine.currentSlot);
    if (engine.voiceStarts != lastEngineTriggerCount)
    {
        lastEngineTriggerCount = engine.voiceStarts;
        lastTriggeredSlice.store (engine.lastSlice);
        triggerCounter.store (triggerCounter.load() + 1);
    }
    for (size_t i = 0; i < voiceSlice.size(); ++i)
    {
        voiceSlice[i].store (engine.display[i].slice);
        voicePos[i].store (engine.display[i].pos);
        voiceLevel[i].store (engine.display[i].level);
    }
    const bool held = engine.heldKeys != 0;
    patternRunning.store (hostSync ? held : playing);
    hostPlaying.store (hostSync);
    slotKeyHeld.store (held);
}
} // namespace obt

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new obt::Processor();
}

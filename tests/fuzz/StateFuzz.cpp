// Fuzz target: any bytes, handed to a processor as the saved state of a project. libFuzzer drives it
// in the fuzzing build (scripts/fuzz.sh); the normal build drives it with random mutations of real states
// for a few seconds (MutationDriver.cpp). A restore must never crash, hang or allocate without bound, and
// whatever it keeps must hold together: it is saved, restored again, and played.

#include "Headless.h"
#include "Processor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>

namespace
{
void require (bool ok, const char* what)
{
    if (ok)
        return;
    std::fprintf (stderr, "state fuzz: %s\n", what);
    std::abort();
}

juce::MemoryBlock saved (obt::Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

void requireHoldsTogether (obt::Processor& p)
{
    for (auto* param : p.getParameters())
        require (std::isfinite (param->getValue()), "a parameter that is not finite");

    const auto status = p.status.get();
    require (status.isEmpty() || status == "The sound saved in this project could not be read. Soul Ahs is loaded instead.",
             "an unexpected status");

    const auto kit = p.kit();
    require (kit != nullptr && kit->sample != nullptr, "no sound");
    require (kit->sample->audio.getNumChannels() == 2, "a sound without two channels");
    const juce::int64 n = kit->sample->audio.getNumSamples();

    require (kit->slices.size() <= (size_t) obt::maxSlices, "more than 16 slices");
    std::set<int> ids;
    juce::int64 previousEnd = 0;
    for (const auto& s : kit->slices)
    {
        require (s.id >= 1 && ids.insert (s.id).second, "a slice id that is not positive and unique");
        require (s.start >= previousEnd && s.end <= n && (juce::int64) s.end - s.start >= 2, "a slice out of order or outside the sound");
        previousEnd = s.end;
    }

    for (const auto& pattern : kit->patterns)
        for (const auto& step : pattern)
        {
            require (step.slice == -1 || ids.count (step.slice) == 1, "a step on a slice that is not in the kit");
            require (step.gate >= 0.05f && step.gate <= 1.0f && step.volume >= 0.05f && step.volume <= 1.0f
                         && step.pitch >= -12 && step.pitch <= 12 && step.repeats >= 1 && step.repeats <= 4,
                     "a step value out of range");
        }
}

/** The kit as the state writes it, afresh from the kit itself. */
juce::String kitText (obt::Processor& p)
{
    const auto block = saved (p);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
    const auto* kit = xml != nullptr ? xml->getChildByName ("Kit") : nullptr;
    return kit != nullptr ? kit->toString() : juce::String();
}

bool sameParametersAndKit (obt::Processor& a, obt::Processor& b)
{
    const auto& paramsA = a.getParameters();
    const auto& paramsB = b.getParameters();
    for (int i = 0; i < paramsA.size(); ++i)
        if (paramsA[i]->getValue() != paramsB[i]->getValue())
            return false;
    return kitText (a) == kitText (b);
}

constexpr int blockSize = 512;

void requirePlaysFinite (obt::Processor& p)
{
    p.playRequested = true;
    juce::AudioBuffer<float> out (2, blockSize);
    juce::MidiBuffer midi;
    for (int key = 0; key < 4; ++key)
        midi.addEvent (juce::MidiMessage::noteOn (1, 60 + 5 * key, (juce::uint8) 100), key * 100);
    for (int block = 0; block < 2; ++block)
    {
        p.processBlock (out, midi);
        midi.clear();
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < blockSize; ++i)
                require (std::isfinite (out.getSample (ch, i)), "output that is not finite");
    }
}

/** One processor for all inputs, brought back before each to what a new one is: constructing one per
    input would spend most of the time preparing the engine's effects. The processor's clock is ours, so
    that the kits replaced by the restores can be let go. */
struct Instance
{
    Instance()
    {
        p.clock = [this] { return now; };
        fresh = saved (p);
    }

    obt::Processor& reset()
    {
        p.setStateInformation (fresh.getData(), (int) fresh.getSize());
        p.prepareToPlay (48000.0, blockSize);
        p.playRequested = false;
        now += 10000.0;
        p.timerCallback();
        return p;
    }

    obt::Processor p;
    juce::MemoryBlock fresh;
    double now = 0.0;
};
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    // This thread becomes JUCE's message thread, for good: libFuzzer leaves through exit(), after which
    // JUCE's shutdown would touch objects that are gone already. (Initialised without an initialiser
    // object, so that nothing is left behind that a leak checker would report.)
    obt::test::stayHeadless();
    juce::initialiseJuce_GUI();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;
    // Never destroyed, like JUCE itself.
    static auto& first = *new Instance();
    static auto& second = *new Instance();

    auto& p = first.reset();
    p.setStateInformation (data, (int) size);
    requireHoldsTogether (p);

    // What a restore keeps restores again to the same parameters and kit. (The parameters' saved texts may
    // differ: JUCE keeps a restored text that reads as the value a parameter already has.)
    const auto once = saved (p);
    auto& again = second.reset();
    again.setStateInformation (once.getData(), (int) once.getSize());
    require (sameParametersAndKit (p, again), "a restored state restores differently once saved");

    requirePlaysFinite (p);
    return 0;
}

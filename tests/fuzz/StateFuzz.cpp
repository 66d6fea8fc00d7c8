// Fuzz target: any bytes, handed to a processor as the saved state of a project. libFuzzer drives it
// in the fuzzing build (scripts/fuzz.sh); the normal build drives it with random mutations of real states
// for a few seconds (MutationDriver.cpp). A restore must never crash, hang or allocate without bound, and
// whatever it keeps must hold together: it is saved, restored again, and played.

#include "FuzzInstance.h"
#include "FuzzTarget.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>

namespace
{
using obt::fuzz::require;
using obt::fuzz::saved;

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

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    obt::fuzz::startJuce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > (size_t) std::numeric_limits<int>::max())
        return 0;
    // Never destroyed, like JUCE itself.
    static auto& first = *new obt::fuzz::Instance();
    static auto& second = *new obt::fuzz::Instance();

    auto& p = first.reset();
    p.setStateInformation (data, (int) size);
    requireHoldsTogether (p);

    // What a restore keeps restores again to the same parameters and kit. (The parameters' saved texts may
    // differ: JUCE keeps a restored text that reads as the value a parameter already has.)
    const auto once = saved (p);
    auto& again = second.reset();
    again.setStateInformation (once.getData(), (int) once.getSize());
    require (sameParametersAndKit (p, again), "a restored state restores differently once saved");

    obt::fuzz::requirePlaysFinite (p);
    return 0;
}

#pragma once

// One processor for all the inputs of a fuzz run, brought back before each to what a new one is:
// constructing one per input would spend most of the time preparing the engine's effects. The processor's
// clock is ours, so that the kits that an input replaced can be let go.

#include "Headless.h"
#include "Processor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace obt::fuzz
{
/** Makes the calling thread JUCE's message thread, for good: libFuzzer leaves through exit(), after which
    JUCE's shutdown would touch objects that are gone already. (Initialised without an initialiser object,
    so that nothing is left behind that a leak checker would report.) */
inline void startJuce()
{
    test::stayHeadless();
    juce::initialiseJuce_GUI();
}

/** Ends the run with `what` when `ok` is false: libFuzzer and the driver keep the input. */
inline void require (bool ok, const char* what)
{
    if (ok)
        return;
    std::fprintf (stderr, "fuzz target: %s\n", what);
    std::abort();
}

inline juce::MemoryBlock saved (Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

constexpr int blockSize = 512;

/** Plays a few slice keys for two blocks: whatever the input left as the sound must play finite. */
inline void requirePlaysFinite (Processor& p)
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

struct Instance
{
    Instance()
    {
        p.clock = [this] { return now; };
        fresh = saved (p);
    }

    Processor& reset()
    {
        p.setStateInformation (fresh.getData(), (int) fresh.getSize());
        p.prepareToPlay (48000.0, blockSize);
        p.playRequested = false;
        now += 10000.0;
        p.timerCallback();
        return p;
    }

    Processor p;
    juce::MemoryBlock fresh;
    double now = 0.0;
};
} // namespace obt::fuzz

#pragma once

// Processor-level pieces of work shared by the processor benchmarks and scripts/profile.sh.

#include "Processor.h"

#include <utility>

namespace obt::bench
{
/** A processor holding 30 seconds of stereo noise at the given rate, as a user's sound. Noise packs about
    as badly as any sound can, so its state is as large as a state gets. The processor's clock is the
    caller's, so that the kits replaced by restores can be let go between runs. */
struct LongSoundProcessor
{
    explicit LongSoundProcessor (double rate)
    {
        const int n = (int) (rate * 30.0);
        juce::AudioBuffer<float> audio (2, n);
        juce::Random rng (7);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                audio.setSample (ch, i, (rng.nextFloat() * 2.0f - 1.0f) * 0.3f);

        p.clock = [this] { return now; };
        auto sample = Processor::makeSample (std::move (audio), rate, "long.wav", -1);
        p.editKit ([&] (Kit& k) { k.sample = sample; }, false);
        letRetiredKitsGo();
    }

    void letRetiredKitsGo()
    {
        now += 10000.0;
        p.timerCallback();
    }

    juce::MemoryBlock saved()
    {
        juce::MemoryBlock block;
        p.getStateInformation (block);
        return block;
    }

    Processor p;
    double now = 0.0;
};
} // namespace obt::bench

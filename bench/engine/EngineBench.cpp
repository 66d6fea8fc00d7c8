// The cost of one 512-sample engine block at 48 kHz, idle and at full load. The counter
// "share_of_real_time" is the time spent per second of audio: 0.01 means 1 % of one core (the library
// prints it with a time unit, so 128us reads 0.000128).

#include "Engine.h"
#include "EngineWorkloads.h"
#include "JuceBaselines.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = obt::bench::loadRate;
constexpr int block = obt::bench::loadBlock;

void addShareOfRealTime (benchmark::State& state)
{
    state.counters["share_of_real_time"] = benchmark::Counter (
        block / rate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void engineBlockIdle (benchmark::State& state)
{
    const auto kit = obt::bench::longKit();
    obt::Engine engine;
    engine.prepare (rate, block);
    std::vector<float> left (block), right (block);
    double ppq = 0.0;
    for (auto _ : state)
    {
        engine.process (left.data(), right.data(), block, ppq, 120.0, false, 0, &kit, nullptr, false);
        benchmark::DoNotOptimize (left.data());
    }
    addShareOfRealTime (state);
}
BENCHMARK (engineBlockIdle);

void engineBlockFullLoad (benchmark::State& state)
{
    obt::bench::FullLoad load;
    int fewestVoices = obt::Engine::maxVoices;
    for (auto _ : state)
    {
        load.block();
        benchmark::DoNotOptimize (load.left.data());
        if (load.blocks > 1)
            fewestVoices = std::min (fewestVoices, load.activeVoices());
    }
    addShareOfRealTime (state);
    state.counters["fewest_voices"] = fewestVoices;
}
BENCHMARK (engineBlockFullLoad);
} // namespace

//==============================================================================
// Our 24 voices against JUCE's sampler doing the same work, and our reverb against JUCE's, in one run: the
// ratios of these pairs are the figures to watch (wall-clock times differ several-fold between machines).

namespace
{
template <typename Sampler>
void twentyFourVoices (benchmark::State& state)
{
    Sampler s;
    int blocks = 0;
    for (auto _ : state)
    {
        if (blocks++ % obt::bench::samplerRound == 0)
            s.startAll();
        else
            s.block();
        benchmark::ClobberMemory();
    }
    addShareOfRealTime (state);
}
BENCHMARK (twentyFourVoices<obt::bench::OurSampler>)->Name ("twentyFourVoices/ours");
BENCHMARK (twentyFourVoices<obt::bench::JuceSampler>)->Name ("twentyFourVoices/juceSynthesiser");

struct ReverbInput
{
    ReverbInput() : in (2, block), out (2, block)
    {
        juce::Random rng (3);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                in.setSample (ch, i, rng.nextFloat() - 0.5f);
    }
    juce::AudioBuffer<float> in, out;
};

void reverbOurs (benchmark::State& state)
{
    ReverbInput b;
    obt::dsp::Vale vale;
    vale.prepare (rate);
    const obt::dsp::ValeParams params;
    for (auto _ : state)
    {
        vale.process (b.in.getReadPointer (0), b.in.getReadPointer (1), b.out.getWritePointer (0),
                      b.out.getWritePointer (1), block, params);
        benchmark::ClobberMemory();
    }
    addShareOfRealTime (state);
}
BENCHMARK (reverbOurs)->Name ("reverb/ours");

void reverbJuce (benchmark::State& state)
{
    ReverbInput b;
    juce::Reverb reverb;
    reverb.setSampleRate (rate);
    for (auto _ : state)
    {
        b.out.makeCopyOf (b.in, true);   // JUCE's reverb works in place
        reverb.processStereo (b.out.getWritePointer (0), b.out.getWritePointer (1), block);
        benchmark::ClobberMemory();
    }
    addShareOfRealTime (state);
}
BENCHMARK (reverbJuce)->Name ("reverb/juceReverb");
} // namespace

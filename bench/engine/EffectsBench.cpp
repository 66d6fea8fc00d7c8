// Cost of the delay and the reverb per sample, and of the reset that switching either on runs inside a block.

#include "Delay.h"
#include "Reverb.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace
{
constexpr int blockSize = 512;

struct Buffers
{
    std::vector<float> inL, inR, outL, outR;

    Buffers() : inL (blockSize), inR (blockSize), outL (blockSize), outR (blockSize)
    {
        std::uint32_t x = 1;
        for (int i = 0; i < blockSize; ++i)
        {
            x = x * 1664525u + 1013904223u;
            inL[(size_t) i] = (float) (x >> 8) / 8388608.0f - 1.0f;
            inR[(size_t) i] = -inL[(size_t) i];
        }
    }

    template <typename Effect, typename Params>
    void process (Effect& fx, const Params& p)
    {
        fx.process (inL.data(), inR.data(), outL.data(), outR.data(), blockSize, p);
        benchmark::DoNotOptimize (outL.data());
        benchmark::DoNotOptimize (outR.data());
    }
};

obt::dsp::DriftParams delayParams (double rate)
{
    obt::dsp::DriftParams p;
    p.stereoMode = 2;
    p.delaySamples = obt::delayTimeInSamples (2, 120.0, rate);
    p.feedback = 0.6f;
    return p;
}

obt::dsp::ValeParams hallParams() { return {}; }

void setTimePerSample (benchmark::State& state)
{
    state.counters["per_sample"] = benchmark::Counter (
        blockSize, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

/** Blocks of 512 once the lines have been filled all round, so every read is a steady-state one. */
template <typename Effect, typename Params>
void steadyBlocks (benchmark::State& state, const Params& p)
{
    const double rate = (double) state.range (0);
    Effect fx;
    fx.prepare (rate);
    Buffers b;
    for (int i = 0; i < (int) (6.0 * rate) / blockSize; ++i)
        b.process (fx, p);

    for (auto _ : state)
        b.process (fx, p);
    setTimePerSample (state);
}

void delayBlock (benchmark::State& state) { steadyBlocks<obt::dsp::Drift> (state, delayParams ((double) state.range (0))); }
void reverbBlock (benchmark::State& state) { steadyBlocks<obt::dsp::Vale> (state, hallParams()); }
BENCHMARK (delayBlock)->Arg (48000)->Arg (192000);
BENCHMARK (reverbBlock)->Arg (48000)->Arg (192000);

/** The block in which an effect is switched on: a reset, then a block of 512 from empty lines. */
template <typename Effect, typename Params>
void resetBlocks (benchmark::State& state, const Params& p)
{
    Effect fx;
    fx.prepare ((double) state.range (0));
    Buffers b;
    for (auto _ : state)
    {
        fx.reset();
        b.process (fx, p);
    }
    setTimePerSample (state);
}

void delayResetBlock (benchmark::State& state) { resetBlocks<obt::dsp::Drift> (state, delayParams ((double) state.range (0))); }
void reverbResetBlock (benchmark::State& state) { resetBlocks<obt::dsp::Vale> (state, hallParams()); }
BENCHMARK (delayResetBlock)->Arg (48000)->Arg (192000);
BENCHMARK (reverbResetBlock)->Arg (48000)->Arg (192000);

/** The reset alone. */
template <typename Effect>
void resetOnly (benchmark::State& state)
{
    Effect fx;
    fx.prepare ((double) state.range (0));
    for (auto _ : state)
    {
        fx.reset();
        benchmark::ClobberMemory();
    }
}
BENCHMARK (resetOnly<obt::dsp::Drift>)->Arg (192000);
BENCHMARK (resetOnly<obt::dsp::Vale>)->Arg (192000);

/** For comparison: wiping the two delay lines of 192 kHz outright, which the reset avoids. */
void wipeDelayLines (benchmark::State& state)
{
    std::vector<float> lines (2 * 1048576);
    for (auto _ : state)
    {
        std::fill (lines.begin(), lines.end(), 0.0f);
        benchmark::ClobberMemory();
    }
}
BENCHMARK (wipeDelayLines);
} // namespace

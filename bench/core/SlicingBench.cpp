/*
 * Times analysing a thirty-second mono phrase and cutting it into slices, each at 48 kHz and at
 * 192 kHz.
 */
#include "Slicing.h"
#include "CoreWorkloads.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
using obt::bench::longPhrase;

void analyzeThirtySeconds (benchmark::State& state)
{
    // The argument is the sample rate, passed both to longPhrase and to analyze.
    const auto rate = (double) state.range (0);
    const auto mono = longPhrase (rate);
    for (auto _ : state)
    {
        auto analysis = obt::analyze (mono, rate);
        benchmark::DoNotOptimize (analysis);
    }
}
BENCHMARK (analyzeThirtySeconds)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);

void autoSlicesThirtySeconds (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto mono = longPhrase (rate);
    // Analysis runs once before the loop, so only autoSlices is timed, reusing the same analysis
    // on each iteration.
    const auto analysis = obt::analyze (mono, rate);
    for (auto _ : state)
    {
        auto slices = obt::autoSlices (mono, analysis, 0.5f);
        benchmark::DoNotOptimize (slices);
    }
}
BENCHMARK (autoSlicesThirtySeconds)->Arg (48000)->Arg (192000)->Unit (benchmark::kMicrosecond);
} // namespace

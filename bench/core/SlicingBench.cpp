#include "Slicing.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace
{
/** Thirty seconds of a stereo phrase (sung-like tones with breaths between), mixed to mono as a load does. */
std::vector<float> longPhrase (double rate)
{
    const int length = (int) std::lround (30.0 * rate);
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();

    std::mt19937 rng (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (double t = 0.1; t < 30.0; t += 0.1 + 0.3 * unit (rng))
    {
        const double hz = 150.0 + 400.0 * unit (rng);
        const double gain = 0.1 + 0.5 * unit (rng);
        const int from = (int) std::lround (t * rate);
        const int to = std::min (length, from + (int) std::lround ((0.1 + 0.4 * unit (rng)) * rate));
        for (int i = from; i < to; ++i)
        {
            const double phase = 2.0 * 3.141592653589793 * hz * (i - from) / rate;
            const double env = std::min (1.0, (i - from) / (0.01 * rate)) * std::min (1.0, (to - i) / (0.02 * rate));
            buffer.addSample (0, i, (float) (gain * env * std::sin (phase)));
            buffer.addSample (1, i, (float) (gain * env * std::sin (phase + 0.3)));
        }
        t += (to - from) / rate;
    }
    return obt::mixToMono (buffer);
}

void analyzeThirtySeconds (benchmark::State& state)
{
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
    const auto analysis = obt::analyze (mono, rate);
    for (auto _ : state)
    {
        auto slices = obt::autoSlices (mono, analysis, 0.5f);
        benchmark::DoNotOptimize (slices);
    }
}
BENCHMARK (autoSlicesThirtySeconds)->Arg (48000)->Arg (192000)->Unit (benchmark::kMicrosecond);
} // namespace

#include "Generator.h"

#include <benchmark/benchmark.h>

namespace
{
constexpr double rate = 48000.0;

/** Sixteen slices of lengths from 40 ms to 1.6 s, the most a kit holds. */
std::vector<obt::Slice> sixteenSlices()
{
    std::vector<obt::Slice> slices;
    int start = 0;
    for (int i = 0; i < 16; ++i)
    {
        const int length = 2000 + (i * 7919) % 75000;
        slices.push_back ({ 16 - i, start, start + length });
        start += length;
    }
    return slices;
}

void generate16Slices (benchmark::State& state)
{
    const auto slices = sixteenSlices();
    const auto style = (int) state.range (0);
    std::uint32_t seed = 1;
    for (auto _ : state)
    {
        auto p = obt::generate (slices, style, 0.6f, seed++, rate);
        benchmark::DoNotOptimize (p);
    }
    state.SetLabel (obt::styleNames()[style].toStdString());
}
BENCHMARK (generate16Slices)->DenseRange (0, 4);

void variation16Slices (benchmark::State& state)
{
    const auto slices = sixteenSlices();
    const auto source = obt::generate (slices, 0, 0.4f, 1, rate);
    const auto amount = (float) state.range (0) / 100.0f;
    std::uint32_t seed = 101;
    for (auto _ : state)
    {
        auto p = obt::variation (source, slices, 0, amount, seed++, rate);
        benchmark::DoNotOptimize (p);
    }
}
// 0.3 runs three operations; at 1 six, some of which splice in a freshly generated pattern.
BENCHMARK (variation16Slices)->Arg (30)->Arg (100);
} // namespace

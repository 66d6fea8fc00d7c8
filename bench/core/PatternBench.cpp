/*
 * Times two pattern operations: turning a busy sixteen-step pattern into text and parsing it back,
 * and finding the next hit in a pattern with one hit.
 */
#include "Pattern.h"

#include <benchmark/benchmark.h>

namespace
{
obt::Pattern busyPattern()
{
    obt::Pattern p {};
    for (int i = 0; i < 16; ++i)
        p[(size_t) i] = { i % 5 == 4 ? -1 : i % 7 + 1, 0.25f + 0.05f * (float) i, 0.8f, i % 5 - 2, i % 4 + 1, i % 3 == 0 };
    return p;
}

void patternTextRoundTrip (benchmark::State& state)
{
    const auto pattern = busyPattern();
    for (auto _ : state)
    {
        auto back = obt::patternFromString (obt::toString (pattern));
        benchmark::DoNotOptimize (back);
    }
}
BENCHMARK (patternTextRoundTrip);

void stepsToNextHitSparse (benchmark::State& state)
{
    obt::Pattern p {};
    p[15].slice = 1;
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (obt::stepsToNextHit (p, i++));
}
BENCHMARK (stepsToNextHitSparse);
} // namespace

#include "Voices.h"

#include <benchmark/benchmark.h>

namespace
{
// The first instance of the plug-in in a host renders voice 0 at start-up; the others render when chosen.
void renderVoice (benchmark::State& state)
{
    const int index = (int) state.range (0);
    for (auto _ : state)
    {
        auto buffer = obt::voices::render (index);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
    }
    state.SetLabel (obt::voices::list()[(size_t) index].name);
}
BENCHMARK (renderVoice)->ArgName ("voice")->DenseRange (0, 6)->Unit (benchmark::kMillisecond);
} // namespace

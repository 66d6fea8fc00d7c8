// Loading FLAC files as the processor's load does, through the reader: a valid 30 s stream of noise beside
// hostile files of a few MiB, and a plain read of the same bytes. A hostile file costs about what a valid
// 30 s stream costs, at a constant per byte close to a plain read, never what its frames claim. Compare the
// rows of one run (ratios), not times across machines.

#include "FlacWorkloads.h"
#include "SoundFileSource.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using namespace obt;
using namespace obt::bench;

constexpr size_t mib = 1 << 20;

const juce::File& fixture (const juce::String& kind, size_t bytes)
{
    return madeOnce (kind + juce::String ((juce::int64) bytes), ".flac",
                     [&] { return kind == "valid" ? noiseFlac (30.0) : hostileFlac (kind, bytes); });
}

void load (benchmark::State& state, const char* kind)
{
    const auto& file = fixture (kind, (size_t) state.range (0) * mib);
    juce::int64 samples = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (samples = loadThirtySeconds (file));
    state.counters["MiB"] = (double) file.getSize() / mib;
    state.counters["seconds"] = (double) samples / flacRate;
    state.SetBytesProcessed (state.iterations() * file.getSize());
}

/** Every byte of a file read once in 64 KiB blocks through the descriptor the reader uses: the floor. */
void plainRead (benchmark::State& state, const char* kind)
{
    const auto& file = fixture (kind, (size_t) state.range (0) * mib);
    std::vector<char> block (1 << 16);
    for (auto _ : state)
    {
        const SoundFileSource source (file);
        for (juce::int64 at = 0; at < source.size(); at += (juce::int64) block.size())
            benchmark::DoNotOptimize (source.readAt (at, block.data(), (int) block.size()));
    }
    state.counters["MiB"] = (double) file.getSize() / mib;
    state.SetBytesProcessed (state.iterations() * file.getSize());
}

BENCHMARK_CAPTURE (load, valid30s, "valid")->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (load, falseHeaders, "false-headers")->Arg (1)->Arg (8)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (load, falseHeadersWithBodies, "false-headers-with-bodies")->Arg (1)->Arg (8)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (load, repeatedFrames, "repeated-frames")->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (load, backwardFrames, "backward-frames")->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (plainRead, valid30s, "valid")->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (plainRead, falseHeaders, "false-headers")->Arg (8)->Unit (benchmark::kMillisecond);
} // namespace

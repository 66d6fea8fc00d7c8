// Loading MP3 files as the processor's load does, through the reader: a valid 30 s stream beside libsndfile's
// own read of the same file (by its path), and hostile files of a few MiB beside a valid file of their size.
// Loading costs no more per second of sound than libsndfile's read, and a hostile file no more than a valid
// one of its size. Compare the rows of one run (ratios), not times across machines.

#include "Mp3Workloads.h"

#include <benchmark/benchmark.h>


namespace
{
using namespace obt;
using namespace obt::bench;

constexpr size_t mib = 1 << 20;

const juce::File& fixture (const juce::String& kind, size_t bytes)
{
    return madeOnce (kind + juce::String ((juce::int64) bytes), ".mp3", [&] { return mp3Of (kind, bytes); });
}

void run (benchmark::State& state, const char* kind, juce::int64 (*read) (const juce::File&))
{
    const auto& file = fixture (kind, (size_t) state.range (0) * mib);
    juce::int64 samples = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize (samples = read (file));
    state.counters["MiB"] = (double) file.getSize() / mib;
    state.counters["seconds"] = (double) samples / mp3Rate;
    state.SetBytesProcessed (state.iterations() * file.getSize());
}

void load (benchmark::State& state, const char* kind) { run (state, kind, loadThirtySeconds); }
void libsndfileRead (benchmark::State& state, const char* kind) { run (state, kind, readWithLibsndfile); }

BENCHMARK_CAPTURE (load, valid30s, "valid")->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (libsndfileRead, valid30s, "valid")->Arg (0)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (load, validOfSize, "valid-of-size")->Arg (4)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (load, falseHeaders, "false-headers")->Arg (1)->Arg (4)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (load, repeatedFrames, "repeated-frames")->Arg (4)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (load, noiseFrames, "noise-frames")->Arg (4)->Unit (benchmark::kMillisecond);
BENCHMARK_CAPTURE (load, freeFormatLures, "free-format-lures")->Arg (4)->Unit (benchmark::kMillisecond);
} // namespace

#include "Export.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
/** Sixteen slices of a two-second sound, every step a hit repeated four times: as many voices as play. */
obt::Kit busyKit()
{
    constexpr int sliceLength = 6000;
    auto sample = std::make_shared<obt::SampleData>();
    sample->audio.setSize (2, 16 * sliceLength);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 16 * sliceLength; ++i)
            sample->audio.setSample (ch, i, 0.4f * std::sin (0.03f * (float) i) * std::exp (-2.0f * (float) (i % sliceLength) / sliceLength));
    sample->sampleRate = 48000.0;

    obt::Kit kit;
    kit.sample = sample;
    for (int k = 0; k < 16; ++k)
        kit.slices.push_back ({ k + 1, k * sliceLength, (k + 1) * sliceLength });
    for (int i = 0; i < 16; ++i)
        kit.patterns[0][(size_t) i] = { 1 + (i * 5) % 16, 1.0f, 0.9f, i % 5 - 2, 4, i % 3 == 0 };
    return kit;
}

/** The longest export there is: 8 steps per bar at a slow tempo and 192 kHz, two cycles rendered through
    the tone filter, the delay and the reverb. The argument is the tempo; 60 BPM is the "Tempo" parameter's
    lowest, just above 20 BPM the slowest host tempo that counts. */
void renderPatternWorstCase (benchmark::State& state)
{
    const auto kit = busyKit();
    obt::Settings settings;
    settings.stepsPerBar = 8;
    settings.mono = false;
    settings.swing = 0.5f;
    settings.tone = 5000.0f;
    settings.delayOn = true;
    settings.reverbOn = true;

    const double bpm = (double) state.range (0);
    const double rate = 192000.0;
    double renderedSeconds = 0.0;
    for (auto _ : state)
    {
        auto loop = obt::renderPattern (kit, 0, settings, bpm, rate);
        renderedSeconds += 2.0 * loop.getNumSamples() / rate;
        benchmark::DoNotOptimize (loop.getReadPointer (0));
    }
    // Seconds of audio rendered per second of work: how much faster than real time the export runs.
    state.counters["realtime"] = benchmark::Counter (renderedSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK (renderPatternWorstCase)->Arg (60)->Arg (21)->Unit (benchmark::kMillisecond);

void buildMidiBusyPattern (benchmark::State& state)
{
    const auto kit = busyKit();
    obt::Settings settings;
    settings.swing = 1.0f;
    for (auto _ : state)
    {
        auto midi = obt::buildMidi (kit, 0, settings, 120.0);
        benchmark::DoNotOptimize (midi);
    }
}
BENCHMARK (buildMidiBusyPattern);
} // namespace

// Creating a processor (the first with the voice cache cold, then warm) and one audio block at full load:
// 24 voices, dense MIDI, the tone filter moving, delay and reverb on.

#include "Processor.h"

#include <benchmark/benchmark.h>

namespace
{
// Registered first so that it runs while no processor has rendered voice 0 yet: one iteration only, as the
// cache is never emptied.
void createProcessorColdCache (benchmark::State& state)
{
    for (auto _ : state)
    {
        obt::Processor p;
        benchmark::DoNotOptimize (p.kit());
    }
}
BENCHMARK (createProcessorColdCache)->Iterations (1)->Unit (benchmark::kMillisecond);

void createProcessorWarmCache (benchmark::State& state)
{
    for (auto _ : state)
    {
        obt::Processor p;
        benchmark::DoNotOptimize (p.kit());
    }
}
BENCHMARK (createProcessorWarmCache)->Unit (benchmark::kMillisecond);

struct StoppedHostAtTempo final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm (140.0);
        return info;
    }
};

void processBlockFullLoad (benchmark::State& state)
{
    const int n = (int) state.range (0);
    obt::Processor p;
    StoppedHostAtTempo head;
    p.setPlayHead (&head);
    p.setParam (obt::pid::mono, 0);
    p.setParam (obt::pid::delayOn, 1);
    p.setParam (obt::pid::reverbOn, 1);
    p.setParam (obt::pid::tone, 5000);
    p.playRequested = true;
    p.prepareToPlay (48000.0, n);

    juce::AudioBuffer<float> out (2, n);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    int note = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        midi.clear();
        for (int e = 0; e < 8; ++e)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60 + (note++ % 16), (juce::uint8) 100), e * n / 8);
        p.setParam (obt::pid::tone, note % 2 == 0 ? 5000.0f : 4000.0f);   // keeps the filter moving
        state.ResumeTiming();

        p.processBlock (out, midi);
        benchmark::DoNotOptimize (out.getReadPointer (0));
    }
    p.setPlayHead (nullptr);
    state.SetItemsProcessed (state.iterations() * n);
}
BENCHMARK (processBlockFullLoad)->Arg (64)->Arg (512)->Unit (benchmark::kMicrosecond);
/** A processor holding 30 seconds of stereo noise at the given rate, as a user's sound. */
std::unique_ptr<obt::Processor> processorWithLongSound (double rate)
{
    const int n = (int) (rate * 30.0);
    juce::AudioBuffer<float> audio (2, n);
    juce::Random rng (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            audio.setSample (ch, i, (rng.nextFloat() * 2.0f - 1.0f) * 0.3f);

    auto p = std::make_unique<obt::Processor>();
    auto sample = obt::Processor::makeSample (std::move (audio), rate, "long.wav", -1);
    p->editKit ([&] (obt::Kit& k) { k.sample = sample; }, false);
    return p;
}

void saveThirtySeconds (benchmark::State& state)
{
    auto p = processorWithLongSound ((double) state.range (0));
    juce::MemoryBlock block;
    for (auto _ : state)
        p->getStateInformation (block);
    state.counters["bytes"] = (double) block.getSize();
}
BENCHMARK (saveThirtySeconds)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);

void restoreThirtySeconds (benchmark::State& state)
{
    auto p = processorWithLongSound ((double) state.range (0));
    juce::MemoryBlock block;
    p->getStateInformation (block);
    for (auto _ : state)
        p->setStateInformation (block.getData(), (int) block.getSize());
    state.counters["bytes"] = (double) block.getSize();
}
BENCHMARK (restoreThirtySeconds)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

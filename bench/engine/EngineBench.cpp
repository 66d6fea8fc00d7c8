// The cost of one 512-sample engine block at 48 kHz, idle and at full load. The counter
// "share_of_real_time" is the time spent per second of audio: 0.01 means 1 % of one core (the library
// prints it with a time unit, so 128us reads 0.000128).

#include "Engine.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

/** A voice-like sound of 24 s, cut into 16 slices of 1.5 s. */
obt::Kit longKit()
{
    const int sliceLength = (int) (1.5 * rate);
    const int total = 16 * sliceLength;
    auto sample = std::make_shared<obt::SampleData>();
    sample->audio.setSize (2, total);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* d = sample->audio.getWritePointer (ch);
        for (int i = 0; i < total; ++i)
            d[i] = 0.5f * std::sin (0.05f * (float) i + (float) ch) + 0.2f * std::sin (0.31f * (float) i);
    }
    sample->sampleRate = 44100.0;    // a rate other than the output's, as a user file often has

    obt::Kit kit;
    kit.sample = sample;
    for (int i = 0; i < 16; ++i)
        kit.slices.push_back ({ i + 1, i * sliceLength, (i + 1) * sliceLength });
    for (auto& pattern : kit.patterns)
        for (int s = 0; s < 16; ++s)
            pattern[(size_t) s] = { s % 16 + 1, 1.0f, 0.8f, s % 5 - 2, s % 4 + 1, s % 3 == 0 };
    return kit;
}

void addShareOfRealTime (benchmark::State& state)
{
    state.counters["share_of_real_time"] = benchmark::Counter (
        block / rate, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void engineBlockIdle (benchmark::State& state)
{
    const auto kit = longKit();
    obt::Engine engine;
    engine.prepare (rate, block);
    std::vector<float> left (block), right (block);
    double ppq = 0.0;
    for (auto _ : state)
    {
        engine.process (left.data(), right.data(), block, ppq, 120.0, false, 0, &kit, nullptr, false);
        benchmark::DoNotOptimize (left.data());
    }
    addShareOfRealTime (state);
}
BENCHMARK (engineBlockIdle);

void engineBlockFullLoad (benchmark::State& state)
{
    // 24 voices kept busy by slice keys every 16 blocks (stealing keeps the table full), the pattern running
    // with repeats on top, the tone filter closed down, delay and reverb on.
    const auto kit = longKit();
    obt::Engine engine;
    engine.settings.mono = false;
    engine.settings.tone = 4000.0f;
    engine.settings.delayOn = true;
    engine.settings.reverbOn = true;
    engine.prepare (rate, block);

    juce::MidiBuffer keys;
    for (int i = 0; i < obt::Engine::maxVoices; ++i)
        keys.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 16, (juce::uint8) 100), i * 20);

    std::vector<float> left (block), right (block);
    const double beatsPerBlock = block * 120.0 / 60.0 / rate;
    int blocks = 0;
    int fewestVoices = obt::Engine::maxVoices;
    for (auto _ : state)
    {
        const bool retrigger = blocks % 16 == 0;
        engine.process (left.data(), right.data(), block, blocks * beatsPerBlock, 120.0, true, 0, &kit,
                        retrigger ? &keys : nullptr, false);
        benchmark::DoNotOptimize (left.data());

        if (blocks++ > 0)
        {
            int active = 0;
            for (const auto& v : engine.voices)
                active += v.active ? 1 : 0;
            fewestVoices = std::min (fewestVoices, active);
        }
    }
    addShareOfRealTime (state);
    state.counters["fewest_voices"] = fewestVoices;
}
BENCHMARK (engineBlockFullLoad);
} // namespace

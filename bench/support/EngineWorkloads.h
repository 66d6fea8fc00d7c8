#pragma once

// The fixed pieces of work that the benchmarks time and scripts/profile.sh counts in instructions, written
// once so that both measure the same thing.

#include "Engine.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace obt::bench
{
constexpr double loadRate = 48000.0;
constexpr int loadBlock = 512;

/** A voice-like sound of 24 s at 44.1 kHz (a rate other than the output's, as a user file often has). */
inline std::shared_ptr<const SampleData> longSound()
{
    const int total = 16 * (int) (1.5 * loadRate);
    auto sample = std::make_shared<SampleData>();
    sample->audio.setSize (2, total);
    for (int ch = 0; ch < 2; ++ch)
    {
        auto* d = sample->audio.getWritePointer (ch);
        for (int i = 0; i < total; ++i)
            d[i] = 0.5f * std::sin (0.05f * (float) i + (float) ch) + 0.2f * std::sin (0.31f * (float) i);
    }
    sample->sampleRate = 44100.0;
    return sample;
}

/** The long sound cut into 16 slices of 1.5 s, every slot a busy pattern with repeats, pitches and reversals. */
inline Kit longKit()
{
    const int sliceLength = (int) (1.5 * loadRate);
    Kit kit;
    kit.sample = longSound();
    for (int i = 0; i < 16; ++i)
        kit.slices.push_back ({ i + 1, i * sliceLength, (i + 1) * sliceLength });
    for (auto& pattern : kit.patterns)
        for (int s = 0; s < 16; ++s)
            pattern[(size_t) s] = { s % 16 + 1, 1.0f, 0.8f, s % 5 - 2, s % 4 + 1, s % 3 == 0 };
    return kit;
}

/** Full load: 24 voices kept busy by slice keys every 16 blocks (stealing keeps the table full), the pattern
    running with repeats on top, the tone filter closed down, delay and reverb on; 512-sample blocks at 48 kHz. */
struct FullLoad
{
    FullLoad()
    {
        engine.settings.mono = false;
        engine.settings.tone = 4000.0f;
        engine.settings.delayOn = true;
        engine.settings.reverbOn = true;
        engine.prepare (loadRate, loadBlock);
        for (int i = 0; i < Engine::maxVoices; ++i)
            keys.addEvent (juce::MidiMessage::noteOn (1, 60 + i % 16, (juce::uint8) 100), i * 20);
    }

    void block()
    {
        const double beatsPerBlock = loadBlock * 120.0 / 60.0 / loadRate;
        engine.process (left.data(), right.data(), loadBlock, blocks * beatsPerBlock, 120.0, true, 0, &kit,
                        blocks % 16 == 0 ? &keys : nullptr, false);
        ++blocks;
    }

    int activeVoices() const
    {
        int active = 0;
        for (const auto& v : engine.voices)
            active += v.active ? 1 : 0;
        return active;
    }

    Kit kit = longKit();
    Engine engine;
    juce::MidiBuffer keys;
    std::vector<float> left = std::vector<float> (loadBlock), right = std::vector<float> (loadBlock);
    int blocks = 0;
};

} // namespace obt::bench

#pragma once

// JUCE's own sampler and reverb, set up to do the work our voices and our reverb do, as baselines to measure
// ours against in the same run.

#include "EngineWorkloads.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace obt::bench
{
/** Reads a buffer as if it were a file, for JUCE's sampler sound, which loads from a reader. */
class BufferReader final : public juce::AudioFormatReader
{
public:
    BufferReader (const juce::AudioBuffer<float>& b, double rate) : juce::AudioFormatReader (nullptr, "buffer"), buffer (b)
    {
        sampleRate = rate;
        bitsPerSample = 32;
        usesFloatingPointData = true;
        lengthInSamples = buffer.getNumSamples();
        numChannels = (unsigned int) buffer.getNumChannels();
    }

    bool readSamples (int* const* dest, int numDestChannels, int startOffsetInDestBuffer, juce::int64 start,
                      int numSamples) override
    {
        for (int ch = 0; ch < numDestChannels; ++ch)
        {
            if (dest[ch] == nullptr)
                continue;
            auto* out = reinterpret_cast<float*> (dest[ch]) + startOffsetInDestBuffer;
            for (int i = 0; i < numSamples; ++i)
            {
                const auto at = start + i;
                out[i] = ch < buffer.getNumChannels() && at < buffer.getNumSamples() ? buffer.getSample (ch, (int) at) : 0.0f;
            }
        }
        return true;
    }

private:
    const juce::AudioBuffer<float>& buffer;
};

constexpr int baselineVoices = Engine::maxVoices;
constexpr int firstBaselineNote = 40;
constexpr int baselineRootNote = firstBaselineNote + 12;

/** Voice v plays the sound this many semitones from its own pitch, in both samplers. */
constexpr int baselinePitch (int v) { return firstBaselineNote + v - baselineRootNote; }

/** 24 voices of a juce::Synthesiser with SamplerVoices playing one sound on 24 notes an octave either side of
    its root (2 ms attack, 4 ms release, like ours). */
struct JuceSampler
{
    JuceSampler()
    {
        const auto sound = longSound();
        BufferReader reader (sound->audio, sound->sampleRate);
        juce::BigInteger notes;
        notes.setRange (firstBaselineNote, baselineVoices, true);
        for (int v = 0; v < baselineVoices; ++v)
            synth.addVoice (new juce::SamplerVoice());
        synth.addSound (new juce::SamplerSound ("long", reader, notes, baselineRootNote, 0.002, 0.004, 30.0));
        synth.setCurrentPlaybackSampleRate (loadRate);
        out.setSize (2, loadBlock);
    }

    /** Starts every voice afresh (the notes of the previous round end first). */
    void startAll()
    {
        juce::MidiBuffer midi;
        for (int v = 0; v < baselineVoices; ++v)
        {
            midi.addEvent (juce::MidiMessage::noteOff (1, firstBaselineNote + v), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, firstBaselineNote + v, (juce::uint8) 100), 0);
        }
        out.clear();
        synth.renderNextBlock (out, midi, 0, loadBlock);
    }

    void block()
    {
        out.clear();
        synth.renderNextBlock (out, empty, 0, loadBlock);
    }

    juce::Synthesiser synth;
    juce::AudioBuffer<float> out;
    juce::MidiBuffer empty;
};

/** Our engine playing the same sound at the same 24 pitches, effects off and the tone open. */
struct OurSampler
{
    OurSampler()
    {
        engine.settings.mono = false;
        engine.prepare (loadRate, loadBlock);
        kit.sample = longSound();
        const int n = kit.sample->audio.getNumSamples();
        kit.slices.push_back ({ 1, 0, n });
        block();   // the engine takes the kit's sound
    }

    void startAll()
    {
        for (int v = 0; v < baselineVoices; ++v)
            engine.startVoice (kit, 1, 0.8f, 0.0, baselinePitch (v), false, -2);
        block();
    }

    void block()
    {
        engine.process (left.data(), right.data(), loadBlock, 0.0, 120.0, false, 0, &kit, nullptr, false);
    }

    Kit kit;
    Engine engine;
    std::vector<float> left = std::vector<float> (loadBlock), right = std::vector<float> (loadBlock);
};

/** Blocks a sampler renders between restarts: every voice sounds throughout (the highest lasts 15 s). */
constexpr int samplerRound = 1000;
} // namespace obt::bench

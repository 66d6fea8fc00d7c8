#pragma once

// The engine tests' one fixture: an engine prepared at 48 kHz with a tiny synthetic kit whose output can be
// read back exactly. The sound is a row of pulses: the left channel is 1.0 inside each pulse and 0 between
// them, so with the volume at 0 dB and the tone open the left output is the sum of the voices' envelope x
// gain; the right channel is a ramp of index / 1024 throughout, so 1024 x right / left is the sample a
// single voice reads.

#include "Engine.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <utility>
#include <vector>

namespace obt::test
{
constexpr double testRate = 48000.0;
constexpr int pulseLength = 2400;   // 50 ms
constexpr int pulseGap = 600;
constexpr int pulseSpacing = pulseLength + pulseGap;

inline std::shared_ptr<const SampleData> soundOf (const std::vector<float>& left, const std::vector<float>& right,
                                                  double sampleRate = testRate)
{
    auto s = std::make_shared<SampleData>();
    s->audio.setSize (2, (int) left.size());
    std::copy (left.begin(), left.end(), s->audio.getWritePointer (0));
    std::copy (right.begin(), right.end(), s->audio.getWritePointer (1));
    s->sampleRate = sampleRate;
    s->name = "pulses";
    return s;
}

/** `count` pulses of 2400 samples, each followed by 600 silent ones, beside a ramp of index / 1024. */
inline std::shared_ptr<const SampleData> pulseSound (int count = maxSlices, double sampleRate = testRate)
{
    const int total = count * pulseSpacing;
    std::vector<float> left ((size_t) total, 0.0f), right ((size_t) total);
    for (int i = 0; i < total; ++i)
    {
        left[(size_t) i] = i % pulseSpacing < pulseLength ? 1.0f : 0.0f;
        right[(size_t) i] = (float) i / 1024.0f;
    }
    return soundOf (left, right, sampleRate);
}

/** 1.0 on the left throughout, beside the same ramp: for slices of any length. */
inline std::shared_ptr<const SampleData> flatSound (int length, double sampleRate = testRate)
{
    std::vector<float> left ((size_t) length, 1.0f), right ((size_t) length);
    for (int i = 0; i < length; ++i)
        right[(size_t) i] = (float) i / 1024.0f;
    return soundOf (left, right, sampleRate);
}

/** The id of the slice at a list position: ids differ from positions, as they do after edits. */
constexpr int idAt (int position) { return 10 * (position + 1); }

/** One slice over each pulse, in list order, with ids 10, 20, 30 ... */
inline std::vector<Slice> pulseSlices (int count = maxSlices)
{
    std::vector<Slice> slices;
    for (int i = 0; i < count; ++i)
        slices.push_back ({ idAt (i), i * pulseSpacing, i * pulseSpacing + pulseLength });
    return slices;
}

inline Step hit (int sliceId, float gate = 1.0f, float volume = 1.0f, int pitch = 0, int repeats = 1,
                 bool reverse = false)
{
    return { sliceId, gate, volume, pitch, repeats, reverse };
}

/** A pattern that plays the slice on every step. */
inline Pattern everyStep (int sliceId)
{
    Pattern p {};
    p.fill (hit (sliceId));
    return p;
}

/** Slot k plays slice idAt (k) on every step, so a hit's slice names the slot it came from. */
inline Kit pulseKit (int slices = maxSlices)
{
    Kit kit;
    kit.sample = pulseSound();
    kit.slices = pulseSlices (slices);
    for (int k = 0; k < patternSlots; ++k)
        kit.patterns[(size_t) k] = everyStep (idAt (k % slices));
    return kit;
}

inline Kit kitOf (std::shared_ptr<const SampleData> sound, std::vector<Slice> slices)
{
    Kit kit;
    kit.sample = std::move (sound);
    kit.slices = std::move (slices);
    return kit;
}

/** The defaults, but at unity volume so that output levels read directly. */
inline Settings unitySettings()
{
    Settings s;
    s.volumeDb = 0.0f;
    return s;
}

inline juce::MidiMessage noteOn (int note, int velocity = 127)
{
    return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity);
}

inline juce::MidiMessage noteOff (int note) { return juce::MidiMessage::noteOff (1, note); }
inline juce::MidiMessage allNotesOff() { return juce::MidiMessage::allNotesOff (1); }

/** The tempo and transport that a run of blocks plays under. */
struct Clock
{
    double bpm = 120.0;
    bool playing = true;
    bool hostSync = false;
    int slot = 0;
};

/** A MIDI message at an absolute sample of a run. */
using TimedMessage = std::pair<int, juce::MidiMessage>;

struct EngineRig
{
    explicit EngineRig (int maxBlock = 4096, Settings s = unitySettings(), Kit k = pulseKit())
        : kit (std::move (k))
    {
        engine.settings = s;
        engine.prepare (testRate, maxBlock);
        left.resize ((size_t) maxBlock);
        right.resize ((size_t) maxBlock);
    }

    double samplesPerBeat (double bpm = 120.0) const { return testRate * 60.0 / bpm; }

    /** One block into `left` and `right`. */
    void block (int n, double ppq, const Clock& clock = {}, const juce::MidiBuffer* midi = nullptr)
    {
        blockWith (&kit, n, ppq, clock, midi);
    }

    void blockWith (const Kit* k, int n, double ppq, const Clock& clock = {}, const juce::MidiBuffer* midi = nullptr)
    {
        if ((size_t) n > left.size())
        {
            left.resize ((size_t) n);
            right.resize ((size_t) n);
        }
        engine.process (left.data(), right.data(), n, ppq, clock.bpm, clock.playing, clock.slot, k, midi,
                        clock.hostSync);
    }

    /** A block holding the given messages at their offsets. */
    void blockWithMidi (int n, double ppq, const Clock& clock, const std::vector<TimedMessage>& messages)
    {
        juce::MidiBuffer midi;
        for (const auto& [pos, m] : messages)
            midi.addEvent (m, pos);
        block (n, ppq, clock, &midi);
    }

    struct Run
    {
        std::vector<float> left, right;
        std::vector<Engine::Trig> trigs;    // positions counted from the run's first sample
    };

    /** `total` samples of one continuous clock from beat `startBeat`, cut into blocks of `blockSize`;
        the messages sit at absolute samples of the run. */
    Run run (int total, int blockSize, const Clock& clock = {}, const std::vector<TimedMessage>& messages = {},
             double startBeat = 0.0)
    {
        Run r;
        r.left.resize ((size_t) total);
        r.right.resize ((size_t) total);
        const double beatsPerSample = clock.bpm / 60.0 / testRate;

        for (int o = 0; o < total; o += blockSize)
        {
            const int n = std::min (blockSize, total - o);
            juce::MidiBuffer midi;
            for (const auto& [pos, m] : messages)
                if (pos >= o && pos < o + n)
                    midi.addEvent (m, pos - o);

            engine.process (r.left.data() + o, r.right.data() + o, n, startBeat + o * beatsPerSample, clock.bpm,
                            clock.playing, clock.slot, &kit, &midi, clock.hostSync);

            for (auto t : engine.trigs)
            {
                t.pos += o;
                r.trigs.push_back (t);
            }
        }
        return r;
    }

    /** Absolute positions of the step hits of a run. */
    static std::vector<int> hitPositions (const Run& r)
    {
        std::vector<int> positions;
        for (const auto& t : r.trigs)
            if (t.kind == Engine::stepHit)
                positions.push_back (t.pos);
        return positions;
    }

    Kit kit;
    Engine engine;
    std::vector<float> left, right;
};

} // namespace obt::test

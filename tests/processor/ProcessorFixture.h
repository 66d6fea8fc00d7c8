#pragma once

// What the processor tests share: a play head the test steers, one-block runs, a scratch folder for sound
// files, and a listener that counts host gestures.

#include "AllocCounter.h"
#include "Processor.h"
#include "SoundFileWriter.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <functional>

namespace obt::test
{
/** A play head whose answers the test sets; `present` false answers with no position at all. */
struct TestPlayHead final : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};
        return info;
    }

    void set (bool playing, double bpm, juce::Optional<double> ppq = 0.0)
    {
        info = {};
        info.setIsPlaying (playing);
        info.setBpm (bpm);
        if (ppq.hasValue())
            info.setPpqPosition (*ppq);
    }

    bool present = true;
    PositionInfo info;
};

inline juce::MidiBuffer noteOn (int note, int sample = 0, juce::uint8 velocity = 100)
{
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, note, velocity), sample);
    return midi;
}

/** Runs one block and returns what it output. */
inline juce::AudioBuffer<float> runBlock (Processor& p, int n, juce::MidiBuffer midi = {}, int channels = 2)
{
    juce::AudioBuffer<float> out (channels, n);
    p.processBlock (out, midi);
    return out;
}

inline float peakOf (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = juce::jmax (peak, b.getMagnitude (ch, 0, b.getNumSamples()));
    return peak;
}

/** A folder of its own in the temporary folder, removed with everything in it, where sound files are made. */
struct ScratchFolder : TempFolder
{

    /** Writes a WAV file whose channel c, sample i holds fn (c, i). */
    juce::File wav (const juce::String& name, double rate, int channels, int n,
                    const std::function<float (int, int)>& fn, int bits = 24) const
    {
        juce::WavAudioFormat wav;
        return write (wav, name, rate, channels, n, fn, bits);
    }

    /** Writes a file in the given format whose channel c, sample i holds fn (c, i). */
    juce::File write (juce::AudioFormat& format, const juce::String& name, double rate, int channels, int n,
                      const std::function<float (int, int)>& fn, int bits = 24) const
    {
        juce::AudioBuffer<float> audio (channels, n);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < n; ++i)
                audio.setSample (c, i, fn (c, i));
        const auto file = (*this)[name];
        // A stream appends to a file that is there already: a file written again must hold one sound.
        file.deleteFile();
        // Any channel count, rate and depth (32 bits: float, which can carry NaN), unlike the exports.
        auto stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (
            format.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
        EXPECT_NE (writer, nullptr);
        if (writer != nullptr)
        {
            stream.release(); // the writer owns it now
            EXPECT_TRUE (writer->writeFromAudioSampleBuffer (audio, 0, n));
        }
        return file;
    }

    /** Writes a file through libsndfile, in its `format`, whose channel c, sample i holds fn (c, i); an MP3 in
        `bitrateMode` where that is not -1. */
    juce::File sound (const juce::String& name, int format, int rate, int channels, int n,
                      const std::function<float (int, int)>& fn, int bitrateMode = -1) const
    {
        const auto file = (*this)[name];
        EXPECT_TRUE (writeSoundFile (file, format, rate, channels, n, fn, bitrateMode)) << name;
        return file;
    }
};

/** A noise burst every `period` samples over a quiet floor: a sound with clear onsets. */
inline float bursts (int i, int period = 4800)
{
    const int inBurst = i % period;
    const float noise = (float) (((juce::int64) i * 7919 + 13) % 2001 - 1000) / 1000.0f;   // i runs past 2^31 / 7919
    return inBurst < period / 3 ? 0.6f * noise * (1.0f - (float) inBurst / (float) (period / 3)) : 0.0f;
}

/** What a refused load leaves as it was: the kit, the undo depth and the status. */
struct LoadState
{
    explicit LoadState (const Processor& p) : kit (p.kit()), undoDepth (p.undoDepth()), status (p.status.get()) {}

    bool operator== (const LoadState&) const = default;

    friend std::ostream& operator<< (std::ostream& out, const LoadState& s)
    {
        return out << "kit " << s.kit.get() << ", undo depth " << s.undoDepth << ", status \"" << s.status << "\"";
    }

    std::shared_ptr<const Kit> kit;
    size_t undoDepth;
    juce::String status;
};

/** Counts what a processor reports to the host about its parameters. */
struct GestureCounter final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        ++changes;
        lastIndex = index;
    }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int) override { ++begins; }
    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int) override { ++ends; }

    int changes = 0, begins = 0, ends = 0, lastIndex = -1;
};

inline float rawParam (Processor& p, const juce::String& id) { return p.apvts.getRawParameterValue (id)->load(); }

/** Runs the message loop until `done` holds, however long a busy machine takes; a hang is left to the
    test runner's timeout. */
inline void pumpUntil (const std::function<bool()>& done)
{
    while (! done())
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}
} // namespace obt::test

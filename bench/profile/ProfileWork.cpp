// Fixed pieces of work for counting instructions under valgrind's callgrind (scripts/profile.sh). Each
// scenario prepares outside the counted part, runs a set amount of work inside it, and prints the seconds of
// audio that the counted work stands for. Without valgrind it simply runs.
//
//   profile_work SCENARIO      full | idle | idle64 | analysis | restore | export | voices | juce-voices
//                              | reverb | juce-reverb | flac | flac-false-headers | flac-repeated-frames
//                              | mp3 | mp3-libsndfile | mp3-false-headers | mp3-repeated-frames | mp3-noise-frames
//                              | mp3-free-format-lures

#include "CoreWorkloads.h"
#include "EngineWorkloads.h"
#include "Export.h"
#include "FlacWorkloads.h"
#include "JuceBaselines.h"
#include "Mp3Workloads.h"
#include "ProcessorWorkloads.h"
#include "Reverb.h"

#if __has_include(<valgrind/callgrind.h>)
 #include <valgrind/callgrind.h>
 #define OBT_COUNT_START CALLGRIND_START_INSTRUMENTATION
 #define OBT_COUNT_STOP CALLGRIND_STOP_INSTRUMENTATION
#else
 #define OBT_COUNT_START
 #define OBT_COUNT_STOP
#endif

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

using namespace obt;
using namespace obt::bench;

namespace
{
volatile float sink = 0.0f;

/** Runs `work` with counting on; returns the seconds of audio it stands for. */
double counted (double seconds, const std::function<void()>& work)
{
    OBT_COUNT_START;
    work();
    OBT_COUNT_STOP;
    return seconds;
}

int blocksOf (double seconds, int block) { return (int) std::lround (seconds * loadRate / block); }
double secondsOf (int blocks, int block) { return blocks * block / loadRate; }

double fullLoad()
{
    FullLoad load;
    for (int b = 0; b < blocksOf (1.0, loadBlock); ++b)
        load.block();
    const int blocks = blocksOf (3.0, loadBlock);
    return counted (secondsOf (blocks, loadBlock), [&]
                    {
                        for (int b = 0; b < blocks; ++b)
                            load.block();
                        sink = load.left[0];
                    });
}

/** A processor at 48 kHz that has been idle for a while: with `effects`, delay and reverb on after two
    seconds of the pattern played on the internal clock and half a minute of tails dying away. */
double processorIdle (bool effects, int block)
{
    // On the heap, as a host keeps it.
    const auto owned = std::make_unique<Processor>();
    auto& p = *owned;
    if (effects)
    {
        p.setParam (pid::delayOn, 1);
        p.setParam (pid::reverbOn, 1);
    }
    p.prepareToPlay (loadRate, block);
    juce::AudioBuffer<float> out (2, block);
    juce::MidiBuffer midi;
    const auto run = [&] (double seconds)
    {
        for (int b = 0; b < blocksOf (seconds, block); ++b)
            p.processBlock (out, midi);
    };

    if (effects)
    {
        p.playRequested = true;
        run (2.0);
        p.playRequested = false;
        run (30.0);
    }
    else
    {
        run (1.0);
    }
    const int blocks = blocksOf (10.0, block);
    return counted (secondsOf (blocks, block), [&]
                    {
                        for (int b = 0; b < blocks; ++b)
                            p.processBlock (out, midi);
                        sink = out.getSample (0, 0);
                    });
}

double analysis()
{
    const auto mono = longPhrase (48000.0);
    return counted (30.0, [&] { sink = analyze (mono, 48000.0).peakDb; });
}

double restore()
{
    const auto fixture = std::make_unique<LongSoundProcessor> (48000.0);
    const auto block = fixture->saved();
    return counted (30.0, [&] { fixture->p.setStateInformation (block.getData(), (int) block.getSize()); });
}

/** The default kit's pattern exported with delay and reverb on, 120 BPM at 48 kHz. */
double exportPattern()
{
    const auto owned = std::make_unique<Processor>();
    auto& p = *owned;
    p.setParam (pid::delayOn, 1);
    p.setParam (pid::reverbOn, 1);
    const auto kit = p.kit();
    const auto settings = p.currentSettings();
    double seconds = 0.0;
    counted (0.0, [&]
             {
                 const auto loop = renderPattern (*kit, 0, settings, 120.0, 48000.0);
                 seconds = loop.getNumSamples() / 48000.0;
                 sink = loop.getSample (0, 0);
             });
    return seconds;
}

template <typename Sampler>
double sampler()
{
    Sampler s;
    s.startAll();
    const int blocks = blocksOf (3.0, loadBlock);
    return counted (secondsOf (blocks, loadBlock), [&]
                    {
                        for (int b = 0; b < blocks; ++b)
                            s.block();
                    });
}

/** Noise through a reverb at 48 kHz in 512-sample blocks: ours, or JUCE's in place on a copy. */
double reverb (bool juceReverb)
{
    const int blocks = blocksOf (3.0, loadBlock);
    juce::AudioBuffer<float> in (2, loadBlock), out (2, loadBlock);
    juce::Random rng (3);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < loadBlock; ++i)
            in.setSample (ch, i, rng.nextFloat() - 0.5f);

    dsp::Vale ours;
    ours.prepare (loadRate);
    juce::Reverb theirs;
    theirs.setSampleRate (loadRate);
    const dsp::ValeParams params;
    const auto step = [&]
    {
        if (juceReverb)
        {
            out.makeCopyOf (in, true);
            theirs.processStereo (out.getWritePointer (0), out.getWritePointer (1), loadBlock);
        }
        else
        {
            ours.process (in.getReadPointer (0), in.getReadPointer (1), out.getWritePointer (0), out.getWritePointer (1),
                          loadBlock, params);
        }
    };
    for (int b = 0; b < blocksOf (1.0, loadBlock); ++b)
        step();
    return counted (secondsOf (blocks, loadBlock), [&]
                    {
                        for (int b = 0; b < blocks; ++b)
                            step();
                    });
}

/** A FLAC file loaded as the processor's load reads it: a valid 30 s stream, or a hostile file of 4 MiB. */
double loadFlac (const juce::String& kind)
{
    const juce::TemporaryFile temporary (".flac");
    const auto bytes = kind == "valid" ? noiseFlac (30.0) : hostileFlac (kind, 4 << 20);
    temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize());
    juce::int64 samples = 0;
    counted (0.0, [&] { samples = loadThirtySeconds (temporary.getFile()); });
    return (double) samples / flacRate;
}

/** An MP3 file read as the processor's load reads it (a valid 30 s stream, or a hostile file of 4 MiB), or the
    valid one read whole by libsndfile, opened by its path. */
double loadMp3 (const juce::String& kind, bool libsndfile = false)
{
    const juce::TemporaryFile temporary (".mp3");
    const auto bytes = mp3Of (kind, 4 << 20);
    temporary.getFile().replaceWithData (bytes.getData(), bytes.getSize());
    juce::int64 samples = 0;
    counted (0.0, [&] { samples = libsndfile ? readWithLibsndfile (temporary.getFile()) : loadThirtySeconds (temporary.getFile()); });
    const auto rate = SoundFileReader (temporary.getFile()).sampleRate();
    return rate > 0.0 ? (double) samples / rate : 0.0;
}

const struct { const char* name; std::function<double()> run; } scenarios[] = {
    { "full", fullLoad },
    { "idle", [] { return processorIdle (true, loadBlock); } },
    { "idle64", [] { return processorIdle (false, 64); } },
    { "analysis", analysis },
    { "restore", restore },
    { "export", exportPattern },
    { "voices", sampler<OurSampler> },
    { "juce-voices", sampler<JuceSampler> },
    { "reverb", [] { return reverb (false); } },
    { "juce-reverb", [] { return reverb (true); } },
    { "flac", [] { return loadFlac ("valid"); } },
    { "flac-false-headers", [] { return loadFlac ("false-headers"); } },
    { "flac-repeated-frames", [] { return loadFlac ("repeated-frames"); } },
    { "mp3", [] { return loadMp3 ("valid"); } },
    { "mp3-libsndfile", [] { return loadMp3 ("valid", true); } },
    { "mp3-false-headers", [] { return loadMp3 ("false-headers"); } },
    { "mp3-repeated-frames", [] { return loadMp3 ("repeated-frames"); } },
    { "mp3-free-format-lures", [] { return loadMp3 ("free-format-lures"); } },
    { "mp3-noise-frames", [] { return loadMp3 ("noise-frames"); } },
};
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    for (const auto& s : scenarios)
    {
        if (argc == 2 && std::strcmp (argv[1], s.name) == 0)
        {
            std::printf ("seconds %.6f\n", s.run());
            std::fflush (stdout);
            return 0;
        }
    }
    std::fprintf (stderr, "usage: profile_work");
    for (const auto& s : scenarios)
        std::fprintf (stderr, " %s", s.name);
    std::fprintf (stderr, "\n");
    return 2;
}

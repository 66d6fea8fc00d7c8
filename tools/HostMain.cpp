// obt-host: plays a VST3 bundle headlessly with a running transport and one held MIDI note, and writes
// what it outputs to a WAV file.
//
//   obt-host BUNDLE OUT.wav [--bpm 120] [--bars 4] [--note 36] [--rate 48000] [--block 512] [--tail 1]
//
// The note is held from the first beat for the given number of four-beat bars; the tail (seconds) keeps the
// transport running after the note is released, so that releases and effects ring out.

#include "Export.h"
#include "Hosting.h"

#include <iostream>

namespace
{
struct Options
{
    juce::String bundle;
    juce::File output;
    double bpm = 120.0;
    double bars = 4.0;
    int note = 36;
    double rate = 48000.0;
    int block = 512;
    double tail = 1.0;
};

bool parse (int argc, char** argv, Options& o)
{
    obt::host::CommandLine line;
    if (! obt::host::readCommandLine (argc, argv, line))
        return false;
    o.bundle = line.bundle;
    o.output = line.output;
    for (const auto& [name, v] : line.options)
    {
        if (name == "--bpm") o.bpm = v.getDoubleValue();
        else if (name == "--bars") o.bars = v.getDoubleValue();
        else if (name == "--note") o.note = v.getIntValue();
        else if (name == "--rate") o.rate = v.getDoubleValue();
        else if (name == "--block") o.block = v.getIntValue();
        else if (name == "--tail") o.tail = v.getDoubleValue();
        else return false;
    }
    return o.bpm > 0.0 && o.bars > 0.0 && o.rate >= 8000.0 && o.block > 0 && o.tail >= 0.0 && o.note >= 0 && o.note < 128;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;


    Options o;
    if (! parse (argc, argv, o))
    {
        std::cerr << "usage: obt-host BUNDLE OUT.wav [--bpm 120] [--bars 4] [--note 36] [--rate 48000] [--block 512] [--tail 1]\n";
        return 2;
    }

    juce::String error;
    auto plugin = obt::host::load (o.bundle, o.rate, o.block, error);
    if (plugin == nullptr)
    {
        std::cerr << "Could not load " << o.bundle << ": " << error << "\n";
        return 1;
    }

    const auto held = (juce::int64) std::llround (o.bars * 4.0 * 60.0 / o.bpm * o.rate);
    obt::host::Render job;
    job.sampleRate = o.rate;
    job.blockSize = o.block;
    job.bpm = o.bpm;
    job.length = held + (juce::int64) std::llround (o.tail * o.rate);
    job.events = obt::host::heldNote (o.note, 0, held);

    plugin->prepareToPlay (o.rate, o.block);
    const auto audio = obt::host::render (*plugin, job);
    plugin->releaseResources();

    // The plug-ins' own WAV writer: checked after the file is complete, and the old file survives a failure.
    if (! obt::writeWav (o.output, audio, o.rate))
    {
        std::cerr << "Could not write " << o.output.getFullPathName() << "\n";
        return 1;
    }

    float peak = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        peak = juce::jmax (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));
    std::cout << "Wrote " << o.output.getFullPathName() << " (" << plugin->getName() << ", "
              << juce::String ((double) audio.getNumSamples() / o.rate, 2) << " s, peak "
              << juce::String (juce::Decibels::gainToDecibels (peak), 1) << " dBFS)\n";
    return 0;
}

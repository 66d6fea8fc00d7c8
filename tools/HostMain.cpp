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

bool parse (const juce::StringArray& args, Options& o)
{
    juce::StringArray positional;
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        if (! a.startsWith ("--"))
        {
            positional.add (a);
            continue;
        }
        if (i + 1 >= args.size())
            return false;
        const auto v = args[++i];
        if (a == "--bpm") o.bpm = v.getDoubleValue();
        else if (a == "--bars") o.bars = v.getDoubleValue();
        else if (a == "--note") o.note = v.getIntValue();
        else if (a == "--rate") o.rate = v.getDoubleValue();
        else if (a == "--block") o.block = v.getIntValue();
        else if (a == "--tail") o.tail = v.getDoubleValue();
        else return false;
    }
    if (positional.size() != 2)
        return false;
    o.bundle = juce::File::getCurrentWorkingDirectory().getChildFile (positional[0]).getFullPathName();
    o.output = juce::File::getCurrentWorkingDirectory().getChildFile (positional[1]);
    return o.bpm > 0.0 && o.bars > 0.0 && o.rate >= 8000.0 && o.block > 0 && o.tail >= 0.0 && o.note >= 0 && o.note < 128;
}
} // namespace

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    Options o;
    if (! parse (args, o))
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

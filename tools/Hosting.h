#pragma once

// Runs a VST3 bundle the way a DAW does: through JUCE's VST3 hosting, with a play head that reports a
// tempo, a transport state and a position, and MIDI events placed at exact samples.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <utility>
#include <vector>

namespace obt::host
{
/** Loads the first plug-in of a bundle, prepared for this rate and block size; null with `error` set otherwise. */
std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& bundlePath, double sampleRate, int blockSize,
                                                 juce::String& error);

struct MidiEvent
{
    juce::int64 sample = 0;   // from the start of the render
    juce::MidiMessage message;
};

struct Render
{
    double sampleRate = 48000.0;
    int blockSize = 512;           // the blocks handed to the plug-in; may differ from the prepared size
    juce::int64 length = 0;        // samples to render
    double bpm = 120.0;
    bool playing = true;           // the host's transport
    double startBeat = 0.0;
    std::vector<MidiEvent> events; // in any order
};

/** Renders into a buffer of the plug-in's output channel count. The play head follows the render. */
juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const Render& job);

/** A tool's command line: a bundle, an output file, and "--name value" options in any order. */
struct CommandLine
{
    juce::String bundle;              // absolute path
    juce::File output;
    std::vector<std::pair<juce::String, juce::String>> options;   // in the order given
};

/** Reads argv; false when there are not exactly two positional arguments or an option has no value. */
bool readCommandLine (int argc, char** argv, CommandLine& out);

/** Two note events holding `note` from sample `from` to sample `to`. */
std::vector<MidiEvent> heldNote (int note, juce::int64 from, juce::int64 to, juce::uint8 velocity = 100);
} // namespace obt::host

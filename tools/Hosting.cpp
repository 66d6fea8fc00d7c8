#include "Hosting.h"

#include <algorithm>

namespace obt::host
{
namespace
{
class PlayHead final : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    PositionInfo info;
};
} // namespace

std::unique_ptr<juce::AudioPluginInstance> load (const juce::String& bundlePath, double sampleRate, int blockSize,
                                                 juce::String& error)
{
    juce::AudioPluginFormatManager formats;
    formats.addDefaultFormats();

    juce::AudioPluginFormat* vst3 = nullptr;
    for (auto* format : formats.getFormats())
        if (format->getName() == "VST3")
            vst3 = format;
    if (vst3 == nullptr)
    {
        error = "This build has no VST3 hosting.";
        return {};
    }

    juce::OwnedArray<juce::PluginDescription> found;
    vst3->findAllTypesForFile (found, bundlePath);
    if (found.isEmpty())
    {
        error = "No VST3 plug-in found in " + bundlePath;
        return {};
    }
    return formats.createPluginInstance (*found[0], sampleRate, blockSize, error);
}

juce::AudioBuffer<float> render (juce::AudioPluginInstance& plugin, const Render& job)
{
    auto events = job.events;
    std::stable_sort (events.begin(), events.end(), [] (const auto& a, const auto& b) { return a.sample < b.sample; });

    PlayHead head;
    plugin.setPlayHead (&head);

    const int channels = juce::jmax (plugin.getTotalNumOutputChannels(), plugin.getTotalNumInputChannels());
    juce::AudioBuffer<float> out (juce::jmax (1, plugin.getTotalNumOutputChannels()), (int) job.length);
    out.clear();
    juce::AudioBuffer<float> block (juce::jmax (1, channels), job.blockSize);
    juce::MidiBuffer midi;

    const double beatsPerSample = job.bpm / 60.0 / job.sampleRate;
    size_t nextEvent = 0;
    for (juce::int64 done = 0; done < job.length;)
    {
        const int n = (int) juce::jmin ((juce::int64) job.blockSize, job.length - done);
        const double beat = job.startBeat + (double) done * beatsPerSample;

        head.info = {};
        head.info.setBpm (job.bpm);
        head.info.setIsPlaying (job.playing);
        head.info.setPpqPosition (beat);
        head.info.setTimeInSamples (done);
        head.info.setTimeInSeconds ((double) done / job.sampleRate);
        head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature {});

        midi.clear();
        for (; nextEvent < events.size() && events[nextEvent].sample < done + n; ++nextEvent)
            midi.addEvent (events[nextEvent].message, (int) juce::jmax ((juce::int64) 0, events[nextEvent].sample - done));

        block.setSize (block.getNumChannels(), n, false, false, true);
        block.clear();
        plugin.processBlock (block, midi);

        for (int ch = 0; ch < out.getNumChannels(); ++ch)
            out.copyFrom (ch, (int) done, block, ch, 0, n);
        done += n;
    }
    plugin.setPlayHead (nullptr);
    return out;
}

std::vector<MidiEvent> heldNote (int note, juce::int64 from, juce::int64 to, juce::uint8 velocity)
{
    return { { from, juce::MidiMessage::noteOn (1, note, velocity) }, { to, juce::MidiMessage::noteOff (1, note) } };
}
bool readCommandLine (int argc, char** argv, CommandLine& out)
{
    juce::StringArray positional;
    for (int i = 1; i < argc; ++i)
    {
        const auto a = juce::String::fromUTF8 (argv[i]);
        if (! a.startsWith ("--"))
        {
            positional.add (a);
            continue;
        }
        if (i + 1 >= argc)
            return false;
        out.options.emplace_back (a, juce::String::fromUTF8 (argv[++i]));
    }
    if (positional.size() != 2)
        return false;
    const auto here = juce::File::getCurrentWorkingDirectory();
    out.bundle = here.getChildFile (positional[0]).getFullPathName();
    out.output = here.getChildFile (positional[1]);
    return true;
}
} // namespace obt::host

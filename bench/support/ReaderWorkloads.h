#pragma once

// A user's sound file loaded through the reader as the processor's load reads it, for the reader's benchmarks
// and scripts/profile.sh (FlacWorkloads.h, Mp3Workloads.h).

#include "SoundFileReader.h"

#include <functional>
#include <map>
#include <memory>

namespace obt::bench
{
/** Loads `file` as the processor's load does: the first 30 seconds, and whether there is more. */
inline juce::int64 loadThirtySeconds (const juce::File& file)
{
    SoundFileReader reader (file);
    if (! reader.opened())
        return 0;
    const auto sound = reader.read ((juce::int64) (30.0 * reader.sampleRate()));
    reader.holdsMore();
    return sound.getNumSamples();
}

/** A file made by `make` once per run, in a temporary folder, and kept under `key` (which names its kind and
    size) with `extension`. */
inline const juce::File& madeOnce (const juce::String& key, const juce::String& extension, const std::function<juce::MemoryBlock()>& make)
{
    static std::map<juce::String, std::unique_ptr<juce::TemporaryFile>> made;
    auto& file = made[key + extension];
    if (file == nullptr)
    {
        file = std::make_unique<juce::TemporaryFile> (extension);
        const auto data = make();
        file->getFile().replaceWithData (data.getData(), data.getSize());
    }
    return file->getFile();
}
} // namespace obt::bench

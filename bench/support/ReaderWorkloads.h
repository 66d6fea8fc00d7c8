#pragma once

// A user's sound file loaded through the reader as the processor's load reads it, for the reader's benchmarks
// and scripts/profile.sh (FlacWorkloads.h, Mp3Workloads.h).

#include "SoundFileReader.h"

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
} // namespace obt::bench

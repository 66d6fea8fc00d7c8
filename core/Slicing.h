#pragma once

// Analysis of a sound into level and onset curves, and its cutting into slices: at onsets with a
// sensitivity, or into equal parts of the span in which it sounds. Pure functions; they allocate, so they
// run on the message thread only.

#include "Pattern.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace obt
{
/** Per-frame analysis of a mono signal on a grid of about 8 ms. A default value has no frames and is silent. */
struct Analysis
{
    double sampleRate = 0.0;
    int hop = 0;
    int frames = 0;
    float peakDb = -100.0f;
    std::vector<float> levelDb;
    std::vector<float> onset;
};

/** The average of the buffer's channels, one value per sample. */
std::vector<float> mixToMono (const juce::AudioBuffer<float>& buffer);

Analysis analyze (const std::vector<float>& mono, double sampleRate);

// Both slicing functions expect the analysis that `analyze` made of the same mono signal; one that does not
// describe it (curves of another length, a frame past the sound's end) gives an empty list.

/** Slices at the onsets; a higher sensitivity (0 .. 1) finds more and closer ones. Empty when too quiet or short. */
std::vector<Slice> autoSlices (const std::vector<float>& mono, const Analysis& analysis, float sensitivity);

/** Up to `count` (1 .. 16) equal parts of the sounding span, leaving out silent parts. Empty when too quiet or short. */
std::vector<Slice> gridSlices (const std::vector<float>& mono, const Analysis& analysis, int count);

} // namespace obt

#pragma once

// The seven sung phrases the instrument ships with. They are not stored as audio: a small singing
// synthesizer renders each one on demand, always to the same samples, at 48 kHz.

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace obt::voices
{
/** One entry of the built-in voice catalogue. */
struct Info
{
    const char* name;
    const char* hint;
};

/** The seven built-in voices in index order; the same vector on every call, from any thread. */
const std::vector<Info>& list();

/** The rate every rendered voice is at. */
constexpr double sampleRate = 48000.0;

/** Silent samples ahead of every rendered phrase. */
constexpr int preRollSamples = 1440;

/** Renders a built-in voice: two channels at 48 kHz, a silent pre-roll, the phrase peaking at 0.708.
    The index is clamped to the catalogue. Heavy offline work that allocates: message thread only. */
juce::AudioBuffer<float> render (int index);

namespace detail
{
    /** Where each line of a voice's phrase starts, in samples after the phrase's own start (index clamped). */
    std::vector<int> lineStarts (int index);
} // namespace detail

} // namespace obt::voices

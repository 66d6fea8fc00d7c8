#pragma once

// The text form in which a user's sound travels inside the saved project: 16-bit samples behind a small
// header, zlib-compressed, in JUCE's base-64 form. The text comes back from outside, so reading it trusts
// nothing in it: sizes are checked against the text and against 30 seconds of sound before anything is
// allocated or inflated.

#include <juce_audio_basics/juce_audio_basics.h>

#include <optional>

namespace obt
{
struct UnpackedAudio
{
    juce::AudioBuffer<float> audio;   // always two channels
    double sampleRate = 0.0;
};

/** Packs the first two channels (one channel is packed as one). Non-finite samples are packed as 0. */
juce::String packAudio (const juce::AudioBuffer<float>& audio, double sampleRate);

/** Reads a packed text back; nothing when it is damaged, too long or outside 8000 to 192000 Hz. */
std::optional<UnpackedAudio> unpackAudio (const juce::String& text);
} // namespace obt

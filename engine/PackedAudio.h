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
    /** Packing the audio again would store the same header and samples: two channels, nothing behind the
        samples, no sample at -32768 (which reads back beyond full scale and packs as -32767). */
    bool packsAsRead = false;
};

/** Packs the first two channels (one channel is packed as one). Non-finite samples are packed as 0. */
juce::String packAudio (const juce::AudioBuffer<float>& audio, double sampleRate);

/** Reads a packed text back; nothing when it is damaged, too long or outside 8000 to 192000 Hz. */
std::optional<UnpackedAudio> unpackAudio (const juce::String& text);

/** The bytes of JUCE's base-64 form ("count.characters", six bits per character from the lowest bit of
    the first byte up), read exactly as juce::MemoryBlock::fromBase64Encoding reads them (characters outside
    its alphabet in the range it looks up count as zero, all others are skipped), only much faster. Nothing
    when the text has no "." or announces more than maxBytes. */
std::optional<juce::MemoryBlock> fromBase64 (const juce::String& text, juce::int64 maxBytes);
} // namespace obt

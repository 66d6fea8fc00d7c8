#pragma once

// Turning the kit into files: a pattern as a loop-ready WAV or as a MIDI file, a slice as a WAV, and the
// common stem of every export file name. Message thread only; the live engine is never touched.

#include "Kit.h"
#include "Settings.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

namespace obt
{
//==============================================================================
// Audio

/** One 16-step cycle of the slot's pattern, rendered by a private engine so that it loops seamlessly: the
    second of two rendered cycles, which carries the first cycle's tails. Two channels of
    llround(64 / stepsPerBar x 60 / bpm x sampleRate) samples. A tempo or rate that is not above 0 (or a
    cycle too long to address) gives an empty buffer. */
juce::AudioBuffer<float> renderPattern (const Kit& kit, int slot, const Settings& settings, double bpm, double sampleRate);

/** A copy of the slice at the sound's own rate with 3 ms fades at both ends (at most a quarter of the
    slice each). An id that is not in the kit, a kit without sound or a slice outside the sound gives an
    empty buffer. */
juce::AudioBuffer<float> renderSlice (const Kit& kit, int sliceId);

/** Writes the buffer as a stereo 24-bit WAV file. True only when the whole file reached the disk; an
    existing file is replaced only then and is left as it was on any failure. An empty buffer writes
    nothing and gives false. */
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate);

//==============================================================================
// MIDI

/** The slot's pattern as a two-track type 1 MIDI file at 960 ticks per quarter note: the tempo and the
    time signature on track 1, the hits on track 2, each slice on note 60 + its list position, timed as the
    engine plays them. */
juce::MidiFile buildMidi (const Kit& kit, int slot, const Settings& settings, double bpm);

/** Writes the file as a type 1 standard MIDI file, with the same guarantees as writeWav. */
bool writeMidi (const juce::File& file, const juce::MidiFile& midi);

//==============================================================================
/** The most bytes of UTF-8 that a file name may have (Linux counts bytes, not characters). */
constexpr int maxFileNameBytes = 255;

/** "FRW-Orbitone-" + the sound's name without its extension (legal in a file name, spaces as "-") + "-" +
    the slot letter + "-" + the rounded tempo + "bpm". "Vocal" stands in for a kit without sound. The
    sound's part is cut, between characters, so that every export's file name (this stem with an
    extension, or a slice's "-slice-N.wav" in place of the slot and tempo) fits in maxFileNameBytes. */
juce::String exportBaseName (const Kit& kit, int slot, double bpm);

} // namespace obt

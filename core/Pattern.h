#pragma once

// Slices, steps and patterns: the value types every other part of the instrument works on, the lookups
// over them, their text form for saved projects, and the edits the waveform makes to a slice list.

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <vector>

namespace obt
{
/** A span of the loaded sound, in samples at the sound's own rate. `end` is exclusive. */
struct Slice
{
    int id = 0;
    int start = 0;
    int end = 0;

    bool operator== (const Slice&) const = default;
};

/** One step of a pattern. The default step is a rest. */
struct Step
{
    int slice = -1;       // slice id, or -1 for a rest
    float gate = 1.0f;    // 0.05 .. 1
    float volume = 1.0f;  // 0.05 .. 1
    int pitch = 0;        // -12 .. 12 semitones
    int repeats = 1;      // 1 .. 4
    bool reverse = false;

    bool operator== (const Step&) const = default;
};

constexpr int stepsPerPattern = 16;
constexpr int maxSlices = 16;

using Pattern = std::array<Step, stepsPerPattern>;

//==============================================================================
// Lookups. findSlice and stepsToNextHit run on the audio thread: no allocation, bounded work.

/** Index of the first slice holding the position, or -1. */
int sliceIndexAt (const std::vector<Slice>& slices, int position);

/** 1 + the largest id (taken as at least 0). Returns -1 when no id is left above the largest one. */
int nextSliceId (const std::vector<Slice>& slices);

/** The first slice with this id, or nullptr. Valid while the vector is unchanged. */
const Slice* findSlice (const std::vector<Slice>& slices, int id) noexcept;

/** Index of the first slice with this id, or -1. */
int indexOfId (const std::vector<Slice>& slices, int id);

/** The shortest a slice may be: max(2, lround(0.01 x rate)) samples at the sound's own rate. */
int minSliceLength (double sampleRate);

//==============================================================================
// Steps and patterns

/** Brings every field of the step into range; does not look at any slice list. */
Step cleanStep (Step step);

/** True when any step names a slice (volume is not looked at). */
bool hasHit (const Pattern& pattern);

/** Turns every step whose slice id is not in the list into a rest that keeps its other fields. */
void dropMissing (Pattern& pattern, const std::vector<Slice>& slices);

/** Share of differing steps, 0 .. 1; gate and volume are never compared. */
float distance (const Pattern& a, const Pattern& b);

/** Steps from step i to the next hit, 1 .. 16; 16 when no other step is a hit. Any i is taken modulo 16. */
int stepsToNextHit (const Pattern& pattern, int i) noexcept;

//==============================================================================
// Pattern text, as saved in the plug-in state

juce::String toString (const Pattern& pattern);

/** Reads any text into a valid pattern: unusable records stay rests, values are clamped. */
Pattern patternFromString (const juce::String& text);

//==============================================================================
// Slice edits. Each performs the whole edit and returns true, or returns false with the list untouched.

bool splitAt (std::vector<Slice>& slices, int position, double sampleRate);
bool removeSlice (std::vector<Slice>& slices, int id);
bool moveEdge (std::vector<Slice>& slices, int index, bool startEdge, int position, double sampleRate, int total);

} // namespace obt

#pragma once

// The seeded pattern generator and its variations. Both are pure functions of their arguments: equal slices,
// style, amount, seed and sample rate (and, for a variation, an equal source pattern) give bit-equal patterns
// on every machine. They allocate, so they run on the message thread only.

#include "Pattern.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace obt
{
/** The single source of randomness for generation and variation: Mulberry32 over one 32-bit state. */
struct Rng
{
    /** A seed of 0 would leave the generator stuck on its first value, so it becomes 1. */
    explicit Rng (std::uint32_t seed) noexcept : state (seed == 0 ? 1u : seed) {}

    /** The next value in [0, 1), never 1. */
    double next() noexcept;

    std::uint32_t state;
};

/** "Chopped", "Rhythmic", "Stutter", "Sparse", "Glitch": the style argument indexes these. */
const juce::StringArray& styleNames();

/** One line per style, in the order of styleNames(). */
const juce::StringArray& styleHints();

/** The amount as generation and variation use it: rounded to six decimals and clamped to 0 .. 1, so that
    float noise in the argument cannot change a pattern. A NaN or infinite amount counts as 0. */
double effectiveAmount (float amount);

/** A fresh 16-step pattern over the slices in a style (0 .. 4; anything else is Chopped). The amount runs
    from subtle (0) to wild (1); the sample rate (the sound's own) only scales the slice weights. An empty
    slice list gives 16 rests. */
Pattern generate (const std::vector<Slice>& slices, int style, float amount, std::uint32_t seed, double sampleRate);

/** A variation of the source pattern: a few random edits, more and wilder ones as the amount grows. The
    style and sample rate matter only when a part of a fresh pattern is spliced in. With no slices the
    cleaned source comes back unchanged. */
Pattern variation (const Pattern& source, const std::vector<Slice>& slices, int style, float amount,
                   std::uint32_t seed, double sampleRate);

} // namespace obt

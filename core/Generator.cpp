#include "Generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>

// Patterns must come out bit-equal for equal inputs, so every random draw below is taken exactly where it
// stands and in this order; a branch that is not taken takes no draw. Moving, adding or dropping one draw
// changes every pattern that a saved seed would give.

namespace obt
{
namespace
{
    using Weight = std::function<double (const Slice&)>;

    constexpr std::array<int, 8> safePitch { -12, -7, -5, -3, 3, 5, 7, 12 };
    constexpr std::array<float, 2> walkVolumes { 1.0f, 0.85f };
    constexpr std::array<const char*, 5> rhythmTemplates { "x..x..x...x..x..", "x.x..x.x..x.x...", "..x...x...x...x.",
                                                           "x..x..x.x..x..x.", "x.xx.x.x.xx.x.x." };
    constexpr std::array<int, 6> sparsePositions { 0, 4, 6, 8, 10, 12 };
    constexpr std::array<int, 4> sparseJumps { -12, -7, 7, 12 };
    constexpr std::array<int, 4> nudgeSizes { 3, 3, 5, 5 };

    //==========================================================================
    // Draws

    /** Takes its draw whatever p is, so the draws after it never depend on the probability. */
    bool chance (Rng& rng, double p) { return rng.next() < p; }

    int indexBelow (Rng& rng, int k) { return (int) std::floor (rng.next() * (double) k); }

    /** Positions are what the user hears, so every choice is made on the slices in the order of their starts;
        the order in which the caller holds them does not matter. */
    std::vector<Slice> ordered (const std::vector<Slice>& slices)
    {
        auto list = slices;
        std::stable_sort (list.begin(), list.end(), [] (const Slice& x, const Slice& y) { return x.start < y.start; });
        return list;
    }

    //==========================================================================
    // Slice weights, by length in seconds at the sound's own rate

    double lengthInSeconds (const Slice& s, double sampleRate)
    {
        // The difference is an int32 one; unsigned arithmetic wraps where a malformed slice would overflow.
        const auto samples = (std::int32_t) ((std::uint32_t) s.end - (std::uint32_t) s.start);
        return (double) samples / sampleRate;
    }

    Weight normalWeight (double sampleRate)
    {
        return [sampleRate] (const Slice& s)
        {
            const double length = lengthInSeconds (s, sampleRate);
            if (length < 0.06)
                return 0.2;
            if (length < 0.12)
                return 0.6;
            return length <= 1.5 ? 1.0 : 0.5;
        };
    }

    /** A weight that falls into one of three bands of length, each band ending below its bound. */
    Weight banded (double sampleRate, double firstBound, double first, double secondBound, double second, double rest)
    {
        return [=] (const Slice& s)
        {
            const double length = lengthInSeconds (s, sampleRate);
            if (length < firstBound)
                return first;
            return length < secondBound ? second : rest;
        };
    }

    Weight shortWeight (double sampleRate) { return banded (sampleRate, 0.3, 1.0, 0.6, 0.5, 0.2); }
    Weight longWeight (double sampleRate) { return banded (sampleRate, 0.2, 0.12, 0.4, 0.45, 1.0); }

    /** One draw, taken after every weight is known. The list must not be empty. */
    const Slice& weightedPick (Rng& rng, const std::vector<Slice>& list, const Weight& weight)
    {
        std::vector<double> weights;
        weights.reserve (list.size());
        double total = 0.0;
        for (const auto& s : list)
        {
            double w = weight (s);
            if (! (w >= 0.0001)) // also catches NaN
                w = 0.0001;
            weights.push_back (w);
            total += w;
        }

        double r = rng.next() * total;
        for (size_t i = 0; i < list.size(); ++i)
        {
            r -= weights[i];
            if (r <= 0.0)
                return list[i];
        }
        return list.back(); // rounding can leave a remainder above 0
    }

    /** 0, or one of the consonant intervals no larger than maxAbs. The second draw is taken even when no
        interval fits. */
    int randomInterval (Rng& rng, double p, int maxAbs)
    {
        if (rng.next() >= p)
            return 0;

        std::array<int, safePitch.size()> allowed {};
        int count = 0;
        for (int e : safePitch)
            if (std::abs (e) <= maxAbs)
                allowed[(size_t) count++] = e;

        const double v = rng.next();
        return count == 0 ? 0 : allowed[(size_t) std::floor (v * (double) count)];
    }

    //==========================================================================
    Step makeStep (int slice, double gate, double volume, int pitch = 0, int repeats = 1, bool reverse = false)
    {
        return { slice, (float) gate, (float) volume, pitch, repeats, reverse };
    }

    /** What one call of generate or variation works on. */
    struct Work
    {
        Pattern& out;
        const std::vector<Slice>& list; // ordered, never empty
        double amount;                  // the effective amount
        Rng& rng;
        double sampleRate;

        int n() const { return (int) list.size(); }
        int pickIndex() { return indexBelow (rng, n()); }
    };

    /** A pattern always has something to play, and every field is in range. */
    void finish (Pattern& out, const std::vector<Slice>& list)
    {
        if (! hasHit (out))
            out[0] = makeStep (list.front().id, 1.0, 1.0);
        for (auto& step : out)
            step = cleanStep (step);
    }

    //==========================================================================
    // Styles

    /** A walk through the slices in order, one on each even step, with skips, jumps and off-beat shifts. */
    void chopped (Work& w)
    {
        const double a = w.amount;
        const double skipChance = 0.25 * a + 0.08;
        const double jumpChance = 0.7 * a;
        const double shiftChance = 0.3 * a + 0.15;
        const double pitchChance = 0.3 * a;
        const int largestInterval = (int) std::floor (7.0 * a + 0.5) + 5;
        const double reverseChance = 0.15 * a;
        const double doubleChance = (a - 0.5) * 0.5;

        int cur = indexBelow (w.rng, std::min (w.n(), 3));

        for (int j = 0; j < 8; ++j)
        {
            if (j >= 1 && chance (w.rng, skipChance))
                continue;

            cur = chance (w.rng, jumpChance) ? w.pickIndex() : (cur + 1) % w.n();

            int t = 2 * j;
            if (j >= 1 && chance (w.rng, shiftChance))
                t = std::clamp (t + (w.rng.next() >= 0.5 ? 1 : -1), 1, 15);

            auto& step = w.out[(size_t) t];
            if (step.slice >= 0) // an earlier step was shifted here
                continue;

            const double gate = chance (w.rng, a) ? w.rng.next() * 0.55 + 0.45 : 0.9;
            const int pitch = j == 0 ? 0 : randomInterval (w.rng, pitchChance, largestInterval);
            const bool reverse = j != 0 && chance (w.rng, reverseChance);
            const int repeats = a > 0.5 && chance (w.rng, doubleChance) ? 2 : 1;

            step = makeStep (w.list[(size_t) cur].id, gate, walkVolumes[(size_t) j % 2], pitch, repeats, reverse);
        }
    }

    /** A syncopated template played by a three-slice motif, with ghost notes and pushed hits. */
    void rhythmic (Work& w)
    {
        const double a = w.amount;
        const double ghostChance = 0.3 * a;
        const double pushChance = 0.15 * a;
        const double pitchChance = 0.25 * a;

        const char* rhythm = rhythmTemplates[(size_t) indexBelow (w.rng, (int) rhythmTemplates.size())];

        const auto weight = normalWeight (w.sampleRate);
        std::array<int, 3> motif {};
        for (auto& id : motif)
            id = weightedPick (w.rng, w.list, weight).id;
        size_t k = 0;

        // The volume of a hit on step i, or 0 when the step stays open.
        const auto hitVolume = [&] (int i, double mainVolume)
        {
            if (rhythm[i] == 'x')
                return mainVolume;
            return chance (w.rng, ghostChance) ? 0.5 : 0.0;
        };
        const auto repeats = [&] { return a > 0.7 && chance (w.rng, 0.2) ? 2 : 1; };

        if (const double volume = hitVolume (0, 1.0); volume > 0.0)
        {
            const double gate = w.rng.next() * 0.35 + 0.4;
            w.out[0] = makeStep (motif[0], gate, volume, 0, repeats());
            k = 1;
        }

        for (int i = 1; i < stepsPerPattern; ++i)
        {
            const double volume = hitVolume (i, 0.85);
            if (volume <= 0.0)
                continue;

            if (chance (w.rng, pushChance))
            {
                if (i == stepsPerPattern - 1)
                    break;
                if (rhythm[i + 1] == 'x' || w.out[(size_t) i + 1].slice >= 0)
                    continue;

                const int pitch = randomInterval (w.rng, ghostChance, 7);
                w.out[(size_t) i + 1] = makeStep (motif[k++ % 3], 0.5, volume, pitch);
                continue;
            }

            const double gate = w.rng.next() * 0.35 + 0.4;
            const int pitch = randomInterval (w.rng, pitchChance, 7);
            w.out[(size_t) i] = makeStep (motif[k++ % 3], gate, volume, pitch, repeats());
        }
    }

    /** One slice repeated in two bursts, rising in pitch as the amount grows. */
    void stutter (Work& w)
    {
        const double a = w.amount;
        const int m = (int) std::floor (2.0 * a + 0.5);
        const double pitchSlope = 2.0 * a + 1.0;
        const double doubleChance = 0.3 * a + 0.35;

        const auto shortW = shortWeight (w.sampleRate);
        const int s0 = weightedPick (w.rng, w.list, shortW).id;
        w.out[0] = makeStep (s0, 0.6, 1.0);

        if (chance (w.rng, 0.7))
            w.out[8] = makeStep (weightedPick (w.rng, w.list, normalWeight (w.sampleRate)).id, 0.6, 0.9);

        const auto burst = [&] (int first, int length)
        {
            const int slice = chance (w.rng, 0.5) ? s0 : weightedPick (w.rng, w.list, shortW).id;
            for (int j = 0; j < length; ++j)
            {
                const int pitch = a > 0.4 ? std::clamp ((int) std::floor (j * pitchSlope + 0.5), 0, 12) : 0;
                const double gate = w.rng.next() * 0.2 + 0.3;
                const float volume = std::min (1.0f, 0.75f + 0.05f * (float) j);
                const int repeats = j == length - 1 && a > 0.2 ? 4 : (chance (w.rng, doubleChance) ? 2 : 1);
                w.out[(size_t) (first + j)] = makeStep (slice, gate, volume, pitch, repeats);
            }
        };
        burst (4, std::min (m + 2, 12));
        burst (12, std::min (m + 4, 4));
    }

    /** A few long hits on even steps, with space between them. */
    void sparse (Work& w)
    {
        const double a = w.amount;
        const int target = (int) std::floor (3.0 * a + 3.0 + 0.5);
        const double oddChance = 0.5 * a; // for reversing and for pitching alike

        std::vector<int> positions { 0 };
        while ((int) positions.size() < target)
        {
            const int candidate = sparsePositions[(size_t) indexBelow (w.rng, (int) sparsePositions.size())];
            if (std::all_of (positions.begin(), positions.end(), [candidate] (int p) { return std::abs (candidate - p) >= 2; }))
                positions.push_back (candidate);
            if (positions.size() > 5)
                break;
            if (chance (w.rng, 0.02))
                break;
        }
        std::sort (positions.begin(), positions.end());

        const auto longW = longWeight (w.sampleRate);
        bool reversedYet = false;
        for (int p : positions)
        {
            const int id = weightedPick (w.rng, w.list, longW).id;
            if (p == 0)
            {
                w.out[0] = makeStep (id, 1.0, 1.0);
                continue;
            }

            // At most one reversed hit: once there is one, the later hits take no reverse draw.
            const bool reverse = ! reversedYet && chance (w.rng, oddChance);
            reversedYet = reversedYet || reverse;
            const int pitch = chance (w.rng, oddChance) ? sparseJumps[(size_t) indexBelow (w.rng, (int) sparseJumps.size())] : 0;
            w.out[(size_t) p] = makeStep (id, 1.0, 0.9, pitch, 1, reverse);
        }
    }

    /** Dense short hits with retriggers, reversals and pitch jumps. */
    void glitch (Work& w)
    {
        const double a = w.amount;
        const double hitChance = 0.35 * a + 0.55;
        const int pitchRange = (int) std::floor (10.0 * a + 0.5) + 2;
        const double reverseChance = 0.4 * a + 0.2;
        const double pitchChance = 0.5 * a + 0.3;

        const auto shortW = shortWeight (w.sampleRate);
        for (int i = 0; i < stepsPerPattern; ++i)
        {
            if (i >= 1 && ! chance (w.rng, hitChance))
                continue;

            const int id = weightedPick (w.rng, w.list, shortW).id;
            const double u1 = w.rng.next();
            const int repeats = u1 < 0.5 ? 1 : u1 < 0.75 ? 2 : u1 < 0.9 ? 3 : 4;
            const double gate = w.rng.next() * 0.4 + 0.2;
            const double volume = w.rng.next() * 0.4 + 0.6;

            bool reverse = false;
            int pitch = 0;
            if (i >= 1)
            {
                reverse = chance (w.rng, reverseChance);
                if (chance (w.rng, pitchChance))
                    pitch = (int) std::floor ((2.0 * w.rng.next() - 1.0) * pitchRange + 0.5);
            }
            w.out[(size_t) i] = makeStep (id, gate, volume, pitch, repeats, reverse);
        }
    }

    //==========================================================================
    // Variation operations

    std::vector<int> hitSteps (const Pattern& out)
    {
        std::vector<int> hits;
        for (int i = 0; i < stepsPerPattern; ++i)
            if (out[(size_t) i].slice >= 0)
                hits.push_back (i);
        return hits;
    }

    /** Position in the ordered list of the first slice with this id; 0 when there is none. */
    int orderIndexOf (const std::vector<Slice>& list, int id)
    {
        return std::max (0, indexOfId (list, id));
    }

    int pickFrom (Rng& rng, const std::vector<int>& hits) { return hits[(size_t) indexBelow (rng, (int) hits.size())]; }

    void swapSlice (Work& w)
    {
        const auto hits = hitSteps (w.out);
        if (hits.empty())
            return;

        auto& step = w.out[(size_t) pickFrom (w.rng, hits)];
        if (w.rng.next() < 0.5 && w.n() >= 2)
        {
            const int direction = w.rng.next() >= 0.5 ? 1 : -1;
            const int p = std::clamp (orderIndexOf (w.list, step.slice) + direction, 0, w.n() - 1);
            step.slice = w.list[(size_t) p].id;
        }
        else
        {
            step.slice = w.list[(size_t) w.pickIndex()].id;
        }
    }

    void jitterDynamics (Work& w)
    {
        for (int h : hitSteps (w.out))
        {
            if (! chance (w.rng, 0.4))
                continue;

            auto& step = w.out[(size_t) h];
            const double v = w.rng.next();
            const double g = w.rng.next();
            step.volume = std::clamp ((float) (step.volume + (v - 0.5) * 0.3), 0.3f, 1.0f);
            step.gate = std::clamp ((float) (step.gate + (g - 0.5) * 0.4), 0.2f, 1.0f);
        }
    }

    void fillEnd (Work& w)
    {
        for (int i = 12; i < stepsPerPattern; ++i)
        {
            auto& step = w.out[(size_t) i];
            const int repeats = i >= 14 ? 2 : 1;
            if (step.slice < 0)
                step = makeStep (w.list[(size_t) w.pickIndex()].id, 0.4, 1.0, 0, repeats);
            else if (i >= 14)
                step.repeats = repeats;
        }
    }

    void rotatePattern (Work& w)
    {
        if (w.amount < 0.3)
            return;

        const int shift = w.rng.next() < 0.5 ? 2 : 4;
        std::rotate (w.out.begin(), w.out.end() - shift, w.out.end());
    }

    void reverseRun (Work& w)
    {
        if (w.amount < 0.2)
            return;
        const auto hits = hitSteps (w.out);
        const int count = (int) hits.size();
        if (count < 2)
            return;

        const int start = indexBelow (w.rng, count - 1);
        // The end of the run is drawn afresh before every test: 2 to 4 hits flip.
        for (int i = start;; ++i)
        {
            const int end = std::min (start + 2 + (int) std::floor (3.0 * w.rng.next()), count);
            if (i >= end)
                break;
            auto& step = w.out[(size_t) hits[(size_t) i]];
            step.reverse = ! step.reverse;
        }
    }

    void toggleStep (Work& w)
    {
        const int i = indexBelow (w.rng, stepsPerPattern);
        auto& step = w.out[(size_t) i];

        // Step 0 carries the bar, so it is never emptied.
        if (i > 0 && step.slice >= 0)
        {
            step = Step {};
            return;
        }

        const int j = std::clamp (w.rng.next() >= 0.5 ? i + 1 : i - 1, 0, stepsPerPattern - 1);
        if (w.out[(size_t) j].slice >= 0)
            step = w.out[(size_t) j];
        else
            step = makeStep (w.list[(size_t) w.pickIndex()].id, 0.6, 0.8);
    }

    void nudgePitch (Work& w)
    {
        if (w.amount < 0.25)
            return;
        const auto hits = hitSteps (w.out);
        if (hits.empty())
            return;

        const int h = pickFrom (w.rng, hits);
        if (h == 0) // the downbeat keeps its pitch
            return;

        const bool up = w.rng.next() >= 0.5;
        const int size = nudgeSizes[(size_t) std::floor (w.rng.next() * (double) nudgeSizes.size())];
        auto& step = w.out[(size_t) h];
        step.pitch = std::clamp (step.pitch + (up ? size : -size), -12, 12);
    }

    void spliceFresh (Work& w, const std::vector<Slice>& slices, int style)
    {
        if (w.amount < 0.65)
            return;

        // The fresh pattern has a generator of its own; this one moves on by the seed draw only.
        const auto seed = (std::uint32_t) std::floor (w.rng.next() * 1000000000.0);
        const auto fresh = generate (slices, style, (float) w.amount, seed, w.sampleRate);

        const int length = (int) std::floor (w.rng.next() * 5.0) + 4;
        const int first = (int) std::floor (w.rng.next() * 8.0);
        for (int k = 0; k < length; ++k)
        {
            const auto i = (size_t) ((first + k) % stepsPerPattern);
            w.out[i] = fresh[i];
        }
    }
} // namespace

//==============================================================================
double Rng::next() noexcept
{
    // Mulberry32, all in uint32 with wrap-around.
    state += 0x6D2B79F5u;
    std::uint32_t z = state;
    z = (z ^ (z >> 15)) * (z | 1u);
    z ^= z + (z ^ (z >> 7)) * (z | 61u);
    const std::uint32_t r = z ^ (z >> 14);
    return (double) r * 2.3283064365386963e-10; // 2^-32: exact, and never reaches 1
}

const juce::StringArray& styleNames()
{
    static const juce::StringArray names { "Chopped", "Rhythmic", "Stutter", "Sparse", "Glitch" };
    return names;
}

const juce::StringArray& styleHints()
{
    static const juce::StringArray hints { "Walks through the vocal in order with jumps, like a classic chop.",
                                           "Short staccato hits on syncopated patterns, built from a small motif.",
                                           "Repeats one slice in bursts, with optional rising pitch.",
                                           "A few long, open hits with space between them.",
                                           "Fast retriggers, reversed bits and pitch jumps." };
    return hints;
}

double effectiveAmount (float amount)
{
    const auto value = (double) amount;
    // A NaN or infinity would slip through the clamp and on into float-to-int conversions.
    if (! std::isfinite (value))
        return 0.0;
    return std::clamp (std::round (value * 1000000.0) / 1000000.0, 0.0, 1.0);
}

Pattern generate (const std::vector<Slice>& slices, int style, float amount, std::uint32_t seed, double sampleRate)
{
    Rng rng (seed);
    const auto list = ordered (slices);
    Pattern out {};
    if (list.empty())
        return out;

    Work work { out, list, effectiveAmount (amount), rng, sampleRate };
    switch (style)
    {
        case 1: rhythmic (work); break;
        case 2: stutter (work); break;
        case 3: sparse (work); break;
        case 4: glitch (work); break;
        default: chopped (work); break;
    }

    finish (out, list);
    return out;
}

Pattern variation (const Pattern& source, const std::vector<Slice>& slices, int style, float amount,
                   std::uint32_t seed, double sampleRate)
{
    const double a = effectiveAmount (amount);
    Rng rng (seed);
    const auto list = ordered (slices);

    Pattern out;
    std::transform (source.begin(), source.end(), out.begin(), cleanStep);
    if (list.empty())
        return out;

    Work work { out, list, a, rng, sampleRate };
    const std::array<std::function<void()>, 8> operations {
        [&] { swapSlice (work); },
        [&] { jitterDynamics (work); },
        [&] { fillEnd (work); },
        [&] { rotatePattern (work); },
        [&] { reverseRun (work); },
        [&] { toggleStep (work); },
        [&] { nudgePitch (work); },
        [&] { spliceFresh (work, slices, style); },
    };

    const int count = (int) std::floor (5.0 * a + 0.5) + 1;
    for (int c = 0; c < count; ++c)
        operations[(size_t) indexBelow (rng, (int) operations.size())]();

    finish (out, list);
    return out;
}

} // namespace obt

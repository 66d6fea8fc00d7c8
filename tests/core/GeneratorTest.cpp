// The random source, the frame of the pattern generator and its five styles.

#include "Generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <set>

using namespace obt;

namespace
{
// Sample rate for most tests. Slice lengths become seconds by dividing by it, so the weight bands
// below depend on it.
constexpr double rate = 48000.0;
const float qnan = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();

// Style indices in the order the model dispatches them: 0 Chopped, 1 Rhythmic, 2 Stutter, 3
// Sparse, 4 Glitch.
const int allStyles[] = { 0, 1, 2, 3, 4 };
// Pairs such as 0.2/0.21, 0.4/0.41, 0.5/0.51 and 0.7/0.71 sit on and just past the strict
// greater-than thresholds that the model tests (A > 0.2, 0.4, 0.5, 0.7). A draw that one side
// takes and the other skips therefore shows up here.
const float someAmounts[] = { 0.0f, 0.1f, 0.2f, 0.21f, 0.3f, 0.4f, 0.41f, 0.5f, 0.51f, 0.7f, 0.71f, 0.9f, 1.0f };

/** Sixteen slices in positional order, with gaps, ids that do not follow positions, and lengths that sit on
    every boundary of the weight shapes at 48 kHz (0.06, 0.12, 0.2, 0.3, 0.4, 0.6 and 1.5 s). */
std::vector<Slice> mixedSlices()
{
    // At 48000 Hz, 2880 is 0.06 s, 5760 is 0.12 s, 9600 is 0.2 s, 14400 is 0.3 s, 19200 is 0.4 s,
    // 28800 is 0.6 s and 72000 is 1.5 s. 1000 falls below every band and 80000 lies above all of
    // them.
    const int lengths[] = { 2880, 1000, 5760, 9600, 14400, 19200, 28800, 72000,
                            80000, 4000, 12000, 24000, 2000, 50000, 3000, 7000 };
    // A permutation of 1 to 16. Sorting by id or by list index would therefore give a different
    // order than sorting by start.
    const int ids[] = { 5, 1, 12, 3, 16, 2, 9, 7, 4, 14, 6, 11, 8, 15, 10, 13 };
    std::vector<Slice> slices;
    // The 300-sample lead and the 100-sample gaps below mean no slice touches its neighbour.
    int start = 300;
    for (size_t i = 0; i < 16; ++i)
    {
        // Fields are id, start and end. End is start plus length, so end is one past the last
        // sample.
        slices.push_back ({ ids[i], start, start + lengths[i] });
        start += lengths[i] + 100;
    }
    return slices;
}

/** The same slices in another order, as a caller might hold them. */
std::vector<Slice> shuffled (std::vector<Slice> slices)
{
    // Reversing and then swapping entries 1 and 3 gives an order that is neither positional nor a
    // plain reversal. Equal results from this list show that generate sorts by start itself.
    std::reverse (slices.begin(), slices.end());
    if (slices.size() > 3)
        std::swap (slices[1], slices[3]);
    return slices;
}

// Lengths of 4000, 26000 and 59000 samples, a 1000-sample gap before the last slice, and ids out
// of order.
const std::vector<Slice> threeSlices { { 7, 0, 4000 }, { 2, 4000, 30000 }, { 9, 31000, 90000 } };
// The single-slice case. Every hit drawn from it must carry id 4.
const std::vector<Slice> oneSlice { { 4, 1000, 9000 } };

// Step indices that sound. A slice of -1 marks a rest.
std::vector<int> hitsOf (const Pattern& p)
{
    std::vector<int> hits;
    for (int i = 0; i < 16; ++i)
        if (p[(size_t) i].slice >= 0)
            hits.push_back (i);
    return hits;
}

// The id must be in the list, because the result of findSlice is dereferenced without a check.
int positionOf (const std::vector<Slice>& slices, int id)
{
    // Position by start, whatever order the list is held in.
    const auto* s = findSlice (slices, id);
    // Counts the slices that start earlier. For example, id 12 in mixedSlices has two earlier
    // starts, so its position is 2.
    return (int) std::count_if (slices.begin(), slices.end(), [s] (const Slice& x) { return x.start < s->start; });
}

/** Step index of the first difference, or -1. */
int firstDifference (const Pattern& a, const Pattern& b)
{
    // Compares whole steps with Step's operator==. A test can then report the step where two
    // patterns part ways.
    for (int i = 0; i < 16; ++i)
        if (! (a[(size_t) i] == b[(size_t) i]))
            return i;
    return -1;
}

//==============================================================================
// A second model of the generator, written from the description of the algorithm and deliberately shaped
// differently from the implementation. Its random source is obt::Rng, which the Rng tests pin to published
// values; everything else (weights, picks, intervals, every style) is its own.
namespace model
{
    // Every helper takes one or more draws from the same Rng. Two generators agree only if they
    // take the same number of draws in the same order.
    struct Source
    {
        explicit Source (std::uint32_t seed) : rng (seed) {}
        double draw() { return rng.next(); }
        // Rng::next is raw / 2^32, as the Rng test checks, so draws lie in [0, 1). chanceOf(0) is
        // therefore never true and chanceOf(1) is always true, but both still take a draw.
        bool chanceOf (double p) { return draw() < p; }
        // Gives 0 to k-1 for k > 0. For example, a draw of 0.627 with k = 3 gives floor(1.88) = 1.
        int indexBelow (int k) { return (int) std::floor (draw() * (double) k); }
        Rng rng;
    };

    // Selects one of three weight tables. Brief favours short slices, lengthy favours long ones,
    // and normal favours the middle.
    enum class Shape { normal, brief, lengthy };

    // Weight depends on length in seconds. For example, 2880 samples at 48000 Hz is 0.06 s, which
    // gives normal weight 0.6, while at 8000 Hz it is 0.36 s and gives 1.0.
    double weightOf (Shape shape, const Slice& s, double sampleRate)
    {
        const double seconds = (double) (s.end - s.start) / sampleRate;
        switch (shape)
        {
            case Shape::normal: return seconds < 0.06 ? 0.2 : seconds < 0.12 ? 0.6 : seconds <= 1.5 ? 1.0 : 0.5;
            case Shape::brief: return seconds < 0.3 ? 1.0 : seconds < 0.6 ? 0.5 : 0.2;
            case Shape::lengthy: return seconds < 0.2 ? 0.12 : seconds < 0.4 ? 0.45 : 1.0;
        }
        // Not reached for the three Shape values.
        return 0.0;
    }

    // Weighted choice by subtraction. r = draw × total, and each slice's weight is taken off in
    // list order; the first slice that brings r to 0 or below wins. With four weights of 1.0, a
    // draw of 0.25 gives r = 1, which reaches 0 at slice 0. A draw of 0.75 gives r = 3, which
    // reaches 0 at slice 2.
    int pickId (Source& src, const std::vector<Slice>& list, Shape shape, double sampleRate)
    {
        std::vector<double> w;
        double total = 0.0;
        for (const auto& s : list)
        {
            double x = weightOf (shape, s, sampleRate);
            // Raises NaN and tiny weights to 0.0001. Every slice then stays reachable and the
            // total is positive.
            if (std::isnan (x) || x < 0.0001)
                x = 0.0001;
            w.push_back (x);
            total += x;
        }
        double r = src.draw() * total;
        size_t i = 0;
        while (i < list.size())
        {
            r = r - w[i];
            if (r <= 0.0)
                break;
            ++i;
        }
        // If rounding leaves r above 0 after the last weight, the loop ends with i == size and the
        // last slice is taken.
        return list[std::min (i, list.size() - 1)].id;
    }

    // The first draw decides whether to move at all. If it fails, the function returns 0 after
    // that single draw. Otherwise a second draw picks among the table entries with |e| <= maxAbs.
    // For example, maxAbs 7 leaves six entries, and v = 0.5 picks index 3, which is +3.
    int interval (Source& src, double p, int maxAbs)
    {
        const int table[] = { -12, -7, -5, -3, 3, 5, 7, 12 };
        if (! (src.draw() < p))
            return 0;
        std::vector<int> fitting;
        for (int e : table)
            if (std::abs (e) <= maxAbs)
                fitting.push_back (e);
        // The second draw is taken before the empty check, so an empty table still uses up two
        // draws.
        const double v = src.draw();
        if (fitting.empty())
            return 0;
        return fitting[(size_t) std::floor (v * (double) fitting.size())];
    }

    // Casts gate and volume to float. The comparison with the real generator is therefore on float
    // values.
    Step hit (int id, double gate, double volume, int pitch, int repeats, bool reverse)
    {
        return Step { .slice = id, .gate = (float) gate, .volume = (float) volume, .pitch = pitch, .repeats = repeats, .reverse = reverse };
    }

    using List = std::vector<Slice>;

    // Eight walk indices j = 0 to 7, each aimed at step 2j. For j >= 1 each can be skipped, the
    // walk either jumps to a random slice or moves to the next one, and the target can shift to an
    // odd neighbour. This style takes no sample rate.
    void chopped (Pattern& out, const List& list, double A, Source& src)
    {
        const int n = (int) list.size();
        // The start index is among the first min(n, 3) slices. The walk moves before its first
        // hit, so at amount 0 step 0 plays position 1 to 3. With one slice it always plays
        // position 0.
        int cur = src.indexBelow (std::min (n, 3));
        for (int j = 0; j <= 7; ++j)
        {
            // A skip happens before the jump-or-advance draw, so a skipped walk index leaves cur
            // unchanged. Step 0 is never skipped. Even at A = 0 the skip chance is 0.08.
            if (j >= 1)
                if (src.chanceOf (0.25 * A + 0.08))
                    continue;
            if (src.chanceOf (0.7 * A))
                cur = src.indexBelow (n);
            else
                cur = (cur + 1) % n;

            // A shift moves the target one step earlier or later, clamped to 1..15. Shifted
            // targets are therefore always odd, and unshifted ones even.
            int t = 2 * j;
            if (j >= 1 && src.chanceOf (0.3 * A + 0.15))
            {
                const double u = src.draw();
                t = u >= 0.5 ? t + 1 : t - 1;
                t = std::max (1, std::min (15, t));
            }
            // A taken step is left alone. The walk has already moved and its draws are spent, so
            // the next hit lands two positions on.
            if (out[(size_t) t].slice >= 0)
                continue;

            double gate = 0.9;
            // The gate draw happens only when the chance succeeds. It gives [0.45, 1.0); otherwise
            // the gate is 0.9.
            if (src.chanceOf (A))
                gate = src.draw() * 0.55 + 0.45;
            int pitch = 0;
            bool reverse = false;
            // Walk index 0 takes no pitch or reverse draws.
            if (j != 0)
            {
                // The largest allowed interval is round(7A) + 5. A = 0 gives 5, A = 0.4 gives 8
                // (±7 allowed, ±12 not) and A = 1 gives 12.
                pitch = interval (src, 0.3 * A, (int) std::floor (7 * A + 0.5) + 5);
                reverse = src.chanceOf (0.15 * A);
            }
            int repeats = 1;
            // The chance is evaluated only when A > 0.5, so no draw is taken at or below 0.5. At A
            // = 1 the chance is 0.25.
            if (A > 0.5 && src.chanceOf ((A - 0.5) * 0.5))
                repeats = 2;
            // Volume follows the parity of the walk index, not of the step. Even j gives 1.0 and
            // odd j gives 0.85.
            out[(size_t) t] = hit (list[(size_t) cur].id, gate, j % 2 == 0 ? 1.0 : 0.85, pitch, repeats, reverse);
        }
    }

    // One draw picks a template whose 'x' steps are main hits. Three normal-shape picks form a
    // motif that cycles over the hits. Dots can take ghost hits at volume 0.5, and a hit can be
    // pushed one step later.
    void rhythmic (Pattern& out, const List& list, double A, Source& src, double sampleRate)
    {
        const std::string templates[] = { "x..x..x...x..x..", "x.x..x.x..x.x...", "..x...x...x...x.",
                                           "x..x..x.x..x..x.", "x.xx.x.x.xx.x.x." };
        const std::string tpl = templates[src.indexBelow (5)];
        int m[3];
        m[0] = pickId (src, list, Shape::normal, sampleRate);
        m[1] = pickId (src, list, Shape::normal, sampleRate);
        m[2] = pickId (src, list, Shape::normal, sampleRate);
        // Takes a draw only above 0.7. At or below 0.7 it returns 1 without drawing.
        auto repeatsFor = [&]
        {
            if (A <= 0.7)
                return 1;
            return src.chanceOf (0.2) ? 2 : 1;
        };

        int k = 0;
        bool stepZeroHits = true;
        double volumeZero = 1.0;
        // Only the third template starts with a dot. Its step 0 is a ghost chance of 0.3A at half
        // volume.
        if (tpl[0] != 'x')
        {
            stepZeroHits = src.chanceOf (0.3 * A);
            volumeZero = 0.5;
        }
        if (stepZeroHits)
        {
            const double gate = src.draw() * 0.35 + 0.4;
            const int repeats = repeatsFor();
            out[0] = hit (m[0], gate, volumeZero, 0, repeats, false);
            // k counts motif hits so far. The next hit uses m[k % 3], so a sounding step 0 takes
            // m[0] and later hits go on from m[1].
            k = 1;
        }

        for (int i = 1; i <= 15; ++i)
        {
            double volume = 0.85;
            if (tpl[(size_t) i] != 'x')
            {
                // The chance draw is taken even at A = 0, where it always fails, so dots still use
                // up one draw each.
                if (! src.chanceOf (0.3 * A))
                    continue;
                volume = 0.5;
            }
            // A push plays this hit on step i + 1 with gate 0.5. It is dropped when i is 15, when
            // the next step is a main step, or when the next step is already filled. Reaching i ==
            // 15 ends the loop, because there is no wrap.
            if (src.chanceOf (0.15 * A))
            {
                if (i == 15)
                    break;
                if (tpl[(size_t) i + 1] == 'x' || out[(size_t) i + 1].slice >= 0)
                    continue;
                // Pushed hits use a pitch chance of 0.3A. Regular hits below use 0.25A. Both stay
                // within ±7.
                const int pitch = interval (src, 0.3 * A, 7);
                out[(size_t) i + 1] = hit (m[k % 3], 0.5, volume, pitch, 1, false);
                ++k;
            }
            else
            {
                const double gate = src.draw() * 0.35 + 0.4;
                const int pitch = interval (src, 0.25 * A, 7);
                const int repeats = repeatsFor();
                out[(size_t) i] = hit (m[k % 3], gate, volume, pitch, repeats, false);
                ++k;
            }
        }
    }

    // Step 0 always plays a brief pick. Step 8 plays a normal pick with chance 0.7. Two bursts of
    // one slice each start at steps 4 and 12.
    void stutter (Pattern& out, const List& list, double A, Source& src, double sampleRate)
    {
        // m = round(2A), which is 0, 1 or 2.
        const int m = (int) std::floor (2 * A + 0.5);
        const int s0 = pickId (src, list, Shape::brief, sampleRate);
        out[0] = hit (s0, 0.6, 1.0, 0, 1, false);
        if (src.chanceOf (0.7))
            out[8] = hit (pickId (src, list, Shape::normal, sampleRate), 0.6, 0.9, 0, 1, false);

        const int firstSteps[] = { 4, 12 };
        // The first burst lasts m + 2 steps, which is 2 to 4. The second lasts min(m + 4, 4),
        // which is 4 for every amount. At A = 0 the bursts fill steps 4–5 and 12–15; at A = 1 they
        // fill 4–7 and 12–15.
        const int lengths[] = { std::min (m + 2, 12), std::min (m + 4, 4) };
        for (int b = 0; b < 2; ++b)
        {
            int id = s0;
            // The chance draw is always taken. Half the time the burst keeps the slice of step 0,
            // and otherwise it takes a fresh brief pick.
            if (! src.chanceOf (0.5))
                id = pickId (src, list, Shape::brief, sampleRate);
            for (int j = 0; j < lengths[b]; ++j)
            {
                int pitch = 0;
                if (A > 0.4)
                    pitch = std::max (0, std::min (12, (int) std::floor (j * (2 * A + 1) + 0.5)));
                const double gate = src.draw() * 0.2 + 0.3;
                // Volume rises by 0.05 per step: 0.75, 0.8, 0.85, 0.9.
                const float volume = std::min (1.0f, 0.75f + 0.05f * (float) j);
                int repeats;
                // When A > 0.2 the last step of each burst gets 4 repeats with no draw. Every
                // other step draws for 2 repeats with chance 0.3A + 0.35, which is 0.35 at A = 0.
                if (j == lengths[b] - 1 && A > 0.2)
                    repeats = 4;
                else
                    repeats = src.chanceOf (0.3 * A + 0.35) ? 2 : 1;
                out[(size_t) (firstSteps[b] + j)] = hit (id, gate, volume, pitch, repeats, false);
            }
        }
    }

    // Picks hit steps from six candidates, keeping each at least two steps from the others. Step 0
    // is always a hit. Each position then gets a lengthy-shape slice.
    void sparse (Pattern& out, const List& list, double A, Source& src, double sampleRate)
    {
        const int candidates[] = { 0, 4, 6, 8, 10, 12 };
        const int jumps[] = { -12, -7, 7, 12 };
        std::vector<int> taken { 0 };
        // The target count is round(3A + 3), from 3 at A = 0 to 6 at A = 1.
        const int target = (int) std::floor (3 * A + 3 + 0.5);
        for (;;)
        {
            if ((int) taken.size() >= target)
                break;
            // A candidate within one step of a taken step is rejected. This includes duplicates
            // and 0, which is taken from the start.
            const int c = candidates[src.indexBelow (6)];
            bool farEnough = true;
            for (int p : taken)
                if (std::abs (c - p) < 2)
                    farEnough = false;
            if (farEnough)
                taken.push_back (c);
            // The loop stops at six positions. Each try also has a 2% chance of ending it, so the
            // count can fall short of the target.
            if (taken.size() > 5)
                break;
            if (src.chanceOf (0.02))
                break;
        }
        // Sorting makes the slice picks run in step order.
        std::sort (taken.begin(), taken.end());

        bool reversedYet = false;
        for (int p : taken)
        {
            // Step 0 also takes a pick here, so every position uses one lengthy draw.
            const int id = pickId (src, list, Shape::lengthy, sampleRate);
            if (p == 0)
            {
                out[0] = hit (id, 1.0, 1.0, 0, 1, false);
                continue;
            }
            bool reverse = false;
            // After the first reversed hit, no more reverse draws are taken. At most one hit is
            // reversed.
            if (! reversedYet)
            {
                reverse = src.chanceOf (0.5 * A);
                reversedYet = reverse;
            }
            int pitch = 0;
            if (src.chanceOf (0.5 * A))
                pitch = jumps[src.indexBelow (4)];
            out[(size_t) p] = hit (id, 1.0, 0.9, pitch, 1, reverse);
        }
    }

    // Step 0 always plays. Every later step plays with chance 0.35A + 0.55. Each hit draws a brief
    // slice, repeats, gate and volume.
    void glitch (Pattern& out, const List& list, double A, Source& src, double sampleRate)
    {
        for (int i = 0; i < 16; ++i)
        {
            if (i > 0 && ! src.chanceOf (0.35 * A + 0.55))
                continue;
            const int id = pickId (src, list, Shape::brief, sampleRate);
            const double u1 = src.draw();
            // One draw sets repeats: below 0.5 gives 1, below 0.75 gives 2, below 0.9 gives 3, and
            // otherwise 4.
            int repeats = 4;
            if (u1 < 0.5)
                repeats = 1;
            else if (u1 < 0.75)
                repeats = 2;
            else if (u1 < 0.9)
                repeats = 3;
            const double gate = src.draw() * 0.4 + 0.2;
            const double volume = src.draw() * 0.4 + 0.6;
            bool reverse = false;
            int pitch = 0;
            // Step 0 takes no reverse or pitch draws, so it always opens plain.
            if (i > 0)
            {
                reverse = src.chanceOf (0.4 * A + 0.2);
                if (src.chanceOf (0.5 * A + 0.3))
                {
                    const double v = src.draw();
                    // The range is round(10A) + 2, and the pitch is round((2v − 1) × range). At A
                    // = 1 it spans −12 to 12; at A = 0 it spans −2 to 2.
                    pitch = (int) std::floor ((2 * v - 1) * ((int) std::floor (10 * A + 0.5) + 2) + 0.5);
                }
            }
            out[(size_t) i] = hit (id, gate, volume, pitch, repeats, reverse);
        }
    }

    // Seeds the source before anything else. It sorts by start, cleans the amount, runs one style,
    // ensures a hit and cleans every step.
    Pattern generate (List list, int style, float amount, std::uint32_t seed, double sampleRate)
    {
        Source src (seed);
        // Stable, so slices with equal starts keep the caller's order. Sorting is what makes a
        // shuffled list give the same pattern.
        std::stable_sort (list.begin(), list.end(), [] (const Slice& x, const Slice& y) { return x.start < y.start; });
        Pattern out {};
        // An empty list returns all rests before any draw.
        if (list.empty())
            return out;

        // Rounding to six decimals maps 0.4000001 to 0.4, so float noise cannot change a threshold
        // test. Any non-finite amount becomes 0, and the result is clamped to 0..1.
        double A = std::isfinite (amount) ? std::round ((double) amount * 1e6) / 1e6 : 0.0;
        A = std::max (0.0, std::min (1.0, A));

        // Any style other than 1 to 4, including negative and huge values, falls through to
        // Chopped.
        if (style == 1)
            rhythmic (out, list, A, src, sampleRate);
        else if (style == 2)
            stutter (out, list, A, src, sampleRate);
        else if (style == 3)
            sparse (out, list, A, src, sampleRate);
        else if (style == 4)
            glitch (out, list, A, src, sampleRate);
        else
            chopped (out, list, A, src);

        // If a style produced nothing, step 0 plays the earliest slice at full gate and volume.
        if (std::none_of (out.begin(), out.end(), [] (const Step& s) { return s.slice >= 0; }))
            out[0] = hit (list[0].id, 1.0, 1.0, 0, 1, false);
        // Brings every field into its valid range, as the real generator's output is expected to
        // satisfy cleanStep.
        for (auto& s : out)
            s = cleanStep (s);
        return out;
    }
} // namespace model
} // namespace

//==============================================================================
TEST (Rng, GivesTheMulberry32SequenceAndTreatsSeedZeroAsOne)
{
    // Seeds 0 and 1 must give the same state and the same stream.
    for (std::uint32_t seed : { 1u, 0u })
    {
        Rng rng (seed);
        EXPECT_EQ (rng.state, 1u);
        const std::uint32_t expected[] = { 2693262067u, 11749833u, 2265367787u };
        for (auto raw : expected)
        {
            const double u = rng.next();
            // Scaling by 2^32 must give the raw integer exactly, so next() returns raw / 2^32 with
            // no rounding.
            EXPECT_EQ (u * 4294967296.0, (double) raw) << "seed " << seed;
        }
    }
    EXPECT_EQ (Rng (1).next(), 0.6270739405881613);
}

TEST (StyleTexts, NameAndHintEveryStyleInIndexOrder)
{
    // The names follow the style numbers used by generate.
    EXPECT_EQ (styleNames(), juce::StringArray ({ "Chopped", "Rhythmic", "Stutter", "Sparse", "Glitch" }));
    ASSERT_EQ (styleHints().size(), 5);
    EXPECT_EQ (styleHints()[0], "Walks through the vocal in order with jumps, like a classic chop.");
    EXPECT_EQ (styleHints()[4], "Fast retriggers, reversed bits and pitch jumps.");
    // Equal addresses on two calls show one stored array, not a new one per call.
    EXPECT_EQ (&styleNames(), &styleNames()) << "built once and kept";
}

TEST (EffectiveAmount, RoundsToSixDecimalsClampsAndTreatsNonFiniteAsZero)
{
    struct Case { float in; double out; };
    // 0.0000015f rounds up to 0.000002. −0.0000004f rounds to zero before clamping. The largest
    // float clamps to 1.
    const Case cases[] = {
        { 0.4f, 0.4 }, { 0.4000001f, 0.4 }, { 0.25f, 0.25 }, { 0.0000015f, 0.000002 }, { -0.0000004f, 0.0 },
        { -0.3f, 0.0 }, { 1.7f, 1.0 }, { 1.0f, 1.0 }, { qnan, 0.0 }, { infinity, 0.0 }, { -infinity, 0.0 },
        { std::numeric_limits<float>::max(), 1.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (effectiveAmount (c.in), c.out) << c.in;
}

//==============================================================================
TEST (Generate, GivesEqualPatternsForEqualInputsInAnyListOrder)
{
    // For every style and seed, the same inputs must give the same pattern. This must hold for a
    // reordered list and for an amount that differs only below 1e-6.
    const auto slices = mixedSlices();
    for (int style : allStyles)
        for (std::uint32_t seed : { 1u, 2u, 77u, 4000000000u })
        {
            const auto p = generate (slices, style, 0.4f, seed, rate);
            EXPECT_EQ (p, generate (slices, style, 0.4f, seed, rate));
            EXPECT_EQ (p, generate (shuffled (slices), style, 0.4f, seed, rate)) << "style " << style;
            EXPECT_EQ (p, generate (slices, style, 0.4000001f, seed, rate)) << "float noise below 1e-6";
        }
}

// Negative and non-finite amounts must act as 0, and amounts above 1 as 1.
TEST (Generate, ClampsTheAmountAndTakesANonFiniteOneAsZero)
{
    const auto slices = mixedSlices();
    for (int style : allStyles)
        for (std::uint32_t seed : { 3u, 99u })
        {
            const auto atZero = generate (slices, style, 0.0f, seed, rate);
            EXPECT_EQ (generate (slices, style, -0.3f, seed, rate), atZero);
            EXPECT_EQ (generate (slices, style, qnan, seed, rate), atZero);
            EXPECT_EQ (generate (slices, style, infinity, seed, rate), atZero);
            EXPECT_EQ (generate (slices, style, -infinity, seed, rate), atZero);
            EXPECT_EQ (generate (slices, style, 1.7f, seed, rate), generate (slices, style, 1.0f, seed, rate));
        }
}

// Out-of-range styles, including INT_MIN and INT_MAX, must equal style 0.
TEST (Generate, PlaysChoppedForEveryStyleOutsideOneToFour)
{
    const auto slices = mixedSlices();
    for (std::uint32_t seed : { 1u, 5u, 123u })
    {
        const auto chopped = generate (slices, 0, 0.6f, seed, rate);
        for (int style : { 5, 7, -1, INT_MIN, INT_MAX })
            EXPECT_EQ (generate (slices, style, 0.6f, seed, rate), chopped) << "style " << style;
    }
}

// Style 9 and seed 0 are included. An empty list gives rests whatever the other inputs are.
TEST (Generate, GivesSixteenRestsForNoSlices)
{
    for (int style : { 0, 1, 2, 3, 4, 9 })
        for (float amount : { 0.0f, 0.5f, 1.0f })
            for (std::uint32_t seed : { 0u, 1u, 42u })
                EXPECT_EQ (generate ({}, style, amount, seed, rate), Pattern {});
}

TEST (Generate, WritesOnlyCleanStepsOnExistingSlicesAndAlwaysSomethingToPlay)
{
    // The last list has two 64-sample slices at 192 kHz, about 0.33 ms each. Both sit in the
    // lowest band of every weight shape.
    const std::pair<std::vector<Slice>, double> lists[] = {
        { mixedSlices(), rate }, { threeSlices, 44100.0 }, { oneSlice, 8000.0 }, { { { 3, 0, 64 }, { 1, 64, 128 } }, 192000.0 },
    };
    for (const auto& [slices, sampleRate] : lists)
        for (int style : allStyles)
            for (float amount : someAmounts)
                for (std::uint32_t seed = 0; seed < 40; ++seed)
                {
                    const auto p = generate (slices, style, amount, seed, sampleRate);
                    ASSERT_TRUE (hasHit (p));
                    for (const auto& step : p)
                    {
                        ASSERT_EQ (step, cleanStep (step));
                        // Every hit must name a slice in the list, and a rest keeps id −1.
                        ASSERT_TRUE (step.slice == -1 || findSlice (slices, step.slice) != nullptr);
                        if (slices.size() == 1)
                        {
                            ASSERT_TRUE (step.slice == -1 || step.slice == 4);
                        }
                    }
                }
}

// Only Chopped has no weight draws. The other four convert lengths to seconds, so at 8000 Hz
// slices move to other bands and the picks change.
TEST (Generate, ChoppedAloneIgnoresTheSampleRate)
{
    const auto slices = mixedSlices();
    int differing = 0;
    for (std::uint32_t seed = 1; seed <= 30; ++seed)
    {
        EXPECT_EQ (generate (slices, 0, 0.8f, seed, 48000.0), generate (slices, 0, 0.8f, seed, 8000.0));
        for (int style : { 1, 2, 3, 4 })
            differing += generate (slices, style, 0.8f, seed, 48000.0) != generate (slices, style, 0.8f, seed, 8000.0);
    }
    EXPECT_GT (differing, 0) << "the weights follow slice lengths in seconds";
}

TEST (SliceChoice, TakesTheSliceOnWhichTheWeightsRunOutExactly)
{
    // Four slices of equal weight. The first draw of these seeds is exactly 1/4 and 3/4, so the remainder
    // reaches 0 exactly at slice 0 and at slice 2; Stutter's first draw chooses the slice of step 0.
    const std::vector<Slice> four { { 1, 0, 4800 }, { 2, 4800, 9600 }, { 3, 9600, 14400 }, { 4, 14400, 19200 } };
    // The assertions confirm the seeds give exactly 1/4 and 3/4. Without that, the boundary case
    // below would not be exercised.
    ASSERT_EQ (Rng (951241320u).next(), 0.25);
    ASSERT_EQ (Rng (485905563u).next(), 0.75);
    // Each four-slice entry is 0.1 s at 48 kHz, so all take brief weight 1.0. r reaches 0 on slice
    // id 1 for the first seed and on id 3 for the second.
    EXPECT_EQ (generate (four, 2, 0.0f, 951241320u, rate)[0].slice, 1);
    EXPECT_EQ (generate (four, 2, 0.0f, 485905563u, rate)[0].slice, 3);
}

//==============================================================================
// The draw-order cross-check: any draw taken in another place shifts every later one, and the patterns
// part ways at that step.
TEST (Generate, MatchesAnIndependentModelDrawForDraw)
{
    // A shuffled list and several sample rates are included. That gives 4 lists × 5 styles × 13
    // amounts × 150 seeds, or 39000 comparisons.
    const std::pair<std::vector<Slice>, double> lists[] = {
        { mixedSlices(), 48000.0 }, { shuffled (mixedSlices()), 44100.0 }, { threeSlices, 48000.0 }, { oneSlice, 22050.0 },
    };
    for (const auto& [slices, sampleRate] : lists)
        for (int style : allStyles)
            for (float amount : someAmounts)
                for (std::uint32_t seed = 0; seed < 150; ++seed)
                {
                    const auto actual = generate (slices, style, amount, seed, sampleRate);
                    const auto expected = model::generate (slices, style, amount, seed, sampleRate);
                    const int step = firstDifference (actual, expected);
                    // ASSERT stops at the first mismatch and prints both patterns.
                    ASSERT_EQ (step, -1) << "style " << style << ", amount " << amount << ", seed " << seed << ", "
                                         << slices.size() << " slices\n  got      " << toString (actual)
                                         << "\n  expected " << toString (expected);
                }
}

//==============================================================================
TEST (ChoppedStyle, WalksTheListInOrderWithPlainStepsAtAmountZero)
{
    // At amount 0 every chance other than skip, shift and repeats-at-0.35 is zero. Gate stays 0.9,
    // and pitch, reverse and repeats stay plain.
    const auto slices = shuffled (mixedSlices());
    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        const auto p = generate (slices, 0, 0.0f, seed, rate);
        const auto hits = hitsOf (p);
        ASSERT_FALSE (hits.empty());
        ASSERT_EQ (hits[0], 0) << "step 0 is never skipped or shifted";
        // The start index is 0 to 2, and it moves one step before step 0 plays. With sixteen
        // slices there is no wrap, so the position is 1 to 3.
        EXPECT_GE (positionOf (slices, p[0].slice), 1) << "the walk advances before its first step";
        EXPECT_LE (positionOf (slices, p[0].slice), 3);

        for (size_t h = 0; h < hits.size(); ++h)
        {
            const auto& s = p[(size_t) hits[h]];
            EXPECT_EQ (s.gate, 0.9f);
            EXPECT_EQ (s.pitch, 0);
            EXPECT_EQ (s.repeats, 1);
            EXPECT_FALSE (s.reverse);
            // Even steps are never shifted targets, so step t came from walk index t / 2. Step t
            // is a multiple of 4 exactly when that index is even, which gives volume 1.0.
            if (hits[h] % 2 == 0)
            {
                EXPECT_EQ (s.volume, hits[h] % 4 == 0 ? 1.0f : 0.85f) << "volume follows the walk index";
            }
            // Walk index 0 never shifts, so step 1 can only be walk index 1 shifted down.
            if (hits[h] == 1)
            {
                EXPECT_EQ (s.volume, 0.85f) << "only walk index 1 can land on step 1";
            }

            if (h > 0)
            {
                // Without jumps the walk only moves forward: one entry per walk index, two when a shifted
                // step took the place of this one.
                const int advance = positionOf (slices, s.slice) - positionOf (slices, p[(size_t) hits[h - 1]].slice);
                EXPECT_TRUE (advance == 1 || advance == 2) << "seed " << seed;
            }
        }
    }
}

// At amount 0, ghosts, pushes and the ghost at step 0 all have zero chance. The hits are then
// exactly one template's 'x' steps.
TEST (RhythmicStyle, PlaysExactlyATemplateWithACyclingMotifAtAmountZero)
{
    const char* templates[] = { "x..x..x...x..x..", "x.x..x.x..x.x...", "..x...x...x...x.", "x..x..x.x..x..x.",
                                "x.xx.x.x.xx.x.x." };
    const auto slices = mixedSlices();
    std::set<int> templatesSeen;
    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        const auto p = generate (slices, 1, 0.0f, seed, rate);
        const auto hits = hitsOf (p);

        int matched = -1;
        for (int t = 0; t < 5; ++t)
        {
            std::vector<int> mains;
            for (int i = 0; i < 16; ++i)
                if (templates[t][i] == 'x')
                    mains.push_back (i);
            if (mains == hits)
                matched = t;
        }
        ASSERT_NE (matched, -1) << "no ghosts and no pushes at amount 0, seed " << seed;
        templatesSeen.insert (matched);

        for (size_t h = 0; h < hits.size(); ++h)
        {
            const auto& s = p[(size_t) hits[h]];
            // Step 0 sounds only in templates that start with 'x' and takes volume 1.0. Every
            // other main step takes 0.85.
            EXPECT_EQ (s.volume, hits[h] == 0 ? 1.0f : 0.85f);
            EXPECT_GE (s.gate, 0.4f);
            // The gate is draw × 0.35 + 0.4, which lies in [0.4, 0.75).
            EXPECT_LT (s.gate, 0.75f);
            EXPECT_EQ (s.pitch, 0);
            EXPECT_EQ (s.repeats, 1);
            EXPECT_FALSE (s.reverse);
            if (h >= 3)
            {
                // Each hit uses m[k % 3] and k rises by one per hit, so hit h and hit h − 3 share
                // a slice.
                EXPECT_EQ (s.slice, p[(size_t) hits[h - 3]].slice) << "the motif repeats every three hits";
            }
        }
    }
    // 200 seeds must reach every one of the five templates.
    EXPECT_EQ (templatesSeen.size(), 5u);
}

// The repeats chance is taken only when A > 0.7, so 0.7 itself stays at one repeat.
TEST (RhythmicStyle, TakesNoRepeatsUpToAmountPointSeven)
{
    const auto slices = mixedSlices();
    bool doubledAboveIt = false;
    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        for (float amount : { 0.3f, 0.7f })
            for (const auto& s : generate (slices, 1, amount, seed, rate))
                ASSERT_EQ (s.repeats, 1);
        for (const auto& s : generate (slices, 1, 1.0f, seed, rate))
            doubledAboveIt = doubledAboveIt || s.repeats == 2;
    }
    EXPECT_TRUE (doubledAboveIt);
}

TEST (StutterStyle, BurstsRiseAndEndInFourRepeatsAtAmountOne)
{
    const auto slices = mixedSlices();
    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        const auto p = generate (slices, 2, 1.0f, seed, rate);
        // Step 0 is fixed at gate 0.6 and volume 1.0 for every amount.
        EXPECT_EQ (p[0].gate, 0.6f);
        EXPECT_EQ (p[0].volume, 1.0f);
        for (int first : { 4, 12 })
            for (int j = 0; j < 4; ++j)
            {
                const auto& s = p[(size_t) (first + j)];
                EXPECT_EQ (s.slice, p[(size_t) first].slice) << "one slice per burst";
                // At amount 1 the pitch is round(j × 3), which is 0, 3, 6 and 9.
                EXPECT_EQ (s.pitch, 3 * j);
                EXPECT_EQ (s.volume, 0.75f + 0.05f * (float) j);
                EXPECT_EQ (s.repeats == 4, j == 3) << "only the last step of a burst has 4 repeats";
            }
        // Neither the bursts nor steps 0 and 8 ever write these steps.
        for (int rest : { 1, 2, 3, 9, 10, 11 })
            EXPECT_EQ (p[(size_t) rest].slice, -1);
        if (p[8].slice >= 0)
        {
            EXPECT_EQ (p[8].volume, 0.9f);
        }
    }
}

TEST (StutterStyle, PlaysAShortFlatFirstBurstAtAmountZero)
{
    const auto slices = mixedSlices();
    bool doubled = false;
    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        const auto p = generate (slices, 2, 0.0f, seed, rate);
        // The first burst has 2 steps (4 and 5) and the second has 4 (12 to 15), together with
        // step 0 and maybe step 8.
        EXPECT_EQ (hitsOf (p).size(), p[8].slice >= 0 ? 8u : 7u) << "steps 0, 4, 5, 12 to 15 and maybe 8";
        for (int i : { 4, 5, 12, 13, 14, 15 })
        {
            EXPECT_GE (p[(size_t) i].slice, 0);
            EXPECT_EQ (p[(size_t) i].pitch, 0);
            EXPECT_LE (p[(size_t) i].repeats, 2) << "no fourfold end below amount 0.2";
        }
        doubled = doubled || p[5].repeats == 2 || p[15].repeats == 2;
    }
    // At A = 0 the last step of a burst falls back to the repeats draw, whose chance there is
    // 0.35.
    EXPECT_TRUE (doubled) << "the last steps take their repeats draw at amount 0";
}

TEST (SparseStyle, KeepsFewHitsAndAtMostOneReversed)
{
    const auto slices = mixedSlices();
    for (float amount : someAmounts)
        for (std::uint32_t seed = 0; seed < 200; ++seed)
        {
            const auto p = generate (slices, 3, amount, seed, rate);
            const auto hits = hitsOf (p);
            const double a = effectiveAmount (amount);
            // floor(3a + 3.5) equals round(3a + 3), the model's target, for amounts from 0 to 1.
            EXPECT_LE ((int) hits.size(), (int) std::floor (3.0 * a + 3.5));
            EXPECT_EQ (hits[0], 0);
            EXPECT_EQ (p[0], (Step { p[0].slice, 1.0f, 1.0f, 0, 1, false }));

            int reversed = 0;
            for (int h : hits)
            {
                const auto& s = p[(size_t) h];
                // Only the six candidate steps can sound. Pitches come from jumps of ±7 or ±12
                // only.
                EXPECT_TRUE (h == 0 || h == 4 || h == 6 || h == 8 || h == 10 || h == 12) << h;
                EXPECT_TRUE (s.pitch == 0 || std::abs (s.pitch) == 7 || std::abs (s.pitch) == 12);
                EXPECT_EQ (s.gate, 1.0f);
                reversed += s.reverse ? 1 : 0;
                if (amount == 0.0f)
                {
                    // At amount 0 the pitch and reverse chances are 0.5 × 0 = 0.
                    EXPECT_TRUE (s.pitch == 0 && ! s.reverse);
                }
            }
            EXPECT_LE (reversed, 1);
        }
}

// Step 0 skips the reverse and pitch draws.
TEST (GlitchStyle, AlwaysOpensWithAPlainHitAndKeepsPitchInRangeAtAmountOne)
{
    const auto slices = mixedSlices();
    int pitched = 0;
    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        const auto p = generate (slices, 4, 1.0f, seed, rate);
        EXPECT_GE (p[0].slice, 0);
        EXPECT_FALSE (p[0].reverse);
        EXPECT_EQ (p[0].pitch, 0);
        for (const auto& s : p)
            if (s.slice >= 0)
            {
                // Gate is draw × 0.4 + 0.2 and volume is draw × 0.4 + 0.6. At A = 1 the pitch
                // range is ±12, which cleanStep keeps.
                EXPECT_GE (s.gate, 0.2f);
                EXPECT_LE (s.gate, 0.6f);
                EXPECT_GE (s.volume, 0.6f);
                EXPECT_LE (s.volume, 1.0f);
                pitched += s.pitch != 0 ? 1 : 0;
            }
    }
    EXPECT_GT (pitched, 0);
}

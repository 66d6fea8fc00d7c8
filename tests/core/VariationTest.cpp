// Variations of a pattern: random edits, more and wilder ones as the amount grows.

#include "Generator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace obt;

namespace
{
// Sample rate for most tests here; the draw-for-draw test uses its own rate for each list, because
// spliceFresh passes the rate on to generate.
constexpr double rate = 48000.0;

// Eight slices, each with an id, a start and a third field. The ids do not follow start order, and
// the smallest start (0) belongs to id 6, so anything keyed on start order is tested against the
// list order.
const std::vector<Slice> slices { { 6, 0, 3000 },        { 2, 3000, 9000 },     { 11, 9500, 20000 }, { 1, 20000, 26000 },
                                  { 3, 26000, 50000 },   { 9, 50000, 52000 },   { 4, 60000, 75000 }, { 8, 75000, 150000 } };

// Gives the same slices in another order. Rotating left by three and swapping entries 0 and 5
// turns ids 6,2,11,1,3,9,4,8 into 6,3,9,4,8,1,2,11. The list needs at least six entries.
std::vector<Slice> reordered (std::vector<Slice> list)
{
    std::rotate (list.begin(), list.begin() + 3, list.end());
    std::swap (list[0], list[5]);
    return list;
}

/** Hits on slices of the list, hits on ids the list does not hold, fields out of range, and a fourfold
    step 15: the cases the operations treat specially. */
Pattern awkwardSource()
{
    Pattern p {};
    p[0] = { 2, 0.7f, 0.9f, 5, 1, false };
    // A negative slice id cleans to the rest id -1, as the no-slice test checks.
    p[3] = { -7, 0.3f, 0.3f, 2, 2, true };
    p[4] = { 99, 0.5f, 0.5f, -12, 3, false };
    // Gate 2, volume -1, pitch 40 and repeats 9 lie outside the ranges the operations clamp to
    // (gate and volume at most 1, pitch within ±12), so the cleaned copy differs from this step.
    p[6] = { 8, 2.0f, -1.0f, 40, 9, true };
    p[9] = { 1, 0.05f, 1.0f, 12, 1, false };
    p[15] = { 11, 1.0f, 1.0f, 0, 4, false };
    return p;
}

// The expected output of variation when it has no slices to choose from: every step passed through
// cleanStep and nothing else changed.
Pattern cleaned (Pattern p)
{
    for (auto& s : p)
        s = cleanStep (s);
    return p;
}

//==============================================================================
// A second model of the variation, written from the description of the algorithm as one switch over the
// operations. Its random source is obt::Rng (pinned by the Rng tests) and a spliced fresh pattern comes from
// obt::generate, which its own model checks.
namespace model
{
    Pattern variation (const Pattern& source, const std::vector<Slice>& given, int style, float amount,
                       std::uint32_t seed, double sampleRate)
    {
        // Rounding to six decimals makes float noise below 1e-6 (0.9000001f against 0.9f) give the
        // same pattern. NaN and infinity are not finite and count as amount 0, which is why the
        // infinity case must equal amount 0.
        double A = std::isfinite (amount) ? std::round ((double) amount * 1e6) / 1e6 : 0.0;
        A = std::max (0.0, std::min (1.0, A));
        Rng rng (seed);
        const auto draw = [&rng] { return rng.next(); };
        // below (k) scales a draw by k and floors it. A draw of 0.8 with k = 8 gives operation 6.
        const auto below = [&rng] (int k) { return (int) std::floor (rng.next() * (double) k); };

        auto list = given;
        // Sorting by start makes the result independent of the order of the given list, and makes
        // a slice's neighbours in swapSlice its neighbours in time. The stable sort keeps slices
        // with equal starts in their given order.
        std::stable_sort (list.begin(), list.end(), [] (const Slice& x, const Slice& y) { return x.start < y.start; });
        const int n = (int) list.size();

        Pattern out;
        for (int i = 0; i < 16; ++i)
            out[(size_t) i] = cleanStep (source[(size_t) i]);
        // With no slices none of the operations can pick an id, so the cleaned source comes back
        // unchanged, ids missing from every list included.
        if (n == 0)
            return out;

        // Recomputed at each use, because earlier operations in the same run change which steps
        // sound.
        const auto withSlice = [&out]
        {
            std::vector<int> v;
            for (int i = 0; i < 16; ++i)
                if (out[(size_t) i].slice >= 0)
                    v.push_back (i);
            return v;
        };

        // Number of operations, from 1 to 6. A = 0 gives 1, A = 0.5 gives floor (3.0) + 1 = 4, and
        // A = 1 gives 6.
        const int count = (int) std::floor (5 * A + 0.5) + 1;
        for (int c = 0; c < count; ++c)
        {
            // The operation is drawn even when it then does nothing, so the gated operations still
            // use up one draw each; the draw order below must match the generator's exactly.
            switch (below (8))
            {
                case 0: // swapSlice
                {
                    const auto hits = withSlice();
                    if (hits.empty())
                        break;
                    auto& s = out[(size_t) hits[(size_t) below ((int) hits.size())]];
                    const double u = draw();
                    // u is always drawn, but dir only on the neighbour branch. With a single slice
                    // the else branch runs, and the only id is picked again.
                    if (u < 0.5 && n >= 2)
                    {
                        const int dir = draw() >= 0.5 ? +1 : -1;
                        int at = 0;
                        // Scanning downwards leaves at on the lowest index holding the id. An id
                        // missing from the list (such as 99) leaves at = 0, so dir -1 gives index
                        // 0 and dir +1 gives index 1 after the clamp.
                        for (int k = n - 1; k >= 0; --k)
                            if (list[(size_t) k].id == s.slice)
                                at = k;
                        s.slice = list[(size_t) std::max (0, std::min (n - 1, at + dir))].id;
                    }
                    else
                    {
                        s.slice = list[(size_t) below (n)].id;
                    }
                    break;
                }
                case 1: // jitterDynamics
                    for (int h : withSlice())
                    {
                        // The 0.4 test draw is taken for every sounding step, but v and g only for
                        // the steps it selects.
                        if (! (draw() < 0.4))
                            continue;
                        const double v = draw();
                        const double g = draw();
                        auto& s = out[(size_t) h];
                        // Volume moves by at most ±0.15 and gate by at most ±0.2, then each is
                        // clamped. For example, volume 0.9 with v = 0.9 gives 1.02, which is
                        // clamped to 1.0.
                        s.volume = std::max (0.3f, std::min (1.0f, (float) ((double) s.volume + (v - 0.5) * 0.3)));
                        s.gate = std::max (0.2f, std::min (1.0f, (float) ((double) s.gate + (g - 0.5) * 0.4)));
                    }
                    break;
                case 2: // fillEnd
                    // Rests in the last four steps get a random slice at gate 0.4, using one below
                    // (n) draw each. Sounding steps 14 and 15 only have their repeats set to 2;
                    // sounding steps 12 and 13 are left alone.
                    for (int i = 12; i <= 15; ++i)
                    {
                        if (out[(size_t) i].slice < 0)
                            out[(size_t) i] = Step { .slice = list[(size_t) below (n)].id, .gate = 0.4f, .volume = 1.0f,
                                                     .pitch = 0, .repeats = i < 14 ? 1 : 2, .reverse = false };
                        else if (i >= 14)
                            out[(size_t) i].repeats = 2;
                    }
                    break;
                case 3: // rotatePattern
                    // Below amount 0.3 no shift is drawn and the steps stay put. A shift of 2 or 4
                    // moves step 0's contents to step 2 or 4, which is what can leave step 0
                    // silent.
                    if (A >= 0.3)
                    {
                        const int shift = draw() < 0.5 ? 2 : 4;
                        const Pattern before = out;
                        for (int i = 0; i < 16; ++i)
                            out[(size_t) ((i + shift) % 16)] = before[(size_t) i];
                    }
                    break;
                case 4: // reverseRun
                {
                    if (A < 0.2)
                        break;
                    const auto hits = withSlice();
                    const int h = (int) hits.size();
                    if (h < 2)
                        break;
                    // start lies in 0..h-2, so at least two sounding steps are available. end is
                    // recomputed from a fresh draw before each flip. With start 1 and draws giving
                    // ends 3, 4 and 3, hits 1 and 2 are flipped and three draws are used.
                    const int start = below (h - 1);
                    int i = start;
                    for (;;)
                    {
                        const int end = std::min (start + 2 + (int) std::floor (3 * draw()), h);
                        if (i >= end)
                            break;
                        out[(size_t) hits[(size_t) i]].reverse = ! out[(size_t) hits[(size_t) i]].reverse;
                        ++i;
                    }
                    break;
                }
                case 5: // toggleStep
                {
                    // A sounding step other than step 0 becomes a rest. Step 0, or a rest, takes a
                    // copy of a sounding neighbour (clamped to 0..15), or else a new random slice
                    // at gate 0.6 and volume 0.8. Step 0 is therefore never emptied here.
                    const int i = below (16);
                    if (i > 0 && out[(size_t) i].slice >= 0)
                    {
                        out[(size_t) i] = Step {};
                        break;
                    }
                    const int j = std::max (0, std::min (15, draw() >= 0.5 ? i + 1 : i - 1));
                    if (out[(size_t) j].slice >= 0)
                        out[(size_t) i] = out[(size_t) j];
                    else
                        out[(size_t) i] = Step { .slice = list[(size_t) below (n)].id, .gate = 0.6f, .volume = 0.8f,
                                                 .pitch = 0, .repeats = 1, .reverse = false };
                    break;
                }
                case 6: // nudgePitch
                {
                    if (A < 0.25)
                        break;
                    const auto hits = withSlice();
                    if (hits.empty())
                        break;
                    const int h = hits[(size_t) below ((int) hits.size())];
                    // Step 0's pitch is never nudged, but both u and v are skipped then too, which
                    // keeps the draw count in line.
                    if (h == 0)
                        break;
                    const double u = draw();
                    const double v = draw();
                    const int sizes[] = { 3, 3, 5, 5 };
                    // floor (v * 4) indexes 0..3, so the step size is 3 or 5 semitones with equal
                    // odds. Pitch 10 nudged up by 5 clamps to 12.
                    const int size = sizes[(int) std::floor (v * 4)];
                    out[(size_t) h].pitch = std::max (-12, std::min (12, out[(size_t) h].pitch + (u >= 0.5 ? size : -size)));
                    break;
                }
                case 7: // spliceFresh
                {
                    if (A < 0.65)
                        break;
                    const auto seed2 = (std::uint32_t) std::floor (draw() * 1000000000.0);
                    // The fresh pattern is built from the list as given, not the sorted copy, and
                    // with the rounded amount.
                    const auto fresh = generate (given, style, (float) A, seed2, sampleRate);
                    const int length = (int) std::floor (draw() * 5) + 4;
                    const int first = (int) std::floor (draw() * 8);
                    // Length 4..8 from step 0..7, so the copied steps never go past step 14 and
                    // the modulo never wraps.
                    for (int k = 0; k < length; ++k)
                        out[(size_t) ((first + k) % 16)] = fresh[(size_t) ((first + k) % 16)];
                    break;
                }
                default:
                    break;
            }
        }

        // End rule: if nothing sounds, step 0 plays the slice with the smallest start at full gate
        // and volume. This is what makes hasHit hold for every output.
        if (withSlice().empty())
            out[0] = Step { .slice = list[0].id, .gate = 1.0f, .volume = 1.0f, .pitch = 0, .repeats = 1, .reverse = false };
        // A final clean, so that every output step equals cleanStep of itself.
        for (auto& s : out)
            s = cleanStep (s);
        return out;
    }
} // namespace model
} // namespace

//==============================================================================
TEST (Variation, GivesBackTheCleanedSourceWhenThereAreNoSlices)
{
    const auto source = awkwardSource();
    // NaN, zero and full amounts with several seeds all give the cleaned source when the list is
    // empty.
    for (float amount : { 0.0f, 0.7f, 1.0f, std::numeric_limits<float>::quiet_NaN() })
        for (std::uint32_t seed : { 0u, 1u, 999u })
        {
            const auto p = variation (source, {}, 2, amount, seed, rate);
            EXPECT_EQ (p, cleaned (source));
            EXPECT_EQ (p[3].slice, -1);
            EXPECT_EQ (p[4].slice, 99) << "ids the list lacks are kept";
        }
}

TEST (Variation, GivesEqualPatternsForEqualInputsAndOthersForOtherSeeds)
{
    const auto source = generate (slices, 1, 0.5f, 8, rate);
    int differing = 0;
    for (int style : { 0, 1, 2, 3, 4 })
        for (std::uint32_t seed = 1; seed <= 20; ++seed)
        {
            const auto p = variation (source, slices, style, 0.9f, seed, rate);
            EXPECT_EQ (p, variation (source, slices, style, 0.9f, seed, rate));
            // The output must not depend on the slice list's order.
            EXPECT_EQ (p, variation (source, reordered (slices), style, 0.9f, seed, rate)) << "any list order";
            EXPECT_EQ (p, variation (source, slices, style, 0.9000001f, seed, rate)) << "float noise below 1e-6";
            EXPECT_EQ (variation (source, slices, style, std::numeric_limits<float>::infinity(), seed, rate),
                       variation (source, slices, style, 0.0f, seed, rate));
            // 100 style and seed pairs; more than 80 must change when the seed changes.
            differing += p != variation (source, slices, style, 0.9f, seed + 1000, rate);
        }
    EXPECT_GT (differing, 80);
}

TEST (Variation, WritesOnlyCleanStepsOnExistingSlicesAndAlwaysSomethingToPlay)
{
    for (int style : { 0, 1, 2, 3, 4 })
        for (float amount : { 0.0f, 0.2f, 0.3f, 0.5f, 0.65f, 1.0f })
            for (std::uint32_t seed = 0; seed < 60; ++seed)
                for (const auto& source : { generate (slices, style, 0.5f, seed, rate), Pattern {} })
                {
                    const auto p = variation (source, slices, style, amount, seed, rate);
                    ASSERT_TRUE (hasHit (p));
                    for (const auto& step : p)
                    {
                        ASSERT_EQ (step, cleanStep (step));
                        ASSERT_TRUE (step.slice == -1 || findSlice (slices, step.slice) != nullptr);
                    }
                }
}

TEST (Variation, KeepsStepZeroSoundingBelowTheAmountThatRotates)
{
    // Below 0.3 nothing moves steps, and toggling never empties step 0.
    const auto source = awkwardSource();
    // 0.29 lies just below the rotation threshold of 0.3.
    for (float amount : { 0.0f, 0.1f, 0.29f })
        for (std::uint32_t seed = 0; seed < 300; ++seed)
            EXPECT_GE (variation (source, slices, 0, amount, seed, rate)[0].slice, 0);
}

// The draw-order cross-check: a draw taken in another place, an operation in another slot of the table or a
// wrong count of operations makes the two part ways at some step.
TEST (Variation, MatchesAnIndependentModelDrawForDraw)
{
    // Includes a reordered list at another rate, a two-slice list, and a one-slice list on which
    // swapSlice can only pick the same id.
    const std::pair<std::vector<Slice>, double> lists[] = {
        { slices, 48000.0 }, { reordered (slices), 44100.0 }, { { { 5, 100, 2000 }, { 3, 2000, 40000 } }, 48000.0 },
        { { { 4, 0, 9000 } }, 8000.0 },
    };
    // Pairs straddle each gate: 0.19/0.2 for reverseRun, 0.25 for nudgePitch, 0.3 for rotation and
    // 0.64/0.65 for splicing.
    const float amounts[] = { 0.0f, 0.19f, 0.2f, 0.25f, 0.3f, 0.5f, 0.64f, 0.65f, 0.8f, 1.0f };

    for (const auto& [list, sampleRate] : lists)
    {
        std::vector<Pattern> sources { Pattern {}, awkwardSource() };
        for (int style = 0; style < 5; ++style)
            sources.push_back (generate (list, style, 0.5f, 31u + (std::uint32_t) style, sampleRate));

        for (const auto& source : sources)
            for (float amount : amounts)
                for (std::uint32_t seed = 0; seed < 150; ++seed)
                {
                    const int style = (int) (seed % 6); // 5 splices Chopped
                    const auto actual = variation (source, list, style, amount, seed, sampleRate);
                    const auto expected = model::variation (source, list, style, amount, seed, sampleRate);
                    ASSERT_EQ (actual, expected) << "amount " << amount << ", seed " << seed << ", style " << style
                                                 << ", " << list.size() << " slices\n  source   " << toString (source)
                                                 << "\n  got      " << toString (actual)
                                                 << "\n  expected " << toString (expected);
                }
    }
}

TEST (Variation, MakesOneOfThreeShapesFromRestsAtAmountZero)
{
    // One operation runs at amount 0. On a silent source only fillEnd and toggleStep write anything; every
    // other operation leaves the end rule to put the first slice on step 0.
    const Step endRule { 6, 1.0f, 1.0f, 0, 1, false };
    int filled = 0, toggled = 0, ruled = 0;
    for (std::uint32_t seed = 0; seed < 300; ++seed)
    {
        const auto p = variation (Pattern {}, reordered (slices), 3, 0.0f, seed, rate);
        std::vector<int> hits;
        for (int i = 0; i < 16; ++i)
            if (p[(size_t) i].slice >= 0)
                hits.push_back (i);

        // fillEnd on a silent source fills all four end rests, with repeats 1, 1, 2, 2.
        if (hits == std::vector<int> { 12, 13, 14, 15 })
        {
            ++filled;
            for (int i = 12; i < 16; ++i)
            {
                EXPECT_EQ (p[(size_t) i].gate, 0.4f);
                EXPECT_EQ (p[(size_t) i].repeats, i < 14 ? 1 : 2);
            }
        }
        else if (hits.size() == 1 && p[(size_t) hits[0]].gate == 0.6f)
        {
            ++toggled;
            EXPECT_EQ (p[(size_t) hits[0]].volume, 0.8f);
        }
        else
        {
            ++ruled;
            EXPECT_EQ (hits, std::vector<int> { 0 }) << "seed " << seed;
            EXPECT_EQ (p[0], endRule) << "the slice with the smallest start";
        }
    }
    EXPECT_GT (filled, 0);
    EXPECT_GT (toggled, 0);
    EXPECT_GT (ruled, filled + toggled) << "six of the eight operations change nothing here";
}

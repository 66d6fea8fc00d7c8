// Splitting, removing and dragging the edges of slices.

#include "Pattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <numeric>
#include <map>
#include <random>
#include <set>

using namespace obt;

using Slices = std::vector<Slice>;

// At 48000 Hz the minimum slice length is 480 samples. For example, 479 leaves a 479-sample left
// part and 47521 leaves a 479-sample right part, while 48000 and -1 fall outside the slice.
TEST (SplitAt, CutsOnlyWhereBothPartsKeepTheMinimumLength)
{
    struct Case { int position; bool ok; };
    const Case cases[] = { { 480, true }, { 479, false }, { 47520, true }, { 47521, false },
                           { 48000, false }, { -1, false } };
    for (const auto& c : cases)
    {
        Slices s { { 1, 0, 48000 } };
        EXPECT_EQ (splitAt (s, c.position, 48000.0), c.ok) << c.position;
        if (c.ok)
            EXPECT_EQ (s, (Slices { { 1, 0, c.position }, { 2, c.position, 48000 } }));
        else
            EXPECT_EQ (s, (Slices { { 1, 0, 48000 } }));
    }
}

TEST (SplitAt, GivesTheRightPartANewIdInTheMiddleOfTheList)
{
    Slices s { { 1, 0, 100 }, { 2, 100, 200 } };
    // At 1000 Hz the minimum is 10 samples, so a cut at 50 leaves two 50-sample parts.
    ASSERT_TRUE (splitAt (s, 50, 1000.0));
    // The right part takes id 3, one above the highest id present, and is inserted directly after
    // the slice that was cut, ahead of slice 2.
    EXPECT_EQ (s, (Slices { { 1, 0, 50 }, { 3, 50, 100 }, { 2, 100, 200 } }));
}

TEST (SplitAt, RefusesAFullListAGapAndAnExhaustedId)
{
    Slices full;
    for (int i = 0; i < 16; ++i)
        full.push_back ({ i + 1, i * 1000, (i + 1) * 1000 });
    auto copy = full;
    // Sixteen slices already fill the list, so no split is made even at a valid position.
    EXPECT_FALSE (splitAt (copy, 500, 1000.0));
    EXPECT_EQ (copy, full);

    Slices gap { { 1, 0, 100 }, { 2, 150, 300 } };
    const auto gapBefore = gap;
    // 120 lies in the gap between 100 and 150. 300 is the end of slice 2 and not strictly inside
    // it.
    EXPECT_FALSE (splitAt (gap, 120, 1000.0));
    EXPECT_FALSE (splitAt (gap, 300, 1000.0));
    EXPECT_EQ (gap, gapBefore);

    Slices top { { INT_MAX, 0, 1000 } };
    // With INT_MAX already taken, the list has no higher id to give the new part.
    EXPECT_FALSE (splitAt (top, 500, 1000.0));
    EXPECT_EQ (top, (Slices { { INT_MAX, 0, 1000 } }));
}

TEST (RemoveSlice, LetsATouchingLeftNeighbourTakeTheSpan)
{
    const Slices three { { 1, 0, 100 }, { 2, 100, 200 }, { 3, 200, 300 } };
    struct Case { int id; bool ok; Slices after; };
    // Slice 1 ends at 100 where slice 2 starts, so removing 2 extends slice 1 to 200. Slice 1 has
    // no left neighbour and is simply dropped.
    const Case cases[] = {
        { 2, true, { { 1, 0, 200 }, { 3, 200, 300 } } },
        { 1, true, { { 2, 100, 200 }, { 3, 200, 300 } } },
        { 3, true, { { 1, 0, 100 }, { 2, 100, 300 } } },
        { 4, false, three },
    };
    for (const auto& c : cases)
    {
        auto s = three;
        EXPECT_EQ (removeSlice (s, c.id), c.ok) << c.id;
        EXPECT_EQ (s, c.after) << c.id;
    }

    Slices gap { { 1, 0, 100 }, { 2, 150, 300 } };
    ASSERT_TRUE (removeSlice (gap, 2));
    EXPECT_EQ (gap, (Slices { { 1, 0, 100 } })) << "a separate left neighbour does not grow";

    Slices one { { 5, 0, 100 } };
    // The last remaining slice cannot be removed.
    EXPECT_FALSE (removeSlice (one, 5));
    EXPECT_EQ (one, (Slices { { 5, 0, 100 } }));
}

TEST (MoveEdge, FollowsTheLimitsOfNeighboursAndTheSound)
{
    // 1000 Hz: the minimum length is 10 samples.
    const Slices list { { 1, 0, 100 }, { 2, 100, 200 }, { 4, 250, 400 } };
    struct Case { const char* name; int index; bool startEdge; int position; bool ok; Slices after; };
    const Case cases[] = {
        { "start joined to the left stops at its start + min", 1, true, 3, true, { { 1, 0, 10 }, { 2, 10, 200 }, { 4, 250, 400 } } },
        { "start joined to the left moves both", 1, true, 60, true, { { 1, 0, 60 }, { 2, 60, 200 }, { 4, 250, 400 } } },
        { "start stops min before own end", 1, true, 500, true, { { 1, 0, 190 }, { 2, 190, 200 }, { 4, 250, 400 } } },
        { "start meets a separate left neighbour", 2, true, 0, true, { { 1, 0, 100 }, { 2, 100, 200 }, { 4, 200, 400 } } },
        { "first start stops at 0", 0, true, -50, false, list },
        { "end joined to the right", 0, false, 150, true, { { 1, 0, 150 }, { 2, 150, 200 }, { 4, 250, 400 } } },
        { "end stops at a separate right neighbour", 1, false, 900, true, { { 1, 0, 100 }, { 2, 100, 250 }, { 4, 250, 400 } } },
        { "end stops min after own start", 1, false, 0, true, { { 1, 0, 100 }, { 2, 100, 110 }, { 4, 250, 400 } } },
        { "last end stops at the total", 2, false, 5000, true, { { 1, 0, 100 }, { 2, 100, 200 }, { 4, 250, 1000 } } },
        { "an edge onto its own value", 2, false, 400, false, list },
        { "an index past the list", 3, true, 10, false, list },
        { "a negative index", -1, false, 10, false, list },
    };
    for (const auto& c : cases)
    {
        auto s = list;
        EXPECT_EQ (moveEdge (s, c.index, c.startEdge, c.position, 1000.0, 1000), c.ok) << c.name;
        EXPECT_EQ (s, c.after) << c.name;
    }
}

// Each case is a slice whose own length, or whose joined neighbour's length, is below 10 samples.
// The unclamped drag would break the list here, for example by setting a start of 5 - 10 = -5 or
// an end of 0 + 10 = 10 past a total of 8.
TEST (MoveEdge, RefusesToMoveASliceThatCannotKeepTheMinimumLength)
{
    // Whole-sound fallbacks of very short sounds and restored projects can hold slices shorter than the
    // minimum; dragging them must never push a start below 0, an end past the sound, or invert a slice.
    struct Case { const char* name; Slices list; int index; bool startEdge; int position; int total; };
    const Case cases[] = {
        { "first slice shorter than min, start dragged right", { { 1, 0, 5 } }, 0, true, 3, 5 },
        { "first slice shorter than min, start dragged left", { { 1, 2, 6 } }, 0, true, -10, 6 },
        { "last slice shorter than min, end dragged left", { { 1, 0, 5 } }, 0, false, 1, 5 },
        { "end limit below own start + min", { { 1, 0, 5 } }, 0, false, 100, 8 },
        { "joined left neighbour too short", { { 1, 0, 4 }, { 2, 4, 12 } }, 1, true, 100, 12 },
        { "joined right neighbour too short", { { 1, 0, 12 }, { 2, 12, 16 } }, 0, false, 0, 16 },
    };
    for (const auto& c : cases)
    {
        auto s = c.list;
        EXPECT_FALSE (moveEdge (s, c.index, c.startEdge, c.position, 1000.0, c.total)) << c.name;
        EXPECT_EQ (s, c.list) << c.name;
    }
}

//==============================================================================
namespace
{
// The edge drag exactly as first written, without the clamps that keep short slices valid. Where this
// already gives a valid list, the real edit must give the same one.
bool literalMoveEdge (Slices& slices, int index, bool startEdge, int position, double rate, int total)
{
    // The reference drag, used to check that moveEdge gives the same result wherever this already
    // yields a valid list.
    if (index < 0 || index >= (int) slices.size())
        return false;
    // At 1000 Hz this gives 10. The floor of 2 matters only at rates below 200 Hz.
    const int minLen = std::max (2, (int) std::lround (0.01 * rate));
    auto& cur = slices[(size_t) index];
    if (startEdge)
    {
        const bool joined = index > 0 && slices[(size_t) index - 1].end == cur.start;
        const int lower = index == 0 ? 0 : (joined ? slices[(size_t) index - 1].start + minLen : slices[(size_t) index - 1].end);
        // Two limits apply here. The lower limit wins over the upper one, so a slice shorter than
        // minLen can end up with its start past its end.
        const int s = position < lower ? lower : std::min (position, cur.end - minLen);
        if (s == cur.start)
            return false;
        cur.start = s;
        if (joined)
            slices[(size_t) index - 1].end = s;
        return true;
    }
    const bool last = index + 1 == (int) slices.size();
    const bool joined = ! last && slices[(size_t) index + 1].start == cur.end;
    const int upper = last ? total : (joined ? slices[(size_t) index + 1].end - minLen : slices[(size_t) index + 1].start);
    // Here the minimum-length floor wins over upper. With slice { 0, 5 } and a total of 8, the
    // result is e = 10, past the sound.
    const int e = position < cur.start + minLen ? cur.start + minLen : std::min (position, upper);
    if (e == cur.end)
        return false;
    cur.end = e;
    if (joined)
        slices[(size_t) index + 1].start = e;
    return true;
}

// Ordered, inside the sound, no overlaps, unique ids, at most 16 slices. A slice never becomes shorter
// than the minimum unless it already was, and then it never becomes shorter still. Strictly, every slice
// that an edit changed is at least the minimum long.
::testing::AssertionResult keepsInvariants (const Slices& before, const Slices& after, int minLen, int total,
                                            bool strict = false)
{
    // An empty list fails too, since no edit may remove the last slice.
    if (after.empty() || after.size() > 16)
        return ::testing::AssertionFailure() << "size " << after.size();
    std::map<int, int> oldLength;
    for (const auto& s : before)
        oldLength[s.id] = s.end - s.start;
    std::set<int> ids;
    for (size_t i = 0; i < after.size(); ++i)
    {
        const auto& s = after[i];
        if (! (0 <= s.start && s.start < s.end && s.end <= total))
            return ::testing::AssertionFailure() << "slice " << s.id << " out of the sound: " << s.start << ".." << s.end;
        if (i > 0 && after[i - 1].end > s.start)
            return ::testing::AssertionFailure() << "overlap before slice " << s.id;
        if (! ids.insert (s.id).second)
            return ::testing::AssertionFailure() << "repeated id " << s.id;
        const auto old = oldLength.find (s.id);
        // A slice counts as changed when its id is new or when no slice in the old list equals it
        // in id, start and end.
        const bool changed = old == oldLength.end() || std::find (before.begin(), before.end(), s) == before.end();
        // A new id, or a changed slice in strict mode, must reach minLen. Otherwise a slice may
        // keep a short length but not get shorter, so an old slice of 4 at minLen 10 must stay at
        // least 4.
        const int least = old == oldLength.end() || (strict && changed) ? minLen : std::min (minLen, old->second);
        if (s.end - s.start < least)
            return ::testing::AssertionFailure() << "slice " << s.id << " shrank below the minimum";
    }
    return ::testing::AssertionSuccess();
}

Slices randomList (std::mt19937& rng, int minLen, int total, bool allowShort)
{
    Slices out;
    // The ids are 1 to 39 and INT_MAX, shuffled, so some lists hold INT_MAX and exercise the case
    // where no higher id is left.
    std::vector<int> ids (40);
    std::iota (ids.begin(), ids.end(), 1);
    ids.back() = INT_MAX;
    std::shuffle (ids.begin(), ids.end(), rng);

    int pos = std::uniform_int_distribution<int> (0, 30) (rng);
    const int count = std::uniform_int_distribution<int> (1, 16) (rng);
    for (int i = 0; i < count; ++i)
    {
        // When short slices are allowed, about one slice in five is shorter than minLen.
        const bool shortOne = allowShort && rng() % 5 == 0;
        const int len = shortOne ? std::uniform_int_distribution<int> (1, minLen - 1) (rng)
                                 : std::uniform_int_distribution<int> (minLen, minLen * 8) (rng);
        // Slices stop at the first one that would pass the end of the sound.
        if (pos + len > total)
            break;
        out.push_back ({ ids[(size_t) i], pos, pos + len });
        // Half of the neighbouring slices touch, and the others leave a gap of 1 to 25 samples.
        pos += len + (rng() % 2 == 0 ? 0 : std::uniform_int_distribution<int> (1, 25) (rng));
    }
    if (out.empty())
        out.push_back ({ 1, 0, std::min (total, minLen) });
    return out;
}
} // namespace

TEST (SliceEditProperties, RandomEditsKeepEveryInvariantAndRefusalsChangeNothing)
{
    // The fixed seed makes every failure reproducible.
    std::mt19937 rng (20261216);
    const double rate = 1000.0;
    const int minLen = minSliceLength (rate);
    int performed = 0, refused = 0, literalComparisons = 0;

    for (int trial = 0; trial < 3000; ++trial)
    {
        // Totals start below the 10-sample minimum, so some sounds cannot hold a full-length
        // slice.
        const int total = std::uniform_int_distribution<int> (5, 1200) (rng);
        // Only even trials start with slices below the minimum.
        auto list = randomList (rng, minLen, total, trial % 2 == 0);
        for (int edit = 0; edit < 20; ++edit)
        {
            const auto before = list;
            // Positions reach 50 samples past each end of the sound to exercise the clamping.
            const int position = std::uniform_int_distribution<int> (-50, total + 50) (rng);
            // -1 and list.size() are both out of range, which tests the index check.
            const int index = std::uniform_int_distribution<int> (-1, (int) list.size()) (rng);
            bool ok = false;
            // Kinds 2 and 3 both drag an edge, so drags make up about half of the edits.
            const auto kind = rng() % 4;
            switch (kind)
            {
                case 0: ok = splitAt (list, position, rate); break;
                // Splitting a list can leave the remaining id pool tight, so some removal ids are
                // drawn from the list as it was before this edit.
                case 1: ok = removeSlice (list, before[rng() % before.size()].id); break;
                default:
                {
                    const bool startEdge = rng() % 2 == 0;
                    ok = moveEdge (list, index, startEdge, position, rate, total);

                    auto literal = before;
                    const bool literalOk = literalMoveEdge (literal, index, startEdge, position, rate, total);
                    // The results are compared only where the reference drag already left every
                    // changed slice at least minLen long and inside the sound.
                    if (literalOk && keepsInvariants (before, literal, minLen, total, true))
                    {
                        ++literalComparisons;
                        ASSERT_TRUE (ok);
                        ASSERT_EQ (list, literal) << "a drag that was already valid must be unchanged";
                    }
                }
            }
            if (ok)
            {
                ++performed;
                // A removal lets a neighbour take the span, which may leave a short slice still short.
                ASSERT_TRUE (keepsInvariants (before, list, minLen, total, kind != 1));
            }
            else
            {
                ++refused;
                ASSERT_EQ (list, before) << "a refused edit leaves the list as it was";
            }
        }
    }
    // These lower bounds show that performed edits, refusals and reference comparisons were each
    // actually exercised.
    EXPECT_GT (performed, 10000);
    EXPECT_GT (refused, 1000);
    EXPECT_GT (literalComparisons, 5000);
}

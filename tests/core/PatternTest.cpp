// Steps, patterns and slice lookups.

#include "AllocCounter.h"
#include "Pattern.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>

using namespace obt;

namespace
{
// Sets only the slice of the listed steps. Every other field keeps Pattern's default.
Pattern patternWithHits (std::initializer_list<int> steps, int slice = 1)
{
    Pattern p {};
    for (int i : steps)
        p[(size_t) i].slice = slice;
    return p;
}

const float qnan = std::numeric_limits<float>::quiet_NaN();
const float infinity = std::numeric_limits<float>::infinity();
} // namespace

TEST (CleanStep, BringsEveryFieldIntoRangeIndependently)
{
    // Each field is clamped on its own. A negative slice becomes −1, pitch is clamped to ±12,
    // repeats to 1..4, and reverse passes through. A NaN gate or an infinite volume of either sign
    // becomes 1.0.
    const auto s = cleanStep ({ -7, qnan, -infinity, 40, 0, true });
    EXPECT_EQ (s, (Step { -1, 1.0f, 1.0f, 12, 1, true }));

    struct Case { Step in; Step out; };
    // Finite gate and volume below 0.05 rise to 0.05, and values above 1 fall to 1. Repeats of 9
    // become 4, and INT_MIN becomes 1.
    const Case cases[] = {
        { { 0, 0.0f, 0.049f, -13, 9, false }, { 0, 0.05f, 0.05f, -12, 4, false } },
        { { 3, 1.5f, infinity, 0, 1, false }, { 3, 1.0f, 1.0f, 0, 1, false } },
        { { 2, 0.5f, 0.75f, 5, 3, true }, { 2, 0.5f, 0.75f, 5, 3, true } },
        { { INT_MIN, -1.0f, 2.0f, INT_MIN, INT_MIN, false }, { -1, 0.05f, 1.0f, -12, 1, false } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (cleanStep (c.in), c.out);
}

TEST (StepsToNextHit, CountsToTheNextSoundingStepAndNeverLooksAtItself)
{
    // Counts forward from the step after the index, wrapping at 16. A lone hit on the index itself
    // gives 16, and so does an empty pattern.
    const auto only5 = patternWithHits ({ 5 });
    EXPECT_EQ (stepsToNextHit (only5, 5), 16);
    EXPECT_EQ (stepsToNextHit (only5, 3), 2);
    EXPECT_EQ (stepsToNextHit (only5, 6), 15);
    // 21 wraps to 5.
    EXPECT_EQ (stepsToNextHit (only5, 21), 16) << "indices past 15 wrap";
    EXPECT_EQ (stepsToNextHit (Pattern {}, 0), 16) << "no hit at all";
}

TEST (StepsToNextHit, StaysInsideThePatternForAnyIndex)
{
    const auto only0 = patternWithHits ({ 0 });
    // Indices wrap the same way: −1 maps to 15, so the hit at 0 is one step on. −16 and INT_MIN
    // map to 0 and give 16. INT_MAX maps to 15 and gives 1.
    EXPECT_EQ (stepsToNextHit (only0, -1), 1);
    EXPECT_EQ (stepsToNextHit (only0, -16), 16);
    EXPECT_EQ (stepsToNextHit (only0, INT_MIN), 16);
    EXPECT_EQ (stepsToNextHit (only0, INT_MAX), 1);
}

TEST (StepsToNextHit, SkipsSilentStepsThatHasHitStillCounts)
{
    // Step 2 sounds with volume 0, so the count from 0 skips it and reaches step 9. hasHit checks
    // only the slice.
    auto p = patternWithHits ({ 2, 9 }, 2);
    p[2].volume = 0.0f;
    EXPECT_TRUE (hasHit (p));
    EXPECT_EQ (stepsToNextHit (p, 0), 9);

    Pattern onlySilent {};
    onlySilent[4] = { 2, 1.0f, 0.0f, 0, 1, false };
    EXPECT_TRUE (hasHit (onlySilent));
    EXPECT_EQ (stepsToNextHit (onlySilent, 0), 16);
    EXPECT_FALSE (hasHit (Pattern {}));
    EXPECT_TRUE (hasHit (patternWithHits ({ 15 }, 0))) << "id 0 counts as a slice";
}

TEST (SliceLookups, FollowPositionsAndIds)
{
    // Starts are inclusive and ends exclusive. Positions 200 to 249 fall in a gap and give −1.
    const std::vector<Slice> slices { { 1, 0, 100 }, { 9, 100, 200 }, { 3, 250, 300 } };

    struct Case { int position; int index; };
    const Case positions[] = { { -1, -1 }, { 0, 0 }, { 99, 0 }, { 100, 1 }, { 199, 1 }, { 200, -1 },
                               { 249, -1 }, { 250, 2 }, { 299, 2 }, { 300, -1 } };
    for (const auto& c : positions)
        EXPECT_EQ (sliceIndexAt (slices, c.position), c.index) << "position " << c.position;

    EXPECT_EQ (indexOfId (slices, 9), 1);
    EXPECT_EQ (indexOfId (slices, 2), -1);
    ASSERT_NE (findSlice (slices, 3), nullptr);
    // The pointer refers to the element inside the vector.
    EXPECT_EQ (findSlice (slices, 3), &slices[2]);
    EXPECT_EQ (findSlice (slices, 4), nullptr);

    const std::vector<Slice> duplicates { { 5, 0, 10 }, { 5, 10, 20 } };
    // With duplicate ids, both lookups take the first match.
    EXPECT_EQ (findSlice (duplicates, 5), &duplicates[0]);
    EXPECT_EQ (indexOfId (duplicates, 5), 0);
}

TEST (SliceLookups, NextIdIsOneAboveTheLargestAndNeverOverflows)
{
    // Gives the largest id plus one, never less than 1. At INT_MAX it returns −1 instead of
    // overflowing.
    EXPECT_EQ (nextSliceId ({}), 1);
    EXPECT_EQ (nextSliceId ({ { 3, 0, 1 }, { 1, 1, 2 }, { 7, 2, 3 } }), 8);
    EXPECT_EQ (nextSliceId ({ { -4, 0, 1 }, { -2, 1, 2 } }), 1);
    EXPECT_EQ (nextSliceId ({ { INT_MAX - 1, 0, 1 } }), INT_MAX);
    EXPECT_EQ (nextSliceId ({ { INT_MAX, 0, 1 } }), -1);
}

TEST (MinSliceLength, IsTenMillisecondsButAtLeastTwoSamples)
{
    // minSliceLength gives 10 ms in samples. At 100 Hz that is 1 sample, which is raised to 2, as
    // is the result for a rate of 0.
    EXPECT_EQ (minSliceLength (48000.0), 480);
    EXPECT_EQ (minSliceLength (44100.0), 441);
    EXPECT_EQ (minSliceLength (1000.0), 10);
    EXPECT_EQ (minSliceLength (100.0), 2);
    EXPECT_EQ (minSliceLength (0.0), 2);
}

TEST (DropMissing, TurnsStepsOnVanishedSlicesIntoRestsKeepingTheirShape)
{
    Pattern p {};
    p[0] = { 1, 0.5f, 0.5f, 3, 2, true };
    p[1] = { 2, 0.4f, 0.3f, -5, 4, true };
    p[2] = { 3, 1.0f, 1.0f, 0, 1, false };
    p[3] = { -1, 0.2f, 0.2f, 7, 3, true };
    const auto before = p;

    // Ids 2 and −1 are not in the list. Only the step on id 2 changes, and only its slice becomes
    // −1.
    dropMissing (p, { { 1, 0, 10 }, { 3, 10, 20 } });

    EXPECT_EQ (p[0], before[0]);
    EXPECT_EQ (p[1], (Step { -1, 0.4f, 0.3f, -5, 4, true }));
    EXPECT_EQ (p[2], before[2]);
    EXPECT_EQ (p[3], before[3]);
}

TEST (Distance, ComparesSliceReversePitchAndRepeatsOfSoundingSteps)
{
    // Gate, volume and pitch on rests are ignored.
    auto a = patternWithHits ({ 0, 4, 8, 12 });
    auto b = a;
    for (auto& s : b)
    {
        s.gate = 0.3f;
        s.volume = 0.2f;
    }
    b[1].pitch = 5; // a rest: ignored
    b[2].pitch = -3;
    EXPECT_EQ (distance (a, b), 0.0f);

    b[4].repeats = 3;
    // One of sixteen steps now differs, on repeats alone, giving 1/16.
    EXPECT_EQ (distance (a, b), 0.0625f);
    b[8].reverse = true;
    b[12].slice = 2;
    b[13].slice = 1;
    // Steps 4, 8, 12 and 13 differ; step 13 sounds only in b. That gives 4/16 = 0.25.
    EXPECT_EQ (distance (a, b), 0.25f);

    // Sixteen hits against all rests differ on every step.
    EXPECT_EQ (distance (patternWithHits ({ 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15 }), Pattern {}), 1.0f);
}

TEST (RealTime, AudioThreadLookupsAllocateNothing)
{
    const std::vector<Slice> slices { { 1, 0, 100 }, { 2, 100, 200 } };
    const auto pattern = patternWithHits ({ 3, 11 }, 2);

    obt::test::ScopedAllocCount count;
    int sum = 0;
    for (int i = -20; i < 40; ++i)
    {
        // The range −20 to 39 covers negative and wrapping indices. The sum keeps the calls from
        // being dropped.
        sum += stepsToNextHit (pattern, i);
        sum += findSlice (slices, i) != nullptr ? 1 : 0;
    }
    // Both counts are read before any assertion runs, so only the loop above is measured.
    const auto allocations = count.allocations();
    const auto frees = count.frees();
    EXPECT_GT (sum, 0);
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (frees, 0);
}

TEST (RealTime, TheCounterSeesAllocations)
{
    static void* volatile sink = nullptr; // keeps the compiler from eliding the pair
    obt::test::ScopedAllocCount count;
    // Covers both scalar and array new and delete, so each form must be counted.
    sink = ::operator new (64);
    ::operator delete (sink);
    sink = new int[3];
    delete[] static_cast<int*> (sink);
    const auto allocations = count.allocations();
    const auto frees = count.frees();
    EXPECT_EQ (allocations, 2);
    EXPECT_EQ (frees, 2);
}

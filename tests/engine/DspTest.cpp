// The shared building blocks: the state-variable filter, the cubic read and the delay line.

#include "Dsp.h"
#include "EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace obt::dsp;
using obt::test::Biquad;

namespace
{
// These are 1/Q for Q of 0.707 and 0.7071, both near 1.414. The tests pass them as the damping k
// of setCutoff and of the reference biquad.
const float toneK = (float) (1.0 / 0.707);
const float effectK = (float) (1.0 / 0.7071);
} // namespace

TEST (Svf, MatchesTheBilinearTransformOfTheAnalogueFilter)
{
    // The cases cover both dampings, three rates, and corners below 10 Hz and above 0.45 of the
    // rate, where Biquad::make clamps the corner.
    struct Case { double hz, rate; float k; };
    const Case cases[] = {
        { 200.0, 48000.0, effectK }, { 7000.0, 48000.0, effectK }, { 180.0, 44100.0, effectK },
        { 1000.0, 96000.0, toneK },  { 20000.0, 44100.0, toneK },  { 3.0, 48000.0, effectK },
        { 50000.0, 48000.0, toneK },
    };
    // Only the left side of the noise is used.
    const auto input = obt::test::noise (3000, 1.0f);

    for (const auto& c : cases)
    {
        Svf low, high;
        low.setCutoff (c.hz, c.rate, c.k);
        high.setCutoff (c.hz, c.rate, c.k);
        // Each filter and each reference keeps its own state, so the low and high paths get
        // separate objects.
        auto refLow = Biquad::make (c.hz, c.rate, (double) c.k, false);
        auto refHigh = Biquad::make (c.hz, c.rate, (double) c.k, true);

        double worst = 0.0;
        for (float x : input.l)
        {
            // Both filters see the same sample and are compared to their double-precision
            // references; 2e-5 leaves room for float rounding.
            worst = std::max (worst, std::abs ((double) low.lowPass (x) - refLow (x)));
            worst = std::max (worst, std::abs ((double) high.highPass (x) - refHigh (x)));
        }
        EXPECT_LT (worst, 2e-5) << c.hz << " Hz at " << c.rate;
    }
}

TEST (Svf, TakesCornersOutsideTheUsableRangeAsItsEnds)
{
    Svf a, b;
    // 3 Hz lies under the 10 Hz floor. At 48 kHz, 30000 Hz lies over 0.45 × 48000 = 21600 Hz. So
    // each pair must give identical coefficients.
    a.setCutoff (3.0, 48000.0, effectK);
    b.setCutoff (10.0, 48000.0, effectK);
    EXPECT_EQ (a.a1, b.a1);
    EXPECT_EQ (a.a3, b.a3);

    a.setCutoff (30000.0, 48000.0, effectK);
    b.setCutoff (0.45 * 48000.0, 48000.0, effectK);
    EXPECT_EQ (a.a1, b.a1);
    EXPECT_EQ (a.a3, b.a3);
}

TEST (Svf, ClearEmptiesTheStatesButKeepsTheCoefficients)
{
    Svf f;
    f.setCutoff (500.0, 48000.0, toneK);
    // A constant 1 drives the integrator states away from zero, so clear has something to empty.
    for (int i = 0; i < 100; ++i)
        f.lowPass (1.0f);
    const float a1 = f.a1;
    f.clear();
    EXPECT_EQ (f.ic1, 0.0f);
    EXPECT_EQ (f.ic2, 0.0f);
    EXPECT_EQ (f.a1, a1);
    // With zeroed states and zero input, any nonzero output would be leftover state.
    EXPECT_EQ (f.lowPass (0.0f), 0.0f);
}

TEST (CatmullRom, PassesThroughItsMiddlePointsAndFollowsAParabola)
{
    // At t = 0 the second point comes back exactly; at t = 1 the third comes back within rounding.
    EXPECT_EQ (catmullRom (5.0f, -1.0f, 3.0f, 7.0f, 0.0f), -1.0f);
    EXPECT_FLOAT_EQ (catmullRom (5.0f, -1.0f, 3.0f, 7.0f, 1.0f), 3.0f);

    // Central differences of a parabola equal its true slopes, so the segment reproduces it
    // exactly. For example, p(1) − p(−1) over 2 is (−0.5 − 3.5)/2 = −2, the slope at 0.
    auto parabola = [] (double x) { return 0.5 * x * x - 2.0 * x + 1.0; };
    for (double t : { 0.1, 0.25, 0.5, 0.9 })
        EXPECT_NEAR (catmullRom ((float) parabola (-1), (float) parabola (0), (float) parabola (1), (float) parabola (2),
                                 (float) t),
                     parabola (t), 1e-6);

    // Arbitrary points are checked against the textbook Hermite form.
    for (double t : { 0.2, 0.7 })
        EXPECT_NEAR (catmullRom (0.3f, -0.8f, 0.6f, 0.1f, (float) t), obt::test::hermite (0.3, -0.8, 0.6, 0.1, t), 1e-6);
}

TEST (DelayLine, ReadsBackWhatWasWrittenAnyDistanceAgo)
{
    DelayLine line;
    // The size rounds up to a power of two: 100 gives 128, with mask 127.
    line.prepare (100);
    ASSERT_EQ (line.buf.size(), 128u);
    EXPECT_EQ (line.mask, 127);

    for (int i = 0; i < 300; ++i) // wraps more than twice
        line.push ((float) i);

    // After pushing 0..299, the sample d back holds 300 − d, up to the deepest slot, 127. An
    // integer read must equal at exactly.
    for (int d : { 1, 2, 50, 127 })
    {
        EXPECT_EQ (line.at (d), (float) (300 - d));
        EXPECT_EQ (line.read ((double) d), (float) (300 - d));
    }
    // A ramp is reproduced between its samples too.
    EXPECT_NEAR (line.read (10.25), 289.75, 1e-3);
}

TEST (DelayLine, ReadsSilenceEverywhereAfterAClear)
{
    DelayLine line;
    line.prepare (64);
    for (int i = 0; i < 200; ++i)
        line.push (1.0f + (float) i);

    line.clear();
    for (int d = 0; d <= 64; ++d)
        EXPECT_EQ (line.at (d), 0.0f) << d;
    EXPECT_EQ (line.read (10.5), 0.0f);

    // What is written after the clear is back, and only that.
    line.push (2.0f);
    line.push (3.0f);
    // Only the two pushes survive: 3 is one back, 2 is two back, and everything older reads zero.
    EXPECT_EQ (line.at (1), 3.0f);
    EXPECT_EQ (line.at (2), 2.0f);
    EXPECT_EQ (line.at (3), 0.0f);
    EXPECT_EQ (line.at (40), 0.0f);
    // Reading 1.5 back sits halfway between 2 and 3, with cleared zeros as the outer points, hence
    // hermite (0, 2, 3, 0, 0.5).
    EXPECT_NEAR (line.read (1.5), obt::test::hermite (0.0, 2.0, 3.0, 0.0, 0.5), 1e-6);
}

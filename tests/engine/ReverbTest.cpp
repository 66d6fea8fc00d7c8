// The hall reverb: its impulse response, decay, stereo layout, and its real-time behaviour.

#include "EffectTestSupport.h"
#include "Reverb.h"

#include <gtest/gtest.h>

using namespace obt;
using dsp::Vale;
using dsp::ValeParams;
using test::impulse;
using test::Stereo;

namespace
{
/** The parameters the engine passes for a "Reverb size" fraction. */
ValeParams hallOf (float sizeFraction)
{
    ValeParams p;
    p.size = sizeFraction * 0.6f + 0.3f;
    p.decay = std::pow (sizeFraction, 1.5f) * 5.5f + 0.5f;
    return p;
}

double decibels (double energyRatio) { return 10.0 * std::log10 (energyRatio); }

/** Energy of both sides over 100 ms from `seconds` on. */
double windowEnergy (const Stereo& s, double rate, double seconds)
{
    const auto from = (size_t) (seconds * rate), to = from + (size_t) (0.1 * rate);
    return test::energy (s.l, from, to) + test::energy (s.r, from, to);
}
} // namespace

TEST (Vale, ImpulseResponseIsFiniteDecaysAndGrowsWithSize)
{
    const double rate = 48000.0;
    double previousTotal = 0.0;
    for (float size : { 0.0f, 0.25f, 0.55f, 0.75f, 1.0f })
    {
        Vale vale;
        vale.prepare (rate);
        const auto out = test::run (vale, impulse ((size_t) (8 * rate), 1.0f, 0.0f), hallOf (size));
        ASSERT_TRUE (test::allFinite (out.l) && test::allFinite (out.r)) << size;

        // Falling all the way, until the tail is so far under hearing that the reverb sleeps: then silence.
        double previous = windowEnergy (out, rate, 0.1);
        for (double t = 0.6; t < 4.0; t += 0.5)
        {
            const double e = windowEnergy (out, rate, t);
            if (previous > 0.0)
                EXPECT_LT (e, previous) << size << " at " << t << " s";
            else
                EXPECT_EQ (e, 0.0) << size << " at " << t << " s";
            previous = e;
        }

        const double total = test::energy (out.l, 0, out.size()) + test::energy (out.r, 0, out.size());
        EXPECT_GT (total, previousTotal * 1.05) << size;
        previousTotal = total;
    }
}

TEST (Vale, TailFallsBySixtyDecibelsInTheDecayTime)
{
    // The line gains alone would give exactly 60 dB; damping and the output high-pass take a few more.
    const double rate = 48000.0;
    for (float size : { 0.0f, 0.55f, 1.0f })
    {
        const auto p = hallOf (size);
        Vale vale;
        vale.prepare (rate);
        const auto out = test::run (vale, impulse ((size_t) ((p.decay + 0.5) * rate), 1.0f, 1.0f), p);

        const double drop = decibels (windowEnergy (out, rate, 0.3 + p.decay) / windowEnergy (out, rate, 0.3));
        EXPECT_LT (drop, -57.0) << size;
        EXPECT_GT (drop, -72.0) << size;
    }
}

TEST (Vale, StaysSilentUntilThePreDelayAndTheShortestLineHavePassed)
{
    // "Reverb size" 55 %: line 0 is 31 ms x 1.13 = 1681.44 samples, line 1 is 37.3 ms x 1.13 = 2023.15,
    // after the 720 samples of pre-delay; the modulation lengthens them by 0 to 2 x 21.6 samples.
    const double rate = 48000.0, pre = 720.0, modulation = 2.0 * 0.25 * 0.0018 * rate;
    const double line0 = 31.0 * 0.001 * rate * 1.13, line1 = 37.3 * 0.001 * rate * 1.13;

    Vale vale;
    vale.prepare (rate);
    const auto fromLeft = test::run (vale, impulse (4000, 1.0f, 0.0f), hallOf (0.55f));
    vale.reset();
    const auto fromRight = test::run (vale, impulse (4000, 0.0f, 1.0f), hallOf (0.55f));

    // A left impulse enters the even lines, of which line 0 reaches both sides with the same sign.
    const size_t left = test::firstNonZero (fromLeft.l);
    EXPECT_GE ((double) left, pre + line0);
    EXPECT_LE ((double) left, pre + line0 + modulation + 2.0);
    EXPECT_EQ (test::firstNonZero (fromLeft.r), left);
    EXPECT_GT (fromLeft.l[left] * fromLeft.r[left], 0.0f);

    // A right impulse enters the odd lines, of which line 1 reaches the sides with opposite signs.
    const size_t right = test::firstNonZero (fromRight.l);
    EXPECT_GE ((double) right, pre + line1);
    EXPECT_LE ((double) right, pre + line1 + modulation + 2.0);
    EXPECT_EQ (test::firstNonZero (fromRight.r), right);
    EXPECT_LT (fromRight.l[right] * fromRight.r[right], 0.0f);
}

TEST (Vale, NoWidthGivesTwoEqualSides)
{
    auto p = hallOf (0.7f);
    p.width = 0.0f;
    Vale vale;
    vale.prepare (44100.0);
    const auto out = test::run (vale, test::noise (30000, 1.0f), p);
    EXPECT_EQ (out.l, out.r);
    EXPECT_GT (test::energy (out.l, 0, out.size()), 1.0);
}

TEST (Vale, GivesTheSameOutputWhateverTheBlockSize)
{
    test::expectSameOutputForEveryBlockSize<Vale> (96000.0, test::noise (30000, 2.0f), hallOf (0.3f), hallOf (0.9f),
                                                   15000);
}

TEST (Vale, StaysBoundedAndFadesOutWithoutDenormalsAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // Far beyond full scale, so that the limiter in the loop works; then silence long enough for the
        // shortest tail to fall through the whole float range.
        Vale vale;
        vale.prepare (rate);
        const auto driven = test::run (vale, test::noise ((size_t) (0.3 * rate), 1000.0f), hallOf (0.0f));
        for (const auto* side : { &driven.l, &driven.r })
        {
            ASSERT_TRUE (test::allFinite (*side)) << rate;
            EXPECT_LT (test::peakLevel (*side, 0, side->size()), 100.0f) << rate;
        }
        test::expectCleanTail (test::run (vale, Stereo ((size_t) (8.0 * rate)), hallOf (0.0f)), rate);
    }
}

TEST (Vale, ResetEmptiesTheNetwork)
{
    Vale vale;
    vale.prepare (48000.0);
    test::run (vale, test::noise (96000, 1.0f), hallOf (1.0f));
    vale.reset();
    const auto afterReset = test::run (vale, impulse (20000, 1.0f, 0.0f), hallOf (0.55f));

    Vale fresh;
    fresh.prepare (48000.0);
    const auto expected = test::run (fresh, impulse (20000, 1.0f, 0.0f), hallOf (0.55f));
    EXPECT_EQ (afterReset.l, expected.l);
    EXPECT_EQ (afterReset.r, expected.r);
}

TEST (Vale, NeitherProcessNorResetAllocates)
{
    test::expectNoAllocations<Vale> (hallOf (1.0f), hallOf (0.0f));
}

// The tempo-synced delay: delay times, routing, feedback, glide, and its real-time behaviour.

#include "Delay.h"
#include "EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace obt;
using dsp::Drift;
using dsp::DriftParams;
using test::impulse;
using test::Stereo;

namespace
{
DriftParams delayOf (double samples, float feedback = 0.0f, int stereoMode = 1, float mod = 0.08f)
{
    DriftParams p;
    p.stereoMode = stereoMode;
    p.delaySamples = samples;
    p.feedback = feedback;
    p.mod = mod;
    return p;
}

double softClip (double x) { return x / (1.0 + 0.25 * std::abs (x)); }

/** The delay as plainly as it can be written, in double: whole histories instead of rings, biquads instead
    of state-variable filters, a Hermite segment for the cubic read. Blocks must not outgrow the lines. */
struct DriftModel
{
    double rate;
    std::vector<double> histL, histR;
    double cur[2] = { -1.0, -1.0 };
    double phase = 0.0;
    test::Biquad lowL, lowR, highL, highR;

    DriftModel (double r, const DriftParams& p) : rate (r)
    {
        const double k = (double) (float) (1.0 / 0.7071);
        lowL = lowR = test::Biquad::make (p.highCut, r, k, false);
        highL = highR = test::Biquad::make (p.lowCut, r, k, true);
    }

    void process (const Stereo& in, std::vector<double>& outL, std::vector<double>& outR, size_t from, size_t to,
                  const DriftParams& p)
    {
        const bool pingPong = p.stereoMode == 2;
        const double target[2] = { p.delaySamples, pingPong ? p.delaySamples : (1.0 + p.spread / 2.0) * p.delaySamples };
        if (cur[0] < 0.0)
        {
            cur[0] = target[0];
            cur[1] = target[1];
        }
        const double pi = 3.14159265358979323846;
        const double glide = 1.0 - std::exp (-1.0 / (0.06 * rate));
        const double depth = p.mod * 0.0035 * rate;
        const double hz = 1.2 * p.mod + 0.35;

        for (size_t i = from; i < to; ++i)
        {
            for (int c = 0; c < 2; ++c)
                cur[c] += (target[c] - cur[c]) * glide;
            const double yL = test::readHistory (histL, i, std::max (1.0, cur[0] + std::sin (2 * pi * phase) * depth));
            const double yR = test::readHistory (histR, i, std::max (1.0, cur[1] + std::cos (2 * pi * phase) * depth));
            phase = std::fmod (phase + hz / rate, 1.0);

            const double fbL = highL (lowL (yL)) * p.feedback;
            const double fbR = highR (lowR (yR)) * p.feedback;
            histL.push_back (pingPong ? softClip (0.5 * (in.l[i] + in.r[i]) + fbR) : softClip (in.l[i] + fbL));
            histR.push_back (pingPong ? softClip (fbL) : softClip (in.r[i] + fbR));
            outL[i] = yL;
            outR[i] = yR;
        }
    }
};

/** Largest difference between the delay and its model over the whole signal, relative to the model's peak. */
double worstRelativeError (const Stereo& out, const std::vector<double>& refL, const std::vector<double>& refR)
{
    double peak = 1e-12, worst = 0.0;
    for (size_t i = 0; i < out.size(); ++i)
    {
        peak = std::max ({ peak, std::abs (refL[i]), std::abs (refR[i]) });
        worst = std::max ({ worst, std::abs (out.l[i] - refL[i]), std::abs (out.r[i] - refR[i]) });
    }
    return worst / peak;
}

/** Runs the delay and its model over `in` with one set of parameters and returns the relative error. */
double compareWithModel (const Stereo& in, const DriftParams& p, double rate, Stereo& out)
{
    Drift drift;
    drift.prepare (rate);
    out = test::run (drift, in, p);

    DriftModel model (rate, p);
    std::vector<double> refL (in.size()), refR (in.size());
    model.process (in, refL, refR, 0, in.size(), p);
    return worstRelativeError (out, refL, refR);
}
} // namespace

TEST (DelayNotes, NameSixChoicesAndClampTheIndex)
{
    EXPECT_EQ (delayNoteNames(), (juce::StringArray { "1/16", "1/8", "1/8D", "1/4", "1/4D", "1/2" }));

    const double beats[] = { 0.25, 0.5, 0.75, 1.0, 1.5, 2.0 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (delayNoteBeats (i), beats[i]);
    EXPECT_EQ (delayNoteBeats (-3), 0.25);
    EXPECT_EQ (delayNoteBeats (9), 2.0);
}

TEST (DelayTime, IsTheNoteValueAtTheTempoWithinTheLines)
{
    struct Case { int choice; double bpm, rate, samples; };
    const Case cases[] = {
        { 2, 120.0, 48000.0, 18000.0 },   // 0.75 beats of 0.5 s
        { 0, 180.0, 44100.0, 3675.0 },
        { 3, 90.0, 96000.0, 64000.0 },
        { 4, 60.0, 192000.0, 288000.0 },
        { 5, 20.0, 48000.0, 187200.0 },   // 288000 would exceed 3.9 s
        { 1, 5.0, 48000.0, 72000.0 },     // tempos below 20 BPM count as 20
        { 0, 180.0, 1.0, 1.0 },           // never below one sample
        { 7, 120.0, 48000.0, 48000.0 },   // choices beyond the list take its last one
    };
    for (const auto& c : cases)
        EXPECT_NEAR (delayTimeInSamples (c.choice, c.bpm, c.rate), c.samples, 1e-9 * c.samples)
            << c.choice << " at " << c.bpm;
}

TEST (Drift, ReturnsAnImpulseAfterExactlyTheDelayTime)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        for (double bpm : { 60.0, 90.0, 180.0 }) // whole samples for every note value at these rates
        {
            for (int choice = 0; choice < 6; ++choice)
            {
                const double d = delayTimeInSamples (choice, bpm, rate);
                const auto at = (size_t) d;
                ASSERT_EQ ((double) at, d);

                Drift drift;
                drift.prepare (rate);
                const auto out = test::run (drift, impulse (at + 2 * at / 10 + 8, 2.0f, 1.0f), delayOf (d, 0.0f, 1, 0.0f));

                // Feedback 0: the input passes the soft clip once and comes back unfiltered.
                EXPECT_FLOAT_EQ (out.l[at], (float) softClip (2.0));
                EXPECT_EQ (test::energy (out.l, 0, out.size()), (double) out.l[at] * out.l[at]);
                // The right line of the stereo mode is 10 % longer.
                EXPECT_NEAR ((double) test::peakIndex (out.r, 0, out.size()), 1.1 * d, 1.0);
            }
        }
    }
}

TEST (Drift, HoldsDelaysOutsideTheLineAtItsEnds)
{
    Drift drift;
    drift.prepare (48000.0);
    auto out = test::run (drift, impulse (16, 1.0f, 0.0f), delayOf (0.3, 0.0f, 1, 0.0f));
    EXPECT_FLOAT_EQ (out.l[1], (float) softClip (1.0));

    const size_t longest = 262144 - 1 - 4;
    drift.reset();
    out = test::run (drift, impulse (longest + 8, 1.0f, 0.0f), delayOf (1e9, 0.0f, 1, 0.0f), 4096);
    EXPECT_EQ (test::firstNonZero (out.l), longest);
}

TEST (Drift, MatchesAPlainModelWithModulationAndFeedback)
{
    struct Case { double rate; double delay; float feedback; int mode; };
    const Case cases[] = {
        { 48000.0, 6000.0, 0.9f, 1 },    // feedback decay at the largest gain
        { 44100.0, 2756.25, 0.5f, 1 },
        { 192000.0, 24000.0, 0.7f, 2 },  // ping-pong
        { 48000.0, 0.4, 0.3f, 1 },       // shortest delay
    };
    for (const auto& c : cases)
    {
        auto in = test::noise (2000, 0.9f);
        in.l.resize (9 * (size_t) std::max (c.delay, 2000.0), 0.0f);
        in.r.resize (in.l.size(), 0.0f);
        Stereo out;
        EXPECT_LT (compareWithModel (in, delayOf (c.delay, c.feedback, c.mode), c.rate, out), 1e-5)
            << c.rate << " Hz, delay " << c.delay;
    }
}

TEST (Drift, FeedbackLowersEveryRepeatByAtLeastItsGain)
{
    // The feedback filters never amplify, so each repeat keeps at most feedback^2 of the energy before it;
    // once the repeats lie inside the filters' band they keep nearly all of that.
    const size_t d = 4800;
    Drift drift;
    drift.prepare (48000.0);
    const auto out = test::run (drift, impulse (12 * d, 1.0f, 1.0f), delayOf ((double) d, 0.9f));

    double previous = 0.0;
    for (size_t repeat = 1; repeat <= 10; ++repeat)
    {
        const double e = test::energy (out.l, repeat * d - 50, (repeat + 1) * d - 50);
        if (repeat > 1)
        {
            EXPECT_LT (e, previous * 0.81) << repeat;
        }
        if (repeat > 5)
        {
            EXPECT_GT (e, previous * 0.7) << repeat;
        }
        previous = e;
    }
}

TEST (Drift, PingPongCrossesSidesWithEveryRepeat)
{
    const size_t d = 12000;
    Drift drift;
    drift.prepare (48000.0);
    const auto out = test::run (drift, impulse (6 * d, 0.0f, 1.0f), delayOf ((double) d, 0.6f, 2, 0.0f));

    // The first repeat leaves on the left with the mono sum, half the right-only input; the right stays
    // silent until the second.
    EXPECT_EQ (test::firstNonZero (out.l), d);
    EXPECT_FLOAT_EQ (out.l[d], (float) softClip (0.5));
    EXPECT_GE (test::firstNonZero (out.r), 2 * d - 2);

    for (size_t repeat = 1; repeat <= 5; ++repeat)
    {
        const auto& on = repeat % 2 == 1 ? out.l : out.r;
        const auto& off = repeat % 2 == 1 ? out.r : out.l;
        const size_t from = repeat * d - 2, to = repeat * d + 2000;
        EXPECT_GT (test::energy (on, from, to), 1000.0 * test::energy (off, from, to)) << repeat;
    }
}

TEST (Drift, GlidesToANewTempoWithoutJumping)
{
    // 120 to 60 BPM doubles the target; the model moves 1 - exp (-1 / 2880) of the distance per sample.
    const double rate = 48000.0;
    const auto in = test::noise (48000, 0.5f);
    const auto first = delayOf (delayTimeInSamples (3, 120.0, rate), 0.4f);
    const auto second = delayOf (delayTimeInSamples (3, 60.0, rate), 0.4f);

    Drift drift;
    drift.prepare (rate);
    Stereo out (in.size());
    test::runBlocks (drift, in, out, first, 512, 0, 24000);
    test::runBlocks (drift, in, out, second, 512, 24000);

    DriftModel model (rate, first);
    std::vector<double> refL (in.size()), refR (in.size());
    model.process (in, refL, refR, 0, 24000, first);
    model.process (in, refL, refR, 24000, in.size(), second);
    EXPECT_LT (worstRelativeError (out, refL, refR), 1e-5);
}

TEST (Drift, StartsAtTheTargetAfterAReset)
{
    Drift drift;
    drift.prepare (48000.0);
    test::run (drift, test::noise (300000, 1.0f), delayOf (24000.0, 0.8f)); // fills the lines all round

    drift.reset();
    const auto out = test::run (drift, impulse (12000, 1.0f, 0.0f), delayOf (9000.0, 0.8f, 1, 0.0f));
    EXPECT_EQ (test::firstNonZero (out.l), 9000u);
    EXPECT_EQ (test::firstNonZero (out.r), out.size()); // nothing left of the earlier signal
    EXPECT_FLOAT_EQ (out.l[9000], (float) softClip (1.0));
}

TEST (Drift, GivesTheSameOutputWhateverTheBlockSize)
{
    test::expectSameOutputForEveryBlockSize<Drift> (44100.0, test::noise (40000, 1.5f), delayOf (3001.7, 0.85f, 1),
                                                    delayOf (5003.3, 0.85f, 2), 20000);
}

TEST (Drift, FadesOutWithoutDenormalsAtEveryRate)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        const auto p = delayOf (delayTimeInSamples (0, 180.0, rate), 0.5f);
        Drift drift;
        drift.prepare (rate);
        test::run (drift, test::noise ((size_t) (0.5 * rate), 8.0f), p);
        test::expectCleanTail (test::run (drift, Stereo ((size_t) (16.0 * rate)), p), rate);
    }
}

TEST (Drift, NeitherProcessNorResetAllocates)
{
    test::expectNoAllocations<Drift> (delayOf (1000.0, 0.9f, 2), delayOf (700000.0, 0.9f, 1));
}

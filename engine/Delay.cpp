#include "Delay.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace obt
{
const juce::StringArray& delayNoteNames()
{
    static const juce::StringArray names { "1/16", "1/8", "1/8D", "1/4", "1/4D", "1/2" };
    return names;
}

double delayNoteBeats (int i)
{
    static constexpr double beats[] = { 0.25, 0.5, 0.75, 1.0, 1.5, 2.0 };
    return beats[std::clamp (i, 0, 5)];
}

double delayTimeInSamples (int choice, double bpm, double sampleRate)
{
    const double d = delayNoteBeats (choice) * 60.0 / std::max (bpm, 20.0) * sampleRate;
    return d < 1.0 ? 1.0 : std::min (d, 3.9 * sampleRate);
}
} // namespace obt

namespace obt::dsp
{
namespace
{
    constexpr float feedbackDamping = (float) (1.0 / 0.7071);


    /** Share of the remaining distance to its target that a delay time glides per sample: 60 ms time constant. */
    double glideCoefficient (double rate) noexcept { return 1.0 - std::exp (-1.0 / (0.06 * rate)); }

    /** How far the modulation phase moves per sample. */
    double modulationStep (const DriftParams& p, double rate) noexcept { return (1.2 * (double) p.mod + 0.35) / rate; }

}

void Drift::prepare (double rate)
{
    sampleRate = rate;
    const int minSize = (int) (4.2 * rate) + 8;
    lineL.prepare (minSize);
    lineR.prepare (minSize);
    reset();
}

void Drift::reset() noexcept
{
    lineL.clear();
    lineR.clear();
    for (auto* f : { &lowL, &lowR, &highL, &highR })
        f->clear();
    curDelay = { -1.0, -1.0 };
    phase = 0.0;
    counter = 0;
    sleep.reset();
    modulationStale = true;
    cutoffsFor = { -1.0, -1.0, -1.0 };
}

void Drift::process (const float* inL, const float* inR, float* outL, float* outR, int n, const DriftParams& p) noexcept
{
    if (n < 1)
        return;

    // The feedback tail and the filter states fade through the denormal range when the input stops.
    const juce::ScopedNoDenormals noDenormals;

    const double r = sampleRate;
    const bool pingPong = p.stereoMode == 2;
    const double target[2] = { p.delaySamples,
                               pingPong ? p.delaySamples : ((double) p.spread * 0.5 + 1.0) * p.delaySamples };

    if (curDelay[0] < 0.0)
        curDelay = { target[0], target[1] };

    sleep.silentBlock = false;
    const bool quietInput = Sleep::isQuiet (inL, inR, n);
    if (sleep.asleep)
    {
        if (quietInput)
        {
            // Only the clocks move: the glide towards the targets, the modulation and the sample count.
            const double remaining = std::pow (1.0 - glideCoefficient (r), (double) n);
            for (size_t c = 0; c < 2; ++c)
                curDelay[c] = target[c] + (curDelay[c] - target[c]) * remaining;
            phase = Sleep::phaseAfter (phase, modulationStep (p, r), n);
            counter += n;
            modulationStale = true;
            sleep.sleepThrough (outL, outR, n);
            return;
        }
        sleep.reset();
    }

    // Once both lines have been written all round, reads need not ask whether a slot was ever written.
    const bool full = lineL.live > lineL.mask;
    if (! quietInput)
    {
        full ? run<false, true> (inL, inR, outL, outR, n, p, target) : run<false, false> (inL, inR, outL, outR, n, p, target);
        sleep.quietSamples = 0;
        return;
    }

    // Quiet input: watch whether the repeats have fallen under the sleep level everywhere.
    const float loudest = full ? run<true, true> (inL, inR, outL, outR, n, p, target)
                               : run<true, false> (inL, inR, outL, outR, n, p, target);
    if (sleep.heard (loudest, n, (std::int64_t) lineL.mask + 1))
    {
        float state = 0.0f;
        for (const auto* f : { &lowL, &lowR, &highL, &highR })
            state = std::max ({ state, std::abs (f->ic1), std::abs (f->ic2) });
        if (state < Sleep::level)
        {
            // Everything held is under the sleep level: forget it, keeping the clocks.
            lineL.clear();
            lineR.clear();
            for (auto* f : { &lowL, &lowR, &highL, &highR })
                f->clear();
            sleep.asleep = true;
        }
    }
}

template <bool watch, bool full>
float Drift::run (const float* inL, const float* inR, float* outL, float* outR, int n, const DriftParams& p,
                  const double (&target)[2]) noexcept
{
    const double r = sampleRate;
    const bool pingPong = p.stereoMode == 2;
    const double glide = glideCoefficient (r);
    const double depth = (double) p.mod * 0.0035 * r;
    const double phaseStep = modulationStep (p, r);
    modulation.setStep (phaseStep);

    // Both lines are written once per sample from the same reset on: they move in step. Left and right
    // travel side by side in the lanes of one register, each lane doing what the single form does.
    DelayLine* const lineRefs[2] = { &lineL, &lineR };
    RingsInStep<2, full> lines (lineRefs);
    const __m128d one = _mm_set1_pd (1.0);
    const __m128d longest = _mm_set1_pd ((double) (lineL.mask - 4));
    const __m128d targets = _mm_set_pd (target[1], target[0]);
    const __m128d glides = _mm_set1_pd (glide);
    const __m128d depths = _mm_set1_pd (depth);
    const __m128 feedback = _mm_set1_ps (p.feedback);
    SvfPair low (lowL, lowR), high (highL, highR);
    __m128d cur = _mm_set_pd (curDelay[1], curDelay[0]);
    auto ph = phase;
    auto mod = modulation;
    float loudest = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        if (((counter + i) & 15) == 0 && ! (p.highCut == cutoffsFor[0] && p.lowCut == cutoffsFor[1] && r == cutoffsFor[2]))
        {
            // The same corners give the same coefficients: worked out again only when they change.
            for (auto* f : { &lowL, &lowR })
                f->setCutoff (p.highCut, r, feedbackDamping);
            for (auto* f : { &highL, &highR })
                f->setCutoff (p.lowCut, r, feedbackDamping);
            low.takeCoefficients (lowL);
            high.takeCoefficients (highL);
            cutoffsFor = { (double) p.highCut, (double) p.lowCut, r };
        }

        cur = _mm_add_pd (cur, _mm_mul_pd (_mm_sub_pd (targets, cur), glides));

        // The phase stays the clock; the phasor gives its sine, and a quarter turn later its cosine.
        if (modulationStale || ((counter + i) & (Phasor::resyncEvery - 1)) == 0)
            mod.setPhase (ph);
        else
            mod.turn();
        modulationStale = false;

        // clampDelay on both lanes: at least 1 (a NaN too), at most the line
        __m128d d = _mm_add_pd (cur, _mm_mul_pd (_mm_set_pd (mod.c, mod.s), depths));
        d = _mm_min_pd (_mm_max_pd (d, one), longest);
        const __m128 y = lines.readPair (d);
        alignas (16) float ys[4];
        _mm_store_ps (ys, y);
        const float yL = ys[0], yR = ys[1];

        ph += phaseStep;
        if (ph >= 1.0)
            ph -= 1.0;

        alignas (16) float fb[4];
        _mm_store_ps (fb, _mm_mul_ps (high.highPass (low.lowPass (y)), feedback));

        // The mono sum enters on the left only in ping-pong; every repeat then crosses to the other side.
        const __m128 into = pingPong ? _mm_set_ps (0.0f, 0.0f, fb[0], (inL[i] + inR[i]) * 0.5f + fb[1])
                                     : _mm_set_ps (0.0f, 0.0f, inR[i] + fb[1], inL[i] + fb[0]);
        // softClip on both lanes
        const __m128 magnitude = _mm_andnot_ps (_mm_set1_ps (-0.0f), into);
        alignas (16) float written[4];
        _mm_store_ps (written, _mm_div_ps (into, _mm_add_ps (_mm_set1_ps (1.0f), _mm_mul_ps (_mm_set1_ps (0.25f), magnitude))));
        lines.put (0, written[0]);
        lines.put (1, written[1]);
        lines.advance();
        if constexpr (watch)
            loudest = std::max ({ loudest, std::abs (written[0]), std::abs (written[1]) });

        outL[i] = yL;
        outR[i] = yR;
    }

    lines.storeInto (lineRefs);
    low.storeInto (lowL, lowR);
    high.storeInto (highL, highR);
    alignas (16) double delays[2];
    _mm_store_pd (delays, cur);
    curDelay = { delays[0], delays[1] };
    phase = ph;
    modulation = mod;
    counter += n;
    return loudest;
}
} // namespace obt::dsp

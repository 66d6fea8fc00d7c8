#include "Reverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace obt::dsp
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925;
    constexpr float outputDamping = (float) (1.0 / 0.7071);

    // Line lengths in milliseconds: mutually prime-ish so that the echoes do not pile up.
    constexpr double lineMs[8] = { 31.0, 37.3, 41.1, 47.9, 53.7, 59.3, 67.1, 73.9 };

    // Diffuser delays in seconds for the left chain; the right chain is 7 % longer.
    constexpr double diffuserSeconds[4] = { 0.0047, 0.0036, 0.0127, 0.0093 };

    // Output taps: each line reaches both sides, with signs that decorrelate left from right.
    constexpr float leftSign[8] = { 1, -1, 1, 1, -1, 1, -1, -1 };
    constexpr float rightSign[8] = { 1, 1, -1, 1, 1, -1, -1, 1 };

    /** How far each line's modulation phase moves per sample. */
    double modulationStep (size_t k, const ValeParams& p, double rate)
    {
        return (0.11 + 0.07 * (double) k) * ((double) p.mod + 0.5) / rate;
    }
}

/** What the parameters of one block make of the network. */
struct Vale::Setup
{
    double baseDelay[8];
    alignas (16) float lineGain[8];
    double modStep[8];
    double modDepth;
    float dampCoeff;
    int pre;
    float width;
};

void Vale::prepare (double rate)
{
    sampleRate = rate;
    for (auto& line : lines)
        line.prepare ((int) (0.3 * rate) + 8);
    for (auto& line : preDelay)
        line.prepare ((int) (0.26 * rate) + 8);
    for (auto& chain : diffusers)
        for (auto& ap : chain)
            ap.prepare ((int) (0.04 * rate) + 8);
    reset();
}

void Vale::reset() noexcept
{
    for (auto& line : lines)
        line.clear();
    for (auto& line : preDelay)
        line.clear();
    for (auto& chain : diffusers)
        for (auto& ap : chain)
            ap.clear();
    damp.fill (0.0f);
    for (size_t k = 0; k < phase.size(); ++k)
        phase[k] = (double) k / 8.0;
    hpL.clear();
    hpR.clear();
    sleep.reset();
    counter = 0;
    modulationStale = true;
}

std::int64_t Vale::longestMemory() const noexcept
{
    return std::max ({ lines[0].mask, preDelay[0].mask, diffusers[0][0].mask }) + 1;
}

void Vale::fallAsleep() noexcept
{
    // Everything held is under the sleep level: forget it, keeping only the clocks.
    const auto phases = phase;
    const auto count = counter;
    reset();
    phase = phases;
    counter = count;
    sleep.asleep = true;
}

void Vale::process (const float* inL, const float* inR, float* outL, float* outR, int n, const ValeParams& p) noexcept
{
    // The tail fades through the denormal range once the input stops.
    const juce::ScopedNoDenormals noDenormals;

    const double r = sampleRate;
    sleep.silentBlock = false;
    const bool quietInput = n < 1 || Sleep::isQuiet (inL, inR, n);

    if (sleep.asleep)
    {
        if (quietInput)
        {
            for (size_t k = 0; k < 8; ++k)
                phase[k] = Sleep::phaseAfter (phase[k], modulationStep (k, p, r), n);
            counter += n;
            modulationStale = true;
            sleep.sleepThrough (outL, outR, n);
            return;
        }
        sleep.reset();
    }

    Setup s;
    const double sizeScale = p.size < 0.0f ? 0.5 : 0.5 + std::min ((double) p.size, 1.0);
    const double decaySamples = std::max ((double) p.decay, 0.1) * r;

    s.modDepth = (double) p.mod * 0.0018 * r;
    for (size_t k = 0; k < 8; ++k)
    {
        s.baseDelay[k] = lineMs[k] * 0.001 * r * sizeScale;
        // Each pass through a line loses its share of 60 dB over the decay time.
        s.lineGain[k] = (float) std::pow (10.0, -3.0 * s.baseDelay[k] / decaySamples);
        s.modStep[k] = modulationStep (k, p, r);
        modulation[k].setStep (s.modStep[k]);
    }

    const float diffuserGain = std::clamp (p.diffusion * 0.3f + 0.45f, 0.3f, 0.82f);
    for (size_t c = 0; c < 2; ++c)
    {
        for (size_t k = 0; k < 4; ++k)
        {
            const double product = diffuserSeconds[k] * r;
            const int d = (int) (c == 0 ? product : product * 1.07);
            diffusers[c][k].delay = d < 2 ? 1 : d;
            diffusers[c][k].gain = diffuserGain;
        }
    }

    const double dampHz = std::clamp ((double) p.damping, 500.0, 20000.0);
    s.dampCoeff = (float) (1.0 - std::exp (-twoPi * dampHz / r));

    hpL.setCutoff (p.lowCut, r, outputDamping);
    hpR.setCutoff (p.lowCut, r, outputDamping);

    const int pre = (int) ((double) p.preDelayMs * 0.001 * r);
    s.pre = pre < 2 ? 1 : std::min (pre, preDelay[0].mask);

    s.width = std::clamp (p.width, 0.0f, 1.0f);

    if (n < 1)
        return;

    // Once every ring has been written all round, reads need not ask whether a slot was ever written.
    const bool full = lines[0].live > lines[0].mask && preDelay[0].live > preDelay[0].mask
                      && diffusers[0][0].live > diffusers[0][0].mask;

    if (! quietInput)
    {
        full ? run<false, true> (inL, inR, outL, outR, n, s) : run<false, false> (inL, inR, outL, outR, n, s);
        sleep.quietSamples = 0;
        return;
    }

    // Quiet input: watch whether the tail has fallen under the sleep level everywhere.
    const float loudest = full ? run<true, true> (inL, inR, outL, outR, n, s) : run<true, false> (inL, inR, outL, outR, n, s);
    if (sleep.heard (loudest, n, longestMemory()))
    {
        float state = std::max ({ std::abs (hpL.ic1), std::abs (hpL.ic2), std::abs (hpR.ic1), std::abs (hpR.ic2) });
        for (float d : damp)
            state = std::max (state, std::abs (d));
        if (state < Sleep::level)
            fallAsleep();
    }
}

template <bool watch, bool full>
float Vale::run (const float* inL, const float* inR, float* outL, float* outR, int n, const Setup& s) noexcept
{
    // Every line, every pre-delay and every diffuser is written once per sample from the same reset on, so
    // each kind moves in step and shares one position.
    DelayLine* const lineRefs[8] = { &lines[0], &lines[1], &lines[2], &lines[3],
                                     &lines[4], &lines[5], &lines[6], &lines[7] };
    DelayLine* const preRefs[2] = { &preDelay[0], &preDelay[1] };
    DelayLine* const diffuserRefs[8] = { &diffusers[0][0], &diffusers[0][1], &diffusers[0][2], &diffusers[0][3],
                                         &diffusers[1][0], &diffusers[1][1], &diffusers[1][2], &diffusers[1][3] };
    RingsInStep<8, full> line (lineRefs);
    RingsInStep<2, full> pre (preRefs);
    RingsInStep<8, full> diffuser (diffuserRefs);

    int diffuserDelay[8];
    for (size_t a = 0; a < 8; ++a)
        diffuserDelay[a] = diffusers[a / 4][a % 4].delay;
    const float g = diffusers[0][0].gain;   // one gain for all eight
    const double longest = (double) (line.mask - 4);

    double sinOf[8], cosOf[8], stepS[8], stepC[8];
    for (size_t k = 0; k < 8; ++k)
    {
        sinOf[k] = modulation[k].s;
        cosOf[k] = modulation[k].c;
        stepS[k] = modulation[k].stepS;
        stepC[k] = modulation[k].stepC;
    }
    double ph[8];
    alignas (16) float dm[8];
    std::copy (phase.begin(), phase.end(), ph);
    std::copy (damp.begin(), damp.end(), dm);
    auto hl = hpL, hr = hpR;
    float loudest = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        float fed[2] = { pre.at (0, s.pre), pre.at (1, s.pre) };
        pre.put (0, inL[i]);
        pre.put (1, inR[i]);
        pre.advance();

        for (size_t a = 0; a < 8; ++a)
        {
            float& v = fed[a / 4];
            const float old = diffuser.at (a, diffuserDelay[a]);
            const float y = g * old + v;
            diffuser.put (a, y);
            v = old - g * y;
            if constexpr (watch)
                loudest = std::max (loudest, std::abs (y));
        }
        diffuser.advance();

        // The phases stay the clocks; the phasors give their sines. Each step below runs over the eight lines
        // alike, written so that the compiler can take them several at a time.
        const bool resync = modulationStale || ((counter + i) & (Phasor::resyncEvery - 1)) == 0;
        modulationStale = false;

        // Two lines at a time in double, four at a time in float: the same operations in the same order as
        // one line at a time, so the same results.
        const __m128d one = _mm_set1_pd (1.0);
        for (size_t k = 0; k < 8; k += 2)
        {
            const __m128d next = _mm_add_pd (_mm_loadu_pd (ph + k), _mm_loadu_pd (s.modStep + k));
            _mm_storeu_pd (ph + k, _mm_sub_pd (next, _mm_and_pd (_mm_cmpge_pd (next, one), one)));
        }
        if (resync)
        {
            for (size_t k = 0; k < 8; ++k)
            {
                sinOf[k] = std::sin (Phasor::twoPi * ph[k]);
                cosOf[k] = std::cos (Phasor::twoPi * ph[k]);
            }
        }
        else
        {
            for (size_t k = 0; k < 8; k += 2)
            {
                const __m128d sk = _mm_loadu_pd (sinOf + k), ck = _mm_loadu_pd (cosOf + k);
                const __m128d sS = _mm_loadu_pd (stepS + k), sC = _mm_loadu_pd (stepC + k);
                _mm_storeu_pd (sinOf + k, _mm_add_pd (_mm_mul_pd (sk, sC), _mm_mul_pd (ck, sS)));
                _mm_storeu_pd (cosOf + k, _mm_sub_pd (_mm_mul_pd (ck, sC), _mm_mul_pd (sk, sS)));
            }
        }

        alignas (16) int tap[8];
        alignas (16) float frac[8];
        const __m128d writeAt = _mm_set1_pd ((double) line.write);
        for (size_t k = 0; k < 8; k += 4)
        {
            __m128 fr[2];
            for (size_t h = 0; h < 2; ++h)
            {
                const size_t at = k + 2 * h;
                __m128d d = _mm_add_pd (_mm_add_pd (_mm_loadu_pd (s.baseDelay + at), _mm_set1_pd (2.0)),
                                        _mm_mul_pd (_mm_set1_pd (s.modDepth), _mm_add_pd (one, _mm_loadu_pd (sinOf + at))));
                d = _mm_min_pd (_mm_max_pd (d, one), _mm_set1_pd (longest));
                const __m128d x = _mm_sub_pd (writeAt, d);
                __m128i j = _mm_cvttpd_epi32 (x);
                // floor: one less where truncation went up (x negative and not whole)
                const __m128d above = _mm_cmpgt_pd (_mm_cvtepi32_pd (j), x);
                j = _mm_add_epi32 (j, _mm_shuffle_epi32 (_mm_castpd_si128 (above), _MM_SHUFFLE (3, 3, 2, 0)));
                _mm_storel_epi64 (reinterpret_cast<__m128i*> (tap + at), j);
                fr[h] = _mm_cvtpd_ps (_mm_sub_pd (x, _mm_cvtepi32_pd (j)));
            }
            _mm_store_ps (frac + k, _mm_movelh_ps (fr[0], fr[1]));
        }

        // The four taps of each line: loaded four at a time and turned so that each register holds one tap
        // of four lines, where no line's taps wrap round its ring; one by one otherwise.
        __m128 taps[2][4];
        bool straight = full;
        if constexpr (full)
        {
            // Every (tap & mask) - 1 from 0 to mask - 3: compared as signed numbers after the shift.
            const __m128i maskV = _mm_set1_epi32 (line.mask);
            const __m128i limit = _mm_set1_epi32 (line.mask - 3);
            int outside = 0;
            for (size_t k = 0; k < 8; k += 4)
            {
                const __m128i first = _mm_sub_epi32 (_mm_and_si128 (_mm_load_si128 (reinterpret_cast<const __m128i*> (tap + k)), maskV),
                                                     _mm_set1_epi32 (1));
                outside |= _mm_movemask_epi8 (_mm_or_si128 (_mm_cmplt_epi32 (first, _mm_setzero_si128()), _mm_cmpgt_epi32 (first, limit)));
            }
            straight = outside == 0;
        }
        if (straight)
        {
            for (size_t half = 0; half < 2; ++half)
            {
                __m128* y = taps[half];
                for (size_t k = 0; k < 4; ++k)
                    y[k] = _mm_loadu_ps (line.buf[4 * half + k] + (tap[4 * half + k] & line.mask) - 1);
                _MM_TRANSPOSE4_PS (y[0], y[1], y[2], y[3]);
            }
        }
        else
        {
            alignas (16) float y[4][8];
            for (size_t k = 0; k < 8; ++k)
                for (int o = 0; o < 4; ++o)
                    y[o][k] = line.tap (k, tap[k] - 1 + o);
            for (size_t half = 0; half < 2; ++half)
                for (size_t o = 0; o < 4; ++o)
                    taps[half][o] = _mm_load_ps (y[o] + 4 * half);
        }

        alignas (16) float t[8];
        for (size_t half = 0; half < 2; ++half)
        {
            const size_t k = 4 * half;
            const __m128 y = catmullRom4 (taps[half][0], taps[half][1], taps[half][2], taps[half][3], _mm_load_ps (frac + k));
            const __m128 damped = _mm_add_ps (_mm_load_ps (dm + k), _mm_mul_ps (_mm_sub_ps (y, _mm_load_ps (dm + k)),
                                                                                _mm_set1_ps (s.dampCoeff)));
            _mm_store_ps (dm + k, damped);
            _mm_store_ps (t + k, damped);
        }

        float sum = 0.0f;
        for (float tk : t)
            sum += tk;
        const float mean = 0.25f * sum;

        // Householder mixing (I - 2/8 J) lets every line feed every other; the limiter bounds the loop.
        // Four lines at a time; the limiter, rarely at work, one line at a time.
        alignas (16) float into[8];
        const __m128 feeds = _mm_set_ps (fed[1], fed[0], fed[1], fed[0]);
        const __m128 means = _mm_set1_ps (mean);
        int limited = 0;
        for (size_t k = 0; k < 8; k += 4)
        {
            const __m128 v = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (_mm_load_ps (t + k), means), _mm_load_ps (s.lineGain + k)),
                                         _mm_mul_ps (_mm_set1_ps (0.6f), feeds));
            _mm_store_ps (into + k, v);
            limited |= _mm_movemask_ps (_mm_cmpgt_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), v), _mm_set1_ps (4.0f)));
        }
        for (size_t k = 0; k < 8; ++k)
        {
            float v = into[k];
            if (limited != 0 && std::abs (v) > 4.0f)
                v = 4.0f * std::tanh (v / 4.0f);
            line.put (k, v);
            if constexpr (watch)
                loudest = std::max (loudest, std::abs (v));
        }
        line.advance();

        float left = 0.0f, right = 0.0f;
        for (size_t k = 0; k < 8; ++k)
        {
            left += leftSign[k] * t[k];
            right += rightSign[k] * t[k];
        }
        left *= 0.42f;
        right *= 0.42f;

        const float mid = 0.5f * (left + right);
        const float side = 0.5f * (left - right) * s.width;
        outL[i] = hl.highPass (mid + side);
        outR[i] = hr.highPass (mid - side);
    }

    line.storeInto (lineRefs);
    pre.storeInto (preRefs);
    diffuser.storeInto (diffuserRefs);
    for (size_t k = 0; k < 8; ++k)
    {
        modulation[k].s = sinOf[k];
        modulation[k].c = cosOf[k];
    }
    std::copy (ph, ph + 8, phase.begin());
    std::copy (dm, dm + 8, damp.begin());
    hpL = hl;
    hpR = hr;
    counter += n;
    return loudest;
}
} // namespace obt::dsp

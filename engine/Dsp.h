#pragma once

// Small building blocks shared by the engine's voices and tone filter, the delay and the reverb.

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <emmintrin.h>

namespace obt::dsp
{
/** Topology-preserving state-variable filter: two integrator states and three coefficients. */
struct Svf
{
    float ic1 = 0.0f, ic2 = 0.0f;
    float a1 = 0.0f, a2 = 0.0f, a3 = 0.0f;
    float k = 0.0f; // damping, 1/Q

    /** Corners below 10 Hz count as 10 Hz and above 0.45 x rate as 0.45 x rate. */
    void setCutoff (double hz, double sampleRate, float damping) noexcept
    {
        const double pi = 3.14159265358979323846;
        const double w = hz < 10.0 ? 10.0 * pi : std::min (0.45 * sampleRate, hz) * pi;
        const double g = std::tan (w / sampleRate);
        k = damping;
        a1 = (float) (1.0 / (1.0 + g * (g + (double) damping)));
        a2 = (float) ((double) a1 * g);
        a3 = (float) ((double) a2 * g);
    }

    void clear() noexcept { ic1 = ic2 = 0.0f; }

    /** Advances the filter by one sample; returns the low-pass output and leaves the band-pass in `band`. */
    float tick (float x, float& band) noexcept
    {
        const float e = x - ic2;
        const float b = a1 * ic1 + a2 * e;
        const float l = ic2 + a2 * ic1 + a3 * e;
        ic1 = 2.0f * b - ic1;
        ic2 = 2.0f * l - ic2;
        band = b;
        return l;
    }

    float lowPass (float x) noexcept
    {
        float band;
        return tick (x, band);
    }

    float highPass (float x) noexcept
    {
        float band;
        const float low = tick (x, band);
        return x - k * band - low;
    }
};

/** floor (x) for x within the range of int, without the library call that plain x86-64 makes of std::floor. */
inline int floorToInt (double x) noexcept
{
    const int i = (int) x;
    return (double) i > x ? i - 1 : i;
}

/** A sine that turns slowly and steadily, kept as a rotating unit vector instead of one sine per sample.
    It is set again from the exact phase every `resyncEvery` samples of its owner's count, so that rounding
    never accumulates and the values do not depend on how the samples are cut into blocks. */
struct Phasor
{
    static constexpr int resyncEvery = 64;

    double s = 0.0, c = 1.0;      // sin and cos of the current phase
    double stepS = 0.0, stepC = 1.0;

    /** The turn per sample, as a fraction of a cycle. */
    void setStep (double cycles) noexcept
    {
        stepS = std::sin (twoPi * cycles);
        stepC = std::cos (twoPi * cycles);
    }

    void setPhase (double cycles) noexcept
    {
        s = std::sin (twoPi * cycles);
        c = std::cos (twoPi * cycles);
    }

    void turn() noexcept
    {
        const double ns = s * stepC + c * stepS;
        c = c * stepC - s * stepS;
        s = ns;
    }

    static constexpr double twoPi = 6.283185307179586476925;
};

/** Catmull-Rom cubic through y1 (t = 0) and y2 (t = 1): the one fractional read of the program. */
inline float catmullRom (float y0, float y1, float y2, float y3, float t) noexcept
{
    const float c1 = 0.5f * (y2 - y0);
    const float c2 = y0 - 2.5f * y1 + 2.0f * y2 - 0.5f * y3;
    const float c3 = 0.5f * (y3 - y0) + 1.5f * (y1 - y2);
    return y1 + t * (c1 + t * (c2 + t * c3));
}

/** Two state-variable filters (left and right, with the same coefficients) in the lanes of one register:
    the same operations in the same order as Svf, lane by lane. */
struct SvfPair
{
    __m128 ic1, ic2, a1, a2, a3, k;

    SvfPair (const Svf& left, const Svf& right) noexcept
        : ic1 (_mm_set_ps (0.0f, 0.0f, right.ic1, left.ic1)), ic2 (_mm_set_ps (0.0f, 0.0f, right.ic2, left.ic2))
    {
        takeCoefficients (left);
    }

    void takeCoefficients (const Svf& f) noexcept
    {
        a1 = _mm_set1_ps (f.a1);
        a2 = _mm_set1_ps (f.a2);
        a3 = _mm_set1_ps (f.a3);
        k = _mm_set1_ps (f.k);
    }

    __m128 tick (__m128 x, __m128& band) noexcept
    {
        const __m128 e = _mm_sub_ps (x, ic2);
        const __m128 b = _mm_add_ps (_mm_mul_ps (a1, ic1), _mm_mul_ps (a2, e));
        const __m128 l = _mm_add_ps (_mm_add_ps (ic2, _mm_mul_ps (a2, ic1)), _mm_mul_ps (a3, e));
        ic1 = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (2.0f), b), ic1);
        ic2 = _mm_sub_ps (_mm_mul_ps (_mm_set1_ps (2.0f), l), ic2);
        band = b;
        return l;
    }

    __m128 lowPass (__m128 x) noexcept
    {
        __m128 band;
        return tick (x, band);
    }

    __m128 highPass (__m128 x) noexcept
    {
        __m128 band;
        const __m128 low = tick (x, band);
        return _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (k, band)), low);
    }

    void storeInto (Svf& left, Svf& right) const noexcept
    {
        alignas (16) float one[4], two[4];
        _mm_store_ps (one, ic1);
        _mm_store_ps (two, ic2);
        left.ic1 = one[0];
        right.ic1 = one[1];
        left.ic2 = two[0];
        right.ic2 = two[1];
    }
};

/** catmullRom on four lanes at once: the same operations in the same order, so lane by lane the same
    results as the single form. */
inline __m128 catmullRom4 (__m128 y0, __m128 y1, __m128 y2, __m128 y3, __m128 t) noexcept
{
    const __m128 half = _mm_set1_ps (0.5f);
    const __m128 c1 = _mm_mul_ps (half, _mm_sub_ps (y2, y0));
    const __m128 c2 = _mm_sub_ps (_mm_add_ps (_mm_sub_ps (y0, _mm_mul_ps (_mm_set1_ps (2.5f), y1)),
                                              _mm_mul_ps (_mm_set1_ps (2.0f), y2)),
                                  _mm_mul_ps (half, y3));
    const __m128 c3 = _mm_add_ps (_mm_mul_ps (half, _mm_sub_ps (y3, y0)), _mm_mul_ps (_mm_set1_ps (1.5f), _mm_sub_ps (y1, y2)));
    return _mm_add_ps (y1, _mm_mul_ps (t, _mm_add_ps (c1, _mm_mul_ps (t, _mm_add_ps (c2, _mm_mul_ps (t, c3))))));
}

/** Power-of-two ring of samples; the value written d samples ago lies at (write - d) & mask.

    Clearing is O(1): slots not written since the last clear read as zero. An effect switched on inside an
    audio block is reset there, and wiping several megabytes of line at high rates would cost the block. */
struct DelayLine
{
    std::vector<float> buf;
    int mask = 0;
    int write = 0;
    int live = 0; // slots [0, live) hold samples written since the last clear; the rest count as zero

    /** Sizes the ring to the smallest power of two of at least `minSize` samples, all zero. Allocates. */
    void prepare (int minSize);
    void clear() noexcept;

    float tap (int index) const noexcept
    {
        index &= mask;
        return index < live ? buf[(size_t) index] : 0.0f;
    }

    void push (float x) noexcept
    {
        buf[(size_t) write] = x;
        live = std::max (live, write + 1);
        write = (write + 1) & mask;
    }

    float at (int delay) const noexcept { return tap (write - delay); }

    /** Cubic read `delay` samples (fractional) behind the write position. */
    float read (double delay) const noexcept;
};

/** Rings of one size that are written in step (one sample each per sample), held in locals for the sample
    loop: their buffers and their one shared position. A ring written all round since its last clear
    (`full`) reads without asking whether a slot has been written. */
template <size_t count, bool full>
struct RingsInStep
{
    template <typename Line>
    explicit RingsInStep (Line* const (&from)[count]) : mask (from[0]->mask), write (from[0]->write), live (from[0]->live)
    {
        for (size_t r = 0; r < count; ++r)
            buf[r] = const_cast<float*> (from[r]->buf.data());   // written through only by put()
    }

    float tap (size_t r, int index) const noexcept
    {
        index &= mask;
        if constexpr (full)
            return buf[r][index];
        else
            return index < live ? buf[r][index] : 0.0f;
    }

    float at (size_t r, int delay) const noexcept { return tap (r, write - delay); }

    float read (size_t r, double delay) const noexcept
    {
        const double x = (double) write - delay;
        const int i = floorToInt (x);
        const float t = (float) (x - (double) i);
        if constexpr (! full)
        {
            // Four taps that lie in what has been written, without wrapping: read as they stand.
            if (i >= 1 && i + 2 < live)
            {
                const float* y = buf[r] + i;
                return catmullRom (y[-1], y[0], y[1], y[2], t);
            }
        }
        return catmullRom (tap (r, i - 1), tap (r, i), tap (r, i + 1), tap (r, i + 2), t);
    }

    /** read (0, delay) and read (1, delay) in lanes 0 and 1, for two rings. */
    __m128 readPair (__m128d delays) const noexcept
    {
        static_assert (count == 2);
        const __m128d x = _mm_sub_pd (_mm_set1_pd ((double) write), delays);
        __m128i j = _mm_cvttpd_epi32 (x);
        // floorToInt: one less where truncation went up
        j = _mm_add_epi32 (j, _mm_shuffle_epi32 (_mm_castpd_si128 (_mm_cmpgt_pd (_mm_cvtepi32_pd (j), x)), _MM_SHUFFLE (3, 3, 2, 0)));
        const __m128 t2 = _mm_cvtpd_ps (_mm_sub_pd (x, _mm_cvtepi32_pd (j)));
        const __m128 t = _mm_movelh_ps (t2, t2);
        alignas (16) int at[4];
        _mm_store_si128 (reinterpret_cast<__m128i*> (at), j);

        // Four taps of each ring that lie in what has been written, without wrapping, load as they stand.
        const auto straight = [this] (int i)
        {
            if constexpr (full)
                return (i & mask) >= 1 && (i & mask) + 2 <= mask;
            else
                return i >= 1 && i + 2 < live;
        };
        if (straight (at[0]) && straight (at[1]))
        {
            const __m128 a = _mm_loadu_ps (buf[0] + (at[0] & mask) - 1), b = _mm_loadu_ps (buf[1] + (at[1] & mask) - 1);
            const __m128 lo = _mm_unpacklo_ps (a, b), hi = _mm_unpackhi_ps (a, b);
            return catmullRom4 (lo, _mm_movehl_ps (lo, lo), hi, _mm_movehl_ps (hi, hi), t);
        }
        alignas (16) float tt[4];
        _mm_store_ps (tt, t);
        return _mm_set_ps (0.0f, 0.0f, catmullRom (tap (1, at[1] - 1), tap (1, at[1]), tap (1, at[1] + 1), tap (1, at[1] + 2), tt[1]),
                           catmullRom (tap (0, at[0] - 1), tap (0, at[0]), tap (0, at[0] + 1), tap (0, at[0] + 2), tt[0]));
    }

    void put (size_t r, float x) noexcept { buf[r][write] = x; }

    void advance() noexcept
    {
        live = std::max (live, write + 1);
        write = (write + 1) & mask;
    }

    template <typename Line>
    void storeInto (Line* const (&to)[count]) const noexcept
    {
        for (auto* line : to)
        {
            line->write = write;
            line->live = live;
        }
    }

    float* buf[count];
    int mask, write, live;
};

inline float DelayLine::read (double delay) const noexcept
{
    const DelayLine* const self[1] = { this };
    return RingsInStep<1, false> (self).read (0, delay);
}

/** Largest magnitude among n samples. */
inline float peakOf (const float* x, int n) noexcept
{
    const auto range = juce::FloatVectorOperations::findMinAndMax (x, n);
    return std::max (-range.getStart(), range.getEnd());
}

/** When an effect may stop computing: once its input and every value written into its memory have stayed
    under `level` for as long as its longest memory, all it holds is under that level. At -180 dBFS, far
    below the -120 dBFS that counts as silence, what it then drops (and the input under that level that it
    ignores while asleep) moves its output by much less than 1e-6. Asleep, an effect writes silence and keeps
    only its clocks moving, so that it wakes in step with where the full computation would be. */
struct Sleep
{
    static constexpr float level = 1.0e-9f;

    std::int64_t quietSamples = 0;   // how long everything written has stayed under the level
    bool asleep = false;
    bool silentBlock = false;        // the last block was written asleep: all zero

    void reset() noexcept { *this = {}; }

    static bool isQuiet (const float* inL, const float* inR, int n) noexcept
    {
        return peakOf (inL, n) < level && peakOf (inR, n) < level;
    }

    /** A block slept through: silence out. */
    void sleepThrough (float* outL, float* outR, int n) noexcept
    {
        std::fill_n (outL, n, 0.0f);
        std::fill_n (outR, n, 0.0f);
        silentBlock = true;
    }

    /** Where a phase (in cycles, 0 to 1) that moves by `step` per sample stands n samples later. */
    static double phaseAfter (double phase, double step, int n) noexcept
    {
        phase += (double) n * step;
        return phase - std::floor (phase);
    }

    /** After a block of n samples in which the loudest value written was `loudest`: true when the effect has
        been quiet for `memory` samples and may go to sleep. */
    bool heard (float loudest, int n, std::int64_t memory) noexcept
    {
        quietSamples = loudest < level ? quietSamples + n : 0;
        return quietSamples >= memory;
    }
};

} // namespace obt::dsp

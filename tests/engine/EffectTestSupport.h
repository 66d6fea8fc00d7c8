#pragma once

// What the effect tests share: stereo signals, running an effect in blocks of a given size, the checks
// every effect must pass, and plain double-precision references for the filters and the cubic read,
// written from their textbook forms.

#include "AllocCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace obt::test
{
struct Stereo
{
    std::vector<float> l, r;

    explicit Stereo (size_t n = 0) : l (n, 0.0f), r (n, 0.0f) {}
    size_t size() const { return l.size(); }
};

/** A single sample at the start of each side. */
inline Stereo impulse (size_t n, float left, float right)
{
    Stereo s (n);
    s.l[0] = left;
    s.r[0] = right;
    return s;
}

/** Uniform noise in [-amplitude, amplitude] from a fixed seed, different on the two sides. */
inline Stereo noise (size_t n, float amplitude, std::uint32_t seed = 1)
{
    Stereo s (n);
    std::uint32_t x = seed;
    auto next = [&x, amplitude]
    {
        x = x * 1664525u + 1013904223u;
        return amplitude * ((float) (x >> 8) / 8388608.0f - 1.0f);
    };
    for (size_t i = 0; i < n; ++i)
    {
        s.l[i] = next();
        s.r[i] = next();
    }
    return s;
}

/** Runs `in` through the effect from `offset` on, in blocks of at most `block` samples, into `out`. */
template <typename Effect, typename Params>
void runBlocks (Effect& fx, const Stereo& in, Stereo& out, const Params& p, int block, size_t offset = 0,
                size_t count = SIZE_MAX)
{
    const size_t end = count == SIZE_MAX ? in.size() : offset + count;
    for (size_t i = offset; i < end; i += (size_t) block)
    {
        const int n = (int) std::min ((size_t) block, end - i);
        fx.process (in.l.data() + i, in.r.data() + i, out.l.data() + i, out.r.data() + i, n, p);
    }
}

template <typename Effect, typename Params>
Stereo run (Effect& fx, const Stereo& in, const Params& p, int block = 512)
{
    Stereo out (in.size());
    runBlocks (fx, in, out, p, block);
    return out;
}

inline bool allFinite (const std::vector<float>& v)
{
    for (float x : v)
        if (! std::isfinite (x))
            return false;
    return true;
}

inline size_t countSubnormals (const std::vector<float>& v)
{
    size_t count = 0;
    for (float x : v)
        count += std::fpclassify (x) == FP_SUBNORMAL ? 1 : 0;
    return count;
}

inline double energy (const std::vector<float>& v, size_t from, size_t to)
{
    double e = 0.0;
    for (size_t i = from; i < std::min (to, v.size()); ++i)
        e += (double) v[i] * (double) v[i];
    return e;
}

inline size_t firstNonZero (const std::vector<float>& v)
{
    for (size_t i = 0; i < v.size(); ++i)
        if (v[i] != 0.0f)
            return i;
    return v.size();
}

inline size_t peakIndex (const std::vector<float>& v, size_t from, size_t to)
{
    size_t best = from;
    for (size_t i = from; i < std::min (to, v.size()); ++i)
        if (std::abs (v[i]) > std::abs (v[best]))
            best = i;
    return best;
}

inline float peakLevel (const std::vector<float>& v, size_t from, size_t to)
{
    return from < std::min (to, v.size()) ? std::abs (v[peakIndex (v, from, to)]) : 0.0f;
}

/** Output must not depend on how the host cuts the signal into blocks: runs a fresh effect over `in` in
    blocks of 1, 37, 512 and 4096 samples, with `first` up to sample `split` and `second` from there on. */
template <typename Effect, typename Params>
void expectSameOutputForEveryBlockSize (double rate, const Stereo& in, const Params& first, const Params& second,
                                        size_t split)
{
    std::vector<Stereo> outs;
    for (int block : { 1, 37, 512, 4096 })
    {
        Effect fx;
        fx.prepare (rate);
        Stereo out (in.size());
        runBlocks (fx, in, out, first, block, 0, split);
        runBlocks (fx, in, out, second, block, split);
        outs.push_back (out);
    }
    for (size_t i = 1; i < outs.size(); ++i)
    {
        EXPECT_EQ (outs[i].l, outs[0].l) << "block size " << i;
        EXPECT_EQ (outs[i].r, outs[0].r) << "block size " << i;
    }
}

/** A tail after loud input must stay finite, never pass through denormals, and have died away by its last
    second (flushing leaves a floor near the smallest normal float, far below anything audible). */
inline void expectCleanTail (const Stereo& tail, double rate)
{
    for (const auto* side : { &tail.l, &tail.r })
    {
        EXPECT_TRUE (allFinite (*side)) << rate;
        EXPECT_EQ (countSubnormals (*side), 0u) << rate;
        EXPECT_LT (peakLevel (*side, side->size() - (size_t) rate, side->size()), 1e-30f) << rate;
    }
}

/** Processing (in blocks of two sizes, and of none) and resetting on the audio thread allocate and free nothing. */
template <typename Effect, typename Params>
void expectNoAllocations (const Params& first, const Params& second)
{
    Effect fx;
    fx.prepare (192000.0);
    const auto in = noise (4096, 1.0f);
    Stereo out (in.size());

    ScopedAllocCount count;
    runBlocks (fx, in, out, first, 512);
    fx.reset();
    runBlocks (fx, in, out, second, 4096);
    fx.process (in.l.data(), in.r.data(), out.l.data(), out.r.data(), 0, first);
    EXPECT_EQ (count.allocations(), 0);
    EXPECT_EQ (count.frees(), 0);
}

/** Direct-form biquad from the bilinear transform of 1 / (s^2 + k s + 1) (low-pass) or s^2 / (...)
    (high-pass), with the corner pre-warped: the response a state-variable filter must match. */
struct Biquad
{
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    static Biquad make (double hz, double rate, double k, bool highPass)
    {
        const double corner = std::min (std::max (hz, 10.0), 0.45 * rate);
        const double g = std::tan (3.14159265358979323846 * corner / rate);
        const double norm = 1.0 + k * g + g * g;
        Biquad q;
        const double b = highPass ? 1.0 : g * g;
        q.b0 = b / norm;
        q.b1 = (highPass ? -2.0 : 2.0) * b / norm;
        q.b2 = b / norm;
        q.a1 = (2.0 * g * g - 2.0) / norm;
        q.a2 = (1.0 - k * g + g * g) / norm;
        return q;
    }

    double operator() (double x)
    {
        const double y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

/** Cubic Hermite segment between y1 and y2 with central-difference slopes (the Catmull-Rom spline). */
inline double hermite (double y0, double y1, double y2, double y3, double t)
{
    const double m1 = 0.5 * (y2 - y0), m2 = 0.5 * (y3 - y1);
    const double t2 = t * t, t3 = t2 * t;
    return (2 * t3 - 3 * t2 + 1) * y1 + (t3 - 2 * t2 + t) * m1 + (-2 * t3 + 3 * t2) * y2 + (t3 - t2) * m2;
}

/** Reads a whole recorded history `d` samples before position `now`; unrecorded samples are zero. */
inline double readHistory (const std::vector<double>& h, size_t now, double d)
{
    const double x = (double) now - d;
    const double j = std::floor (x);
    auto at = [&h, now] (double index)
    { return index < 0.0 || index >= (double) now ? 0.0 : h[(size_t) index]; };
    return hermite (at (j - 1), at (j), at (j + 1), at (j + 2), x - j);
}
} // namespace obt::test

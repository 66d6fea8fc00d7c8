// The analysis against its literal form, the transform computing every twiddle as it goes and reordering
// its input by swaps: the levels, the onsets and the peak must come out the same to the bit.

#include "Slicing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

using namespace obt;

namespace
{
// One transform length for every rate: 1024 samples give 513 bins, of which bins 0 to 511 are
// tracked, each `sampleRate / 1024` Hz wide.
constexpr int fftSize = 1024;
constexpr int fftHalf = fftSize / 2;
constexpr double twoPi = 6.283185307179586476925286766559;

// In-place radix-2 forward transform with the `exp(-i...)` sign and no scaling: a bit-reversal
// reorder, then log2(1024) = 10 butterfly stages. The arithmetic order is the one the bit-for-bit
// comparison below depends on.
void forwardFft (std::vector<double>& re, std::vector<double>& im)
{
    // `j` counts up in bit-reversed order. At i = 1, j goes 0 → 512, so 1 and 512 swap; at i = 2,
    // the set bit 512 is cleared and 256 set, so j = 256.
    for (int i = 1, j = 0; i < fftSize; ++i)
    {
        int bit = fftHalf;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j ^= bit;
        // Swapping only when `i < j` exchanges each pair once; swapping again would undo it.
        if (i < j)
        {
            std::swap (re[(size_t) i], re[(size_t) j]);
            std::swap (im[(size_t) i], im[(size_t) j]);
        }
    }

    for (int len = 2; len <= fftSize; len <<= 1)
    {
        const double angle = -twoPi / len;
        const double stepRe = std::cos (angle);
        const double stepIm = std::sin (angle);
        const int half = len / 2;

        for (int block = 0; block < fftSize; block += len)
        {
            double wRe = 1.0;
            double wIm = 0.0;
            for (int k = 0; k < half; ++k)
            {
                const auto a = (size_t) (block + k);
                const auto b = (size_t) (block + k + half);
                const double vRe = re[b] * wRe - im[b] * wIm;
                const double vIm = re[b] * wIm + im[b] * wRe;
                const double uRe = re[a];
                const double uIm = im[a];
                re[a] = uRe + vRe;
                im[a] = uIm + vIm;
                re[b] = uRe - vRe;
                im[b] = uIm - vIm;

                // The twiddle advances by one complex multiplication by `exp(-2πi / len)`, so its
                // rounding builds up along k exactly as in `analyze`.
                const double nextRe = wRe * stepRe - wIm * stepIm;
                wIm = wRe * stepIm + wIm * stepRe;
                wRe = nextRe;
            }
        }
    }
}

// Takes a copy so that sorting leaves the caller's curve in frame order.
float normaliser (std::vector<float> values)
{
    std::sort (values.begin(), values.end());
    // Index `floor(0.95 * size)`: with 1 frame it is 0, with 20 frames 19 (the largest), and with
    // 21 frames 19 (the second largest).
    const auto index = (size_t) std::floor (0.95 * (double) values.size());
    // The floor keeps an all-zero curve from dividing by zero.
    return std::max (values[index], 1.0e-6f);
}

Analysis literalAnalyze (const std::vector<float>& mono, double sampleRate)
{
    const auto n = (int64_t) mono.size();

    Analysis a;
    a.sampleRate = sampleRate;
    // At 48 kHz this gives 384, at 44.1 kHz `round(352.8)` = 353, and at 8 kHz or below the
    // 64-sample minimum.
    a.hop = (int) std::max (64L, std::lround (0.008 * sampleRate));
    // Only whole hops count, with at least one frame, so an empty signal still yields a single
    // -100 dB frame.
    a.frames = (int) std::max ((int64_t) 1, n / a.hop);
    a.levelDb.assign ((size_t) a.frames, -100.0f);

    std::vector<double> window ((size_t) fftSize);
    for (int j = 0; j < fftSize; ++j)
        window[(size_t) j] = 0.5 - 0.5 * std::cos (twoPi * j / (fftSize - 1));

    // The band from 80 Hz to 8 kHz, where the sung syllables start.
    const long lo = std::max (2L, std::lround (81920.0 / sampleRate));
    // `80 * 1024 = 81920` and `8000 * 1024 = 8192000`. At 48 kHz the band is bins 2 to 171; at 8
    // kHz it is 10 to 511, where the top is clamped.
    const long hi = std::min ((long) fftHalf - 1, std::lround (8192000.0 / sampleRate));

    std::vector<double> re ((size_t) fftSize);
    std::vector<double> im ((size_t) fftSize);
    std::vector<double> previous ((size_t) fftHalf, 0.0);
    std::vector<float> flux ((size_t) a.frames, 0.0f);
    std::vector<float> rise ((size_t) a.frames, 0.0f);

    for (int k = 0; k < a.frames; ++k)
    {
        // Centres the window on the middle of hop k. At 48 kHz, frame 0 starts at 192 − 512 =
        // −320.
        const int64_t start = (int64_t) k * a.hop + a.hop / 2 - fftHalf;

        double energy = 0.0;
        for (int j = 0; j < fftSize; ++j)
        {
            const int64_t i = start + j;
            const double x = i >= 0 && i < n ? (double) mono[(size_t) i] : 0.0;
            energy += x * x;
            re[(size_t) j] = x * window[(size_t) j];
            im[(size_t) j] = 0.0;
        }
        // The energy is of the unwindowed samples. With the 1e-12 term, silence gives −120 dB,
        // which clamps to −100, and a full-scale square gives 0 dB.
        a.levelDb[(size_t) k] = (float) std::max (-100.0, 10.0 * std::log10 (energy / fftSize + 1.0e-12));

        forwardFft (re, im);

        double sum = 0.0;
        for (long b = lo; b <= hi; ++b)
        {
            const auto bin = (size_t) b;
            const double m = std::log (1.0 + std::hypot (re[bin], im[bin]) * 100.0 / fftSize * 8.0);
            // Frame 0 adds no flux but still seeds `previous` for frame 1.
            if (k > 0 && m > previous[bin])
                sum += m - previous[bin];
            previous[bin] = m;
        }
        flux[(size_t) k] = (float) sum;

        if (k > 0)
            rise[(size_t) k] = std::max (0.0f, a.levelDb[(size_t) k] - a.levelDb[(size_t) k - 1]);
    }

    const float fluxNorm = normaliser (flux);
    const float riseNorm = normaliser (rise);

    std::vector<float> raw ((size_t) a.frames);
    for (size_t k = 0; k < raw.size(); ++k)
        raw[k] = flux[k] * 0.5f / fluxNorm + rise[k] * 0.5f / riseNorm;

    a.onset = raw;
    // Edge frames keep their raw value. The grouping and the double arithmetic reproduce
    // `analyze`'s rounding.
    if (a.frames >= 3)
        for (size_t k = 1; k + 1 < raw.size(); ++k)
            a.onset[k] = (float) ((0.25 * raw[k - 1] + 0.5 * raw[k]) + 0.25 * raw[k + 1]); // in double, stored once

    a.peakDb = std::max (-100.0f, *std::max_element (a.levelDb.begin(), a.levelDb.end()));
    return a;
}

/** Sung-like tones with gaps, noise, a hard step and a stretch of silence, at the given rate. */
std::vector<float> mixedSignal (double rate, double seconds)
{
    const auto n = (size_t) (rate * seconds);
    std::vector<float> x (n, 0.0f);
    std::uint32_t r = 3;
    for (size_t i = 0; i < n; ++i)
    {
        // Linear congruential generator; the top 24 bits divided by 2^23 map to [−1, 1).
        r = r * 1664525u + 1013904223u;
        const double t = (double) i / rate;
        const double noise = (double) (r >> 8) / 8388608.0 - 1.0;
        // Pitch rises by 40 Hz every third of a second; the tone sounds for 0.25 s of every 0.4 s.
        const double tone = std::sin (twoPi * (180.0 + 40.0 * std::floor (t * 3.0)) * t) * (std::fmod (t, 0.4) < 0.25 ? 0.5 : 0.0);
        // The first 30% is tone, then silence up to 50%, noise at 0.2 up to 70%, and tone with
        // light noise after that.
        x[i] = (float) (t < 0.3 * seconds ? tone : t < 0.5 * seconds ? 0.0 : t < 0.7 * seconds ? 0.2 * noise : tone + 0.05 * noise);
    }
    return x;
}
} // namespace

TEST (AnalysisAgainstItsLiteralForm, GivesTheSameBitsAtEveryRate)
{
    for (double rate : { 8000.0, 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        // Zero seconds tests the empty signal. At 0.01 s every rate gives a single frame, for
        // example 80 samples against a hop of 64 at 8 kHz.
        for (double seconds : { 0.0, 0.01, 3.0 })
        {
            const auto mono = mixedSignal (rate, seconds);
            const auto got = analyze (mono, rate);
            const auto expected = literalAnalyze (mono, rate);
            EXPECT_EQ (got.hop, expected.hop) << rate;
            EXPECT_EQ (got.frames, expected.frames) << rate;
            // Exact equality rather than a tolerance: every value must match to the bit.
            EXPECT_EQ (got.peakDb, expected.peakDb) << rate;
            EXPECT_TRUE (got.levelDb == expected.levelDb) << rate << " Hz, " << seconds << " s";
            EXPECT_TRUE (got.onset == expected.onset) << rate << " Hz, " << seconds << " s";
        }
    }
}

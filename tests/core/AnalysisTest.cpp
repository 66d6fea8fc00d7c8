// The mono mix and the level and onset curves that slicing reads.

#include "Slicing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace obt;

namespace
{
constexpr double pi = 3.141592653589793238462643383279;

// Sample i is `amplitude * sin(2π * hz * i / rate)`, starting from phase zero.
std::vector<float> sine (int length, double hz, float amplitude, double rate)
{
    std::vector<float> x ((size_t) length);
    for (int i = 0; i < length; ++i)
        x[(size_t) i] = amplitude * (float) std::sin (2.0 * pi * hz * i / rate);
    return x;
}

int largestAt (const std::vector<float>& v)
{
    // `max_element` returns the first of equal maxima.
    return (int) (std::max_element (v.begin(), v.end()) - v.begin());
}
} // namespace

//==============================================================================
TEST (MixToMono, AveragesTheChannelsSampleBySample)
{
    juce::AudioBuffer<float> two (2, 5);
    for (int i = 0; i < 5; ++i)
    {
        // Channels of 1 and 0 must average to 0.5.
        two.setSample (0, i, 1.0f);
        two.setSample (1, i, 0.0f);
    }
    EXPECT_EQ (mixToMono (two), std::vector<float> (5, 0.5f));

    juce::AudioBuffer<float> one (1, 3);
    one.setSample (0, 0, 0.25f);
    one.setSample (0, 1, -1.0f);
    one.setSample (0, 2, 0.75f);
    EXPECT_EQ (mixToMono (one), (std::vector<float> { 0.25f, -1.0f, 0.75f }));

    // No samples gives an empty mix; no channels still gives one zero per sample.
    EXPECT_TRUE (mixToMono (juce::AudioBuffer<float> (2, 0)).empty());
    EXPECT_EQ (mixToMono (juce::AudioBuffer<float> (0, 4)), std::vector<float> (4, 0.0f));
}

//==============================================================================
TEST (Analyze, GivesOneSilentFrameForAnEmptySignalLikeADefaultAnalysis)
{
    // At 48 kHz the hop is `round(384)` = 384 and the empty input is padded to one frame.
    const auto a = analyze ({}, 48000.0);
    EXPECT_EQ (a.sampleRate, 48000.0);
    EXPECT_EQ (a.hop, 384);
    EXPECT_EQ (a.frames, 1);
    EXPECT_EQ (a.levelDb, std::vector<float> { -100.0f });
    EXPECT_EQ (a.onset, std::vector<float> { 0.0f });
    EXPECT_EQ (a.peakDb, -100.0f);

    // A default-constructed `Analysis` has no frames at all, unlike an analysed empty signal.
    const Analysis none;
    EXPECT_EQ (none.frames, 0);
    EXPECT_EQ (none.peakDb, -100.0f);
    EXPECT_TRUE (none.levelDb.empty() && none.onset.empty());
}

TEST (Analyze, SetsTheHopFromTheRateAndCountsWholeHops)
{
    struct Case { double rate; int length; int hop; int frames; };
    // 767 / 384 truncates to 1 frame and 768 gives 2. At 4 kHz the hop would be 32 and is raised
    // to 64. At 192 kHz, 15359 / 1536 truncates to 9.
    const Case cases[] = {
        { 48000.0, 767, 384, 1 },    { 48000.0, 768, 384, 2 },   { 48000.0, 1152, 384, 3 },
        { 44100.0, 3530, 353, 10 },  { 8000.0, 640, 64, 10 },    { 4000.0, 640, 64, 10 },
        { 192000.0, 15359, 1536, 9 }, { 192000.0, 15360, 1536, 10 },
    };
    for (const auto& c : cases)
    {
        const auto a = analyze (sine (c.length, 440.0, 0.5f, c.rate), c.rate);
        EXPECT_EQ (a.hop, c.hop) << c.rate << " " << c.length;
        EXPECT_EQ (a.frames, c.frames) << c.rate << " " << c.length;
        EXPECT_EQ (a.levelDb.size(), (size_t) c.frames);
        EXPECT_EQ (a.onset.size(), (size_t) c.frames);
    }
}

TEST (Analyze, ReadsAFullScaleSquareAsZeroDecibelsWhereTheWindowLiesInside)
{
    std::vector<float> square (48000);
    // Each ±1 half-period lasts 50 samples, so the mean power is 1, which is 0 dB, and the frame
    // count is 48000 / 384 = 125.
    for (size_t i = 0; i < square.size(); ++i)
        square[i] = (i / 50) % 2 == 0 ? 1.0f : -1.0f;

    const auto a = analyze (square, 48000.0);
    ASSERT_EQ (a.frames, 125);
    EXPECT_NEAR (a.peakDb, 0.0f, 1.0e-6f);

    // Frame k's window starts at k * 384 + 192 - 512 and is 1024 long; samples outside the sound count as zeros.
    for (int k = 0; k < a.frames; ++k)
    {
        const int start = k * 384 + 192 - 512;
        // Frame 0 spans −320 to 703, which leaves 704 samples inside: `10 * log10(0.6875)` ≈ −1.63
        // dB. The last frame (124) also has 704 samples inside.
        const int inside = std::min (start + 1024, 48000) - std::max (start, 0);
        const double expected = 10.0 * std::log10 (inside / 1024.0 + 1.0e-12);
        EXPECT_NEAR (a.levelDb[(size_t) k], expected, 1.0e-4) << k;
    }
    EXPECT_LT (a.levelDb.front(), -1.0f);
    EXPECT_LT (a.levelDb.back(), -1.0f);
}

TEST (Analyze, PeaksTheOnsetWhereTheWindowFirstReachesATone)
{
    // Half a second of silence, then a tone: frame 61 is the first whose window (from 61 * 384 + 192 - 512)
    // reaches sample 24000.
    auto x = sine (48000, 330.0, 0.5f, 48000.0);
    std::fill (x.begin(), x.begin() + 24000, 0.0f);

    const auto a = analyze (x, 48000.0);
    // Frame 60 spans 22720 to 23743 and is silent. Frame 61 spans 23104 to 24127, which holds 128
    // tone samples: `128 * 0.125 / 1024` gives about −18 dB.
    EXPECT_EQ (largestAt (a.onset), 61);
    EXPECT_EQ (a.levelDb[60], -100.0f);
    EXPECT_GT (a.levelDb[61], -30.0f);
    // Only up to frame 59, because smoothing gives frame 60 a quarter of frame 61's raw score.
    for (int k = 0; k <= 59; ++k)
        EXPECT_EQ (a.onset[(size_t) k], 0.0f) << k;
}

TEST (Analyze, ScoresOneForAFrameWhoseFluxAndRiseAreAtTheirPercentiles)
{
    // Two frames: frame 0 has no flux and no rise, and frame 1's values are their own normalisers.
    std::vector<float> x (768, 0.0f);
    const auto tail = sine (168, 1000.0, 0.5f, 48000.0);
    // Frame 0's window (−320 to 703) catches part of the tail, while frame 1's catches all of it,
    // so frame 1 has the only rise and flux.
    std::copy (tail.begin(), tail.end(), x.begin() + 600);

    const auto a = analyze (x, 48000.0);
    ASSERT_EQ (a.frames, 2);
    // With two frames, `floor(0.95 * 2)` = 1 picks frame 1's own values, and no smoothing happens
    // below three frames.
    EXPECT_EQ (a.onset, (std::vector<float> { 0.0f, 1.0f }));
}

TEST (Analyze, AgreesWithADirectTransformOfEveryFrame)
{
    // A sound that changes in level and pitch every 150 samples, at 8 kHz (hop 64, flux bins 10 to 511).
    constexpr double rate = 8000.0;
    std::vector<float> x (1000);
    const double pitches[] = { 300.0, 1200.0, 2500.0, 700.0 };
    for (int i = 0; i < (int) x.size(); ++i)
    {
        const int part = i / 150;
        // Gain cycles 0.1 to 0.7 over five parts while the pitch cycles over four, so neighbouring
        // parts differ.
        const double gain = 0.1 + 0.15 * (part % 5);
        x[(size_t) i] = (float) (gain * std::sin (2.0 * pi * pitches[part % 4] * i / rate));
    }

    const auto a = analyze (x, rate);
    // 1000 / 64 truncates to 15 frames.
    ASSERT_EQ (a.frames, 15);

    const int frames = a.frames;
    std::vector<double> flux ((size_t) frames, 0.0), rise ((size_t) frames, 0.0), previous (512, 0.0);
    for (int k = 0; k < frames; ++k)
    {
        const int start = k * 64 + 32 - 512;
        std::vector<double> frame (1024, 0.0);
        double energy = 0.0;
        for (int j = 0; j < 1024; ++j)
        {
            const int i = start + j;
            const double v = i >= 0 && i < (int) x.size() ? x[(size_t) i] : 0.0;
            energy += v * v;
            frame[(size_t) j] = v * (0.5 - 0.5 * std::cos (2.0 * pi * j / 1023.0));
        }
        // Exact equality: the level comes from the same double formula and is then rounded to
        // float.
        EXPECT_EQ (a.levelDb[(size_t) k], (float) std::max (-100.0, 10.0 * std::log10 (energy / 1024.0 + 1.0e-12)));

        for (int b = 10; b <= 511; ++b)
        {
            double re = 0.0, im = 0.0;
            for (int j = 0; j < 1024; ++j)
            {
                // Reducing `j * b` modulo 1024 keeps the angle within one turn, which holds the
                // cosine and sine accurate.
                const double angle = -2.0 * pi * ((j * b) % 1024) / 1024.0;
                re += frame[(size_t) j] * std::cos (angle);
                im += frame[(size_t) j] * std::sin (angle);
            }
            const double m = std::log (1.0 + std::hypot (re, im) * 100.0 / 1024.0 * 8.0);
            if (k > 0)
                flux[(size_t) k] += std::max (0.0, m - previous[(size_t) b]);
            previous[(size_t) b] = m;
        }
        if (k > 0)
            rise[(size_t) k] = std::max (0.0f, a.levelDb[(size_t) k] - a.levelDb[(size_t) k - 1]);
    }

    // With 20 frames or fewer both normalisers are the largest values.
    const double fluxNorm = *std::max_element (flux.begin(), flux.end());
    // With 15 frames, `floor(14.25)` = 14 is the last sorted index.
    const double riseNorm = *std::max_element (rise.begin(), rise.end());
    std::vector<double> raw ((size_t) frames);
    for (size_t k = 0; k < raw.size(); ++k)
        raw[k] = flux[k] * 0.5 / fluxNorm + rise[k] * 0.5 / riseNorm;

    for (int k = 0; k < frames; ++k)
    {
        const bool edge = k == 0 || k == frames - 1;
        const double expected = edge ? raw[(size_t) k]
                                     : 0.25 * raw[(size_t) k - 1] + 0.5 * raw[(size_t) k] + 0.25 * raw[(size_t) k + 1];
        // Only within 1e-5: the direct sum rounds differently from the transform in `analyze`.
        EXPECT_NEAR (a.onset[(size_t) k], expected, 1.0e-5) << k;
    }
    EXPECT_EQ (a.peakDb, *std::max_element (a.levelDb.begin(), a.levelDb.end()));
}

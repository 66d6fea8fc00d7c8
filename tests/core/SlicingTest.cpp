// Cutting a sound into slices at its onsets and on a grid of its sounding span.

#include "Slicing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace obt;

using Slices = std::vector<Slice>;

namespace
{
constexpr double rate48k = 48000.0;
constexpr double pi = 3.141592653589793238462643383279;

/** A mono sound with its analysis, as the processor keeps them. */
struct Sound
{
    std::vector<float> mono;
    Analysis analysis;
};

Sound analysed (std::vector<float> mono, double rate = rate48k)
{
    auto analysis = analyze (mono, rate);
    return { std::move (mono), std::move (analysis) };
}

int at (double seconds, double rate = rate48k)
{
    return (int) std::lround (seconds * rate);
}

/** Adds a sine from one time to another, with 2 ms fades so that its ends make no clicks of their own. */
void addTone (std::vector<float>& x, double from, double to, float amplitude, double hz = 220.0, double rate = rate48k)
{
    const int a = at (from, rate);
    const int b = std::min (at (to, rate), (int) x.size());
    const double fade = 0.002 * rate;
    for (int i = a; i < b; ++i)
    {
        const double ramp = std::min ({ 1.0, (i - a + 1) / fade, (b - i) / fade });
        x[(size_t) i] += (float) (amplitude * ramp * std::sin (2.0 * pi * hz * (i - a) / rate));
    }
}

/** The amplitude of a sine whose frame level is the given number of decibels. */
float sineAtDb (double db)
{
    return (float) (std::sqrt (2.0) * std::pow (10.0, db / 20.0));
}

/** An analysis written by hand on the 48 kHz grid (hop 384), over a sound of 0.1 wherever a frame is loud. */
Sound handBuilt (const std::vector<float>& levelDb, const std::vector<float>& onset)
{
    Sound s;
    s.analysis.sampleRate = rate48k;
    s.analysis.hop = 384;
    s.analysis.frames = (int) levelDb.size();
    s.analysis.levelDb = levelDb;
    s.analysis.onset = onset;
    s.analysis.peakDb = *std::max_element (levelDb.begin(), levelDb.end());
    for (float level : levelDb)
        s.mono.insert (s.mono.end(), 384, level > -70.0f ? 0.1f : 0.0f);
    return s;
}

/** What every slice list promises: ordered, disjoint, inside the sound, at most 16, ids 1..k by position. */
void expectWellFormed (const Slices& slices, size_t length)
{
    EXPECT_LE (slices.size(), (size_t) maxSlices);
    for (size_t i = 0; i < slices.size(); ++i)
    {
        const auto& s = slices[i];
        EXPECT_EQ (s.id, (int) i + 1);
        EXPECT_GE (s.start, 0);
        EXPECT_LT (s.start, s.end);
        EXPECT_LE ((size_t) s.end, length);
        if (i > 0)
        {
            EXPECT_LE (slices[i - 1].end, s.start) << "slice " << i;
        }
    }
}

/** Automatic slices of the sound, checked against those promises on the way. */
Slices checkedAutoSlices (const Sound& sound, float sensitivity)
{
    auto slices = autoSlices (sound.mono, sound.analysis, sensitivity);
    expectWellFormed (slices, sound.mono.size());
    return slices;
}

/** Half a second of tone, a second of silence, half a second of tone. */
Sound phraseWithLongPause()
{
    std::vector<float> x ((size_t) at (2.0), 0.0f);
    addTone (x, 0.0, 0.5, 0.4f, 200.0);
    addTone (x, 1.5, 2.0, 0.4f, 260.0);
    return analysed (x);
}

const float sensitivities[] = { 0.0f, 0.5f, 1.0f };
} // namespace

//==============================================================================
TEST (Slicing, ReturnsNothingForSilenceADefaultAnalysisAndASoundUnderMinus70dB)
{
    struct Case { const char* name; Sound sound; bool slices; };
    std::vector<Case> cases;

    cases.push_back ({ "silence", analysed (std::vector<float> (48000, 0.0f)), false });
    cases.push_back ({ "default analysis", Sound {}, false });

    for (const double db : { -71.0, -69.0 })
    {
        std::vector<float> x (48000, 0.0f);
        addTone (x, 0.2, 1.0, sineAtDb (db), 440.0);
        cases.push_back ({ db < -70.0 ? "-71 dB" : "-69 dB", analysed (x), db > -70.0 });
    }

    for (const auto& c : cases)
    {
        for (const float s : sensitivities)
            EXPECT_EQ (autoSlices (c.sound.mono, c.sound.analysis, s).empty(), ! c.slices) << c.name << " " << s;
        for (const int count : { 1, 4, 16 })
            EXPECT_EQ (gridSlices (c.sound.mono, c.sound.analysis, count).empty(), ! c.slices) << c.name << " " << count;
    }
}

TEST (Slicing, ReturnsNothingWhenTheAnalysisDoesNotDescribeTheSound)
{
    std::vector<float> x (48000, 0.0f);
    addTone (x, 0.1, 0.9, 0.5f);
    const auto sound = analysed (x);

    auto shortLevels = sound.analysis;
    shortLevels.levelDb.resize (10);
    auto shortOnset = sound.analysis;
    shortOnset.onset.pop_back();
    const std::vector<float> shorterSound (x.begin(), x.begin() + 1000);

    ASSERT_FALSE (autoSlices (x, sound.analysis, 0.5f).empty());
    ASSERT_FALSE (gridSlices (x, sound.analysis, 4).empty());
    EXPECT_TRUE (autoSlices (x, shortLevels, 0.5f).empty());
    EXPECT_TRUE (autoSlices (x, shortOnset, 0.5f).empty());
    EXPECT_TRUE (autoSlices (shorterSound, sound.analysis, 0.5f).empty());
    EXPECT_TRUE (gridSlices (x, shortLevels, 4).empty());
    EXPECT_TRUE (gridSlices (shorterSound, sound.analysis, 4).empty());
}

//==============================================================================
TEST (AutoSlices, NeedsAtLeastThreeFrames)
{
    std::vector<float> x (768, 0.0f);
    addTone (x, 0.0, 1.0, 0.5f);
    const auto sound = analysed (x);
    ASSERT_EQ (sound.analysis.frames, 2);

    for (const float s : sensitivities)
        EXPECT_TRUE (autoSlices (sound.mono, sound.analysis, s).empty()) << s;
}

TEST (AutoSlices, StartsOneSliceJustBeforeEachPulse)
{
    // Eight 60 ms pulses, a quarter second apart. A boundary sits on the first frame whose window reaches the
    // pulse, so the slice starts up to about two hops before the pulse itself.
    std::vector<float> x ((size_t) at (2.2), 0.0f);
    for (int p = 0; p < 8; ++p)
        addTone (x, 0.1 + 0.25 * p, 0.16 + 0.25 * p, 0.6f, 180.0 + 40.0 * p);
    const auto sound = analysed (x);

    for (const float s : sensitivities)
    {
        const auto slices = checkedAutoSlices (sound, s);
        ASSERT_EQ (slices.size(), 8u) << s;
        for (int p = 0; p < 8; ++p)
        {
            const int pulse = at (0.1 + 0.25 * p);
            EXPECT_GE (slices[(size_t) p].start, pulse - 3 * 384 - 96) << s << " " << p;
            EXPECT_LE (slices[(size_t) p].start, pulse) << s << " " << p;
            EXPECT_GT (slices[(size_t) p].end, at (0.16 + 0.25 * p)) << s << " " << p;
            EXPECT_LT (slices[(size_t) p].end, at (0.16 + 0.25 * p) + 4 * 384) << s << " " << p;
        }
    }
}

TEST (AutoSlices, EndsASliceShortlyAfterItsSoundAndLeavesALongPauseOut)
{
    const auto sound = phraseWithLongPause();

    for (const float s : sensitivities)
    {
        const auto slices = checkedAutoSlices (sound, s);
        ASSERT_EQ (slices.size(), 2u) << s;
        EXPECT_EQ (slices[0].start, 0);
        EXPECT_GT (slices[0].end, at (0.5));
        EXPECT_LT (slices[0].end, at (0.55));
        EXPECT_GT (slices[1].start, at (1.45));
        EXPECT_LE (slices[1].start, at (1.5));
        EXPECT_EQ (slices[1].end, (int) sound.mono.size());
    }
}

TEST (AutoSlices, KeepsTheSixteenEarliestRegionsAndCarriesTheLastSliceToTheEnd)
{
    // Eighteen separate phrases; the last sounds until the very end of the file. Only 16 slices fit, so the
    // last one holds phrases 16 to 18 and must reach the end rather than stop after phrase 17.
    const double period = 0.2;
    const int length = at (period * 17 + 0.12);
    std::vector<float> x ((size_t) length, 0.0f);
    for (int p = 0; p < 18; ++p)
        addTone (x, 0.05 + period * p, p == 17 ? 10.0 : 0.15 + period * p, 0.5f, 200.0 + 10.0 * p);
    ASSERT_NE (x.back(), 0.0f);
    const auto sound = analysed (x);

    for (const float s : sensitivities)
    {
        const auto slices = checkedAutoSlices (sound, s);
        ASSERT_EQ (slices.size(), 16u) << s;
        for (int p = 0; p < 16; ++p)
        {
            EXPECT_LE (slices[(size_t) p].start, at (0.05 + period * p)) << s << " " << p;
            EXPECT_GT (slices[(size_t) p].start, at (0.05 + period * p) - 3 * 384 - 96) << s << " " << p;
        }
        EXPECT_EQ (slices.back().end, sound.analysis.frames * sound.analysis.hop) << s;
    }
}

TEST (AutoSlices, TakesTheEarlierOfTwoEqualPeaksCloserThanTheMinimumGap)
{
    // One steady, slowly fading region with two onset peaks 5 frames apart (the least gap is 6 to 18 frames).
    struct Case { float at20; float at25; int secondStart; };
    const Case cases[] = { { 5.0f, 5.0f, 20 * 384 }, { 5.0f, 6.0f, 25 * 384 }, { 6.0f, 5.0f, 20 * 384 } };

    std::vector<float> levels (100);
    for (size_t f = 0; f < levels.size(); ++f)
        levels[f] = -20.0f - 0.01f * (float) f;

    for (const auto& c : cases)
    {
        std::vector<float> onset (100, 0.0f);
        onset[20] = c.at20;
        onset[25] = c.at25;
        const auto sound = handBuilt (levels, onset);

        for (const float s : sensitivities)
        {
            const auto slices = checkedAutoSlices (sound, s);
            ASSERT_EQ (slices.size(), 2u) << c.at20 << " " << c.at25 << " " << s;
            EXPECT_EQ (slices[0], (Slice { 1, 0, c.secondStart }));
            EXPECT_EQ (slices[1], (Slice { 2, c.secondStart, 100 * 384 }));
        }
    }
}

TEST (AutoSlices, DropsASliceShorterThan40msAndNumbersTheRestWithoutAHole)
{
    // A lone click makes a region of its own whose slice lasts about 32 ms; the two phrases after it keep
    // ids 1 and 2.
    std::vector<float> x ((size_t) at (1.5), 0.0f);
    x[(size_t) at (0.1)] = 1.0f;
    addTone (x, 0.4, 0.7, 0.4f, 200.0);
    addTone (x, 1.0, 1.3, 0.4f, 300.0);
    const auto sound = analysed (x);

    for (const float s : sensitivities)
    {
        const auto slices = checkedAutoSlices (sound, s);
        ASSERT_EQ (slices.size(), 2u) << s;
        EXPECT_GT (slices[0].start, at (0.35));
        EXPECT_GT (slices[1].start, at (0.95));
    }
}

//==============================================================================
TEST (GridSlices, ClampsTheCountToOneToSixteen)
{
    std::vector<float> x (48000, 0.0f);
    addTone (x, 0.0, 1.0, 0.5f);
    const auto sound = analysed (x);

    struct Case { int count; size_t parts; };
    for (const auto& c : { Case { 0, 1 }, Case { -3, 1 }, Case { 1, 1 }, Case { 12, 12 }, Case { 16, 16 }, Case { 20, 16 } })
    {
        const auto slices = gridSlices (sound.mono, sound.analysis, c.count);
        expectWellFormed (slices, x.size());
        EXPECT_EQ (slices.size(), c.parts) << c.count;
    }
}

TEST (GridSlices, NeedsTheShortestSliceLengthForEveryPart)
{
    // Loud frames 10 .. 10 + n - 1: a span of n hops of 384 samples; 16 parts need 16 x 480 = 20 hops.
    for (const int loudFrames : { 19, 20 })
    {
        std::vector<float> levels (50, -100.0f);
        std::fill (levels.begin() + 10, levels.begin() + 10 + loudFrames, -20.0f);
        const auto sound = handBuilt (levels, std::vector<float> (50, 0.0f));

        const auto slices = gridSlices (sound.mono, sound.analysis, 16);
        if (loudFrames == 19)
        {
            EXPECT_TRUE (slices.empty());
            continue;
        }
        ASSERT_EQ (slices.size(), 16u);
        for (int k = 0; k < 16; ++k)
            EXPECT_EQ (slices[(size_t) k], (Slice { k + 1, 3840 + 480 * k, 3840 + 480 * (k + 1) }));
    }
}

TEST (GridSlices, LeavesOutPartsInsideAPauseAndKeepsThePlacesOfTheOthers)
{
    const auto sound = phraseWithLongPause();

    EXPECT_EQ (gridSlices (sound.mono, sound.analysis, 8),
               (Slices { { 1, 0, 12000 }, { 2, 12000, 24000 }, { 3, 72000, 84000 }, { 4, 84000, 96000 } }));
    EXPECT_EQ (gridSlices (sound.mono, sound.analysis, 4), (Slices { { 1, 0, 24000 }, { 2, 72000, 96000 } }));
}

//==============================================================================
TEST (SlicingProperties, EveryListIsOrderedDisjointInsideTheSoundAndNumberedByPosition)
{
    const double rates[] = { 48000.0, 44100.0, 8000.0, 192000.0 };

    for (unsigned seed = 1; seed <= 24; ++seed)
    {
        std::mt19937 rng (seed);
        std::uniform_real_distribution<double> unit (0.0, 1.0);

        const double rate = rates[seed % 4];
        const double seconds = seed % 8 == 0 ? 0.01 : 0.05 + 4.0 * unit (rng);
        std::vector<float> x ((size_t) std::lround (seconds * rate), 0.0f);

        // Phrases of tone or noise at random levels (some under the silence floor), with pauses between; a
        // busy sound has more of them than there can be slices.
        const bool busy = seed % 3 == 0;
        for (double t = 0.3 * unit (rng); t < seconds; t += busy ? 0.08 + 0.1 * unit (rng) : 0.02 + 0.4 * unit (rng))
        {
            const double length = busy ? 0.04 + 0.1 * unit (rng) : 0.01 + 0.5 * unit (rng);
            const auto gain = (float) std::pow (10.0, (busy ? -30.0 : -80.0) * unit (rng) / 20.0);
            if (unit (rng) < 0.5)
                addTone (x, t, t + length, gain, 100.0 + 2000.0 * unit (rng), rate);
            else
                for (int i = at (t, rate); i < std::min (at (t + length, rate), (int) x.size()); ++i)
                    x[(size_t) i] += gain * (float) (2.0 * unit (rng) - 1.0);
            t += length;
        }

        const auto sound = analysed (x, rate);
        ASSERT_EQ (sound.analysis.levelDb.size(), (size_t) sound.analysis.frames);
        ASSERT_EQ (sound.analysis.onset.size(), (size_t) sound.analysis.frames);

        for (const float s : sensitivities)
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << ", sensitivity " << s);
            checkedAutoSlices (sound, s);
        }
        for (const int count : { 1, 4, 8, 12, 16, 20 })
        {
            SCOPED_TRACE (testing::Message() << "seed " << seed << ", count " << count);
            const auto slices = gridSlices (sound.mono, sound.analysis, count);
            expectWellFormed (slices, x.size());
            EXPECT_LE (slices.size(), (size_t) std::min (count, 16));
        }
    }
}

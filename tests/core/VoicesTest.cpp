// The built-in voice catalogue and the rendered phrases.

#include "Voices.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>

using namespace obt;

namespace
{
// Must match the size of the catalogue, which the catalogue test asserts; renders and
// expectedSamples are sized by it.
constexpr int voiceCount = 7;

/** Every voice rendered once; rendering is the slow part of this file. */
const std::vector<juce::AudioBuffer<float>>& renders()
{
    // A function-local static is initialised on the first call only, so the seven renders are
    // shared by every test that asks for them.
    static const auto all = []
    {
        std::vector<juce::AudioBuffer<float>> buffers;
        for (int i = 0; i < voiceCount; ++i)
            buffers.push_back (voices::render (i));
        return buffers;
    }();
    return all;
}

// Compares raw bytes with memcmp, so the match is exact: -0.0 differs from 0.0 here, unlike with
// ==. Buffers of different shape are unequal without reading samples.
bool bitEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
    {
        const auto bytes = sizeof (float) * (size_t) a.getNumSamples();
        if (std::memcmp (a.getReadPointer (ch), b.getReadPointer (ch), bytes) != 0)
            return false;
    }
    return true;
}
} // namespace

TEST (VoiceCatalogue, ListsTheSevenVoicesInOrderWithTheirExactTexts)
{
    const auto& list = voices::list();
    // Comparing addresses checks that list returns a reference to the same vector on each call,
    // not a fresh copy.
    EXPECT_EQ (&list, &voices::list()) << "one vector for the life of the program";

    const std::pair<std::string, std::string> expected[] = {
        { "Soul Ahs", "A soulful ah-oh-yeah line, one voice" },
        { "Hey Hey", "Short shouted hey / ho / yeah calls" },
        { "Ooh Choir", "Four voices singing ooh-ah chords" },
        { "La Melody", "A sung la-la-di-da melody" },
        { "Breathy Oh", "Soft, breathy oh / mm / ah" },
        { "Deep Yeah", "A low voice: yeah, uh, oh, come on" },
        { "Chop Syllables", "Fast ta-ka-di-mi syllables, made for chopping" },
    };
    ASSERT_EQ (list.size(), std::size (expected));
    for (size_t i = 0; i < list.size(); ++i)
    {
        EXPECT_EQ (list[i].name, expected[i].first) << "voice " << i;
        EXPECT_EQ (list[i].hint, expected[i].second) << "voice " << i;
    }
}

TEST (VoiceRender, GivesTwoFiniteChannelsOfTheVoicesLengthAfterASilentPreRoll)
{
    // Sample counts for each voice, in catalogue order, including the pre-roll.
    const int expectedSamples[voiceCount] = { 260159, 254399, 274560, 260159, 214080, 231360, 245760 };

    for (int i = 0; i < voiceCount; ++i)
    {
        SCOPED_TRACE (voices::list()[(size_t) i].name);
        const auto& b = renders()[(size_t) i];
        ASSERT_EQ (b.getNumChannels(), 2);
        ASSERT_EQ (b.getNumSamples(), expectedSamples[i]);

        for (int ch = 0; ch < 2; ++ch)
        {
            const float* x = b.getReadPointer (ch);
            // The pre-roll must be exact zeros in both channels.
            for (int n = 0; n < voices::preRollSamples; ++n)
                ASSERT_EQ (x[n], 0.0f) << "channel " << ch << " sample " << n;
            for (int n = 0; n < b.getNumSamples(); ++n)
                ASSERT_TRUE (std::isfinite (x[n])) << "channel " << ch << " sample " << n;

            // The fade-out ends one step above zero, so the phrase's tail is still there in the last sample.
            EXPECT_NE (x[b.getNumSamples() - 1], 0.0f) << "channel " << ch;
        }
    }
}

TEST (VoiceRender, NormalisesEveryVoiceToAPeakOf0Point708)
{
    for (int i = 0; i < voiceCount; ++i)
    {
        const auto& b = renders()[(size_t) i];
        const int n = b.getNumSamples();
        const float peak = std::max (b.getMagnitude (0, 0, n), b.getMagnitude (1, 0, n));
        EXPECT_NEAR (peak, 0.708f, 1.0e-6f) << voices::list()[(size_t) i].name;
    }
}

TEST (VoiceRender, GivesTheSameSamplesOnEveryCall)
{
    for (int i = 0; i < voiceCount; ++i)
        EXPECT_TRUE (bitEqual (voices::render (i), renders()[(size_t) i])) << voices::list()[(size_t) i].name;
}

TEST (VoiceRender, ClampsOutOfRangeIndicesToTheNearestVoice)
{
    // Indices below range, INT_MIN included, must render the first voice; those above, INT_MAX
    // included, the last.
    for (int index : { -1, -5, INT_MIN })
        EXPECT_TRUE (bitEqual (voices::render (index), renders().front())) << "index " << index;
    for (int index : { 7, 100, INT_MAX })
        EXPECT_TRUE (bitEqual (voices::render (index), renders().back())) << "index " << index;
}

TEST (VoiceRender, StaggersTheChoirLinesBy288Samples)
{
    // Only the choir (voice 2) has several lines, four of them starting 288 samples apart.
    EXPECT_EQ (voices::detail::lineStarts (2), (std::vector<int> { 0, 288, 576, 864 }));
    for (int i : { 0, 1, 3, 4, 5, 6 })
        EXPECT_EQ (voices::detail::lineStarts (i), std::vector<int> { 0 }) << voices::list()[(size_t) i].name;

    // Until the second line comes in, only the first (panned left) sounds: the channels keep its pan ratio.
    const auto& choir = renders()[2];
    const float* left = choir.getReadPointer (0);
    const float* right = choir.getReadPointer (1);
    // Constant-power pan angle for pan -0.45: 0.55 · π/4 ≈ 0.432 rad. With left as the cosine and
    // right as the sine, right/left = tan θ ≈ 0.461.
    const double theta = (-0.45 + 1.0) * 0.25 * juce::MathConstants<double>::pi;
    const int secondLine = voices::preRollSamples + 288;
    for (int n = voices::preRollSamples; n < secondLine; ++n)
        ASSERT_NEAR (right[n], left[n] * std::tan (theta), 1.0e-6) << "sample " << n;
    // At the second line's first sample the ratio must break by more than 1e-4, so the stagger
    // really is 288 samples.
    EXPECT_GT (std::abs (right[secondLine] - left[secondLine] * std::tan (theta)), 1.0e-4);
}

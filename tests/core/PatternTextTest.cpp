// The text form of a pattern, as saved in projects.

#include "Pattern.h"

#include <gtest/gtest.h>

using namespace obt;

namespace
{
// Joins the given number of copies with ";" and no trailing separator, so 16 copies of one record
// give the text of a pattern whose 16 steps are all that record.
juce::String repeatRecord (const juce::String& record, int times)
{
    juce::StringArray records;
    for (int i = 0; i < times; ++i)
        records.add (record);
    return records.joinIntoString (";");
}
} // namespace

TEST (PatternText, WritesSixFieldsPerStepWithReverseBeforeRepeats)
{
    // A default step is slice -1, gate and volume 1, pitch 0, not reversed and 1 repeat. Floats
    // are written with three decimals.
    EXPECT_EQ (toString (Pattern {}), repeatRecord ("-1,1.000,1.000,0,0,1", 16));

    Pattern p {};
    p[0] = { 3, 0.5f, 0.85f, -5, 2, true };
    p[15] = { 4, 0.25f, 1.0f, 12, 7, false }; // written as it is, not cleaned
    const auto records = juce::StringArray::fromTokens (toString (p), ";", "");
    ASSERT_EQ (records.size(), 16);
    // The step { 3, 0.5, 0.85, -5, 2, true } is written as slice, gate, volume, pitch, then
    // reverse as 1, then repeats 2. The text swaps the last two fields relative to the Step
    // initialiser order.
    EXPECT_EQ (records[0], "3,0.500,0.850,-5,1,2");
    EXPECT_EQ (records[15], "4,0.250,1.000,12,0,7");
}

TEST (PatternText, ReadsAnyTextIntoAValidPattern)
{
    struct Case { const char* name; juce::String text; };
    const Case restsOnly[] = {
        { "empty", "" },
        { "garbage", "hello world" },
        { "separators only", ";;;;;;" },
        { "too few fields", "1,0.5,0.5,0,0" },
    };
    for (const auto& c : restsOnly)
        EXPECT_EQ (patternFromString (c.text), Pattern {}) << c.name;

    // "bad" has too few fields and becomes a default step. In the third record, gate 2 is read as
    // 1.0, volume 0 as 0.05, pitch 30 as 12, reverse 5 as true and repeats 9 as 4.
    const auto p = patternFromString ("5,0.5,0.5,0,0,1;bad;7,2,0,30,5,9");
    EXPECT_EQ (p[0], (Step { 5, 0.5f, 0.5f, 0, 1, false }));
    EXPECT_EQ (p[1], Step {});
    EXPECT_EQ (p[2], (Step { 7, 1.0f, 0.05f, 12, 4, true }));
    for (size_t i = 3; i < 16; ++i)
        EXPECT_EQ (p[i], Step {}) << i;

    EXPECT_EQ (patternFromString ("2,0.5,0.5,1,0,2,extra,9")[0], (Step { 2, 0.5f, 0.5f, 1, 2, false }));
    // Slice -9 is read as -1, nan and inf as 1.0, pitch -40 as -12 and repeats 0 as 1.
    EXPECT_EQ (patternFromString ("-9,nan,inf,-40,0,0")[0], (Step { -1, 1.0f, 1.0f, -12, 1, false }));
    EXPECT_EQ (patternFromString (";;3,1,1,0,0,1")[2].slice, 3) << "an empty record still fills its step";
}

TEST (PatternText, ReadsOnlyTheFirstSixteenRecords)
{
    juce::StringArray records;
    for (int i = 0; i < 20; ++i)
        records.add (juce::String (i) + ",1,1,0,0,1");
    // Records 0 to 19 carry slice numbers equal to their position, so any record past the
    // sixteenth would show up as a wrong slice.
    const auto p = patternFromString (records.joinIntoString (";"));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (p[(size_t) i].slice, i);
}

TEST (PatternText, RoundTripKeepsCleanedStepsUpToThreeDecimals)
{
    // The fixed seed makes all 200 trials repeatable.
    juce::Random rng (42);
    for (int trial = 0; trial < 200; ++trial)
    {
        Pattern p {};
        // The random values reach past the valid ranges, and cleanStep brings each step into range
        // before it is written.
        for (auto& s : p)
            s = cleanStep ({ rng.nextInt ({ -3, 40 }), rng.nextFloat() * 1.2f, rng.nextFloat() * 1.2f,
                             rng.nextInt ({ -20, 21 }), rng.nextInt ({ 0, 7 }), rng.nextBool() });

        const auto back = patternFromString (toString (p));
        for (size_t i = 0; i < 16; ++i)
        {
            EXPECT_EQ (back[i].slice, p[i].slice);
            // 0.0005 is half of the 0.001 resolution that three decimals give.
            EXPECT_NEAR (back[i].gate, p[i].gate, 0.0005f);
            EXPECT_NEAR (back[i].volume, p[i].volume, 0.0005f);
            EXPECT_EQ (back[i].pitch, p[i].pitch);
            EXPECT_EQ (back[i].repeats, p[i].repeats);
            EXPECT_EQ (back[i].reverse, p[i].reverse);
        }
        EXPECT_EQ (toString (back), toString (p)) << "the text is stable once written";
    }
}

TEST (PatternText, OutOfRangeValuesAreWrittenAsTheyAreAndClampedWhenRead)
{
    Pattern p {};
    p[0] = { 1, 1.0f, 1.0f, 0, 7, false };
    EXPECT_TRUE (toString (p).startsWith ("1,1.000,1.000,0,0,7;"));
    // The 7 is written as it is, and reading it clamps repeats to 4.
    EXPECT_EQ (patternFromString (toString (p))[0].repeats, 4);
}

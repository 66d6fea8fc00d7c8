// The common stem of every export file name.

#include "Export.h"
#include "ExportSupport.h"

#include <gtest/gtest.h>

using namespace obt;

namespace
{
// Builds a kit whose sound carries the given name; its 64 samples, set by a function returning 0
// everywhere, play no part in the base name.
Kit kitNamed (const juce::String& name)
{
    Kit kit;
    kit.sample = test::makeSound (64, 48000.0, name, [] (int, int) { return 0.0f; });
    return kit;
}
} // namespace

TEST (ExportBaseName, TakesTheSoundNameWithoutItsExtensionAsALegalFileName)
{
    // The expected stems show slot 0 as A and 7 as H, spaces turned into hyphens, path separators,
    // colons, quotes and question marks dropped, and only the text after the last dot removed.
    struct Case { const char* name; int slot; double bpm; const char* expected; };
    const Case cases[] = {
        { "Soul Ahs", 0, 100.0, "FRW-Orbitone-Soul-Ahs-A-100bpm" },
        { "take 1.final.wav", 1, 120.0, "FRW-Orbitone-take-1.final-B-120bpm" },
        { "vox/take 2.wav", 2, 90.0, "FRW-Orbitone-voxtake-2-C-90bpm" },
        { "../../breath.aif", 7, 60.0, "FRW-Orbitone-....breath-H-60bpm" },
        { "Hey: \"Yeah\"?.mp3", 3, 100.0, "FRW-Orbitone-Hey-Yeah-D-100bpm" },
        { ".wav", 0, 100.0, "FRW-Orbitone-.wav-A-100bpm" },          // nothing before its only dot
        { "no extension", 4, 100.0, "FRW-Orbitone-no-extension-E-100bpm" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (exportBaseName (kitNamed (c.name), c.slot, c.bpm), juce::String (c.expected)) << c.name;
}

TEST (ExportBaseName, CallsAKitWithoutSoundVocal)
{
    // A default Kit has no sound, so "Vocal" stands where the sound name would go.
    EXPECT_EQ (exportBaseName (Kit {}, 0, 100.0), "FRW-Orbitone-Vocal-A-100bpm");
}

TEST (ExportBaseName, RoundsTheTempoHalfToEven)
{
    const Kit kit = kitNamed ("Soul Ahs");
    // 127.5 goes up to 128 but 126.5 goes down to 126, the even neighbour each time; 99.4 simply
    // rounds down.
    EXPECT_EQ (exportBaseName (kit, 0, 127.5), "FRW-Orbitone-Soul-Ahs-A-128bpm");
    EXPECT_EQ (exportBaseName (kit, 0, 126.5), "FRW-Orbitone-Soul-Ahs-A-126bpm");
    EXPECT_EQ (exportBaseName (kit, 0, 99.4), "FRW-Orbitone-Soul-Ahs-A-99bpm");
}

TEST (ExportBaseName, KeepsTheSlotLetterBetweenAAndH)
{
    // Out of range slots never put another character (such as '/' or '@') into a file name.
    const Kit kit = kitNamed ("Soul Ahs");
    // Slot 9 is held at H and -18 at A rather than wrapping.
    EXPECT_EQ (exportBaseName (kit, 9, 100.0), "FRW-Orbitone-Soul-Ahs-H-100bpm");
    EXPECT_EQ (exportBaseName (kit, -18, 100.0), "FRW-Orbitone-Soul-Ahs-A-100bpm");
}

TEST (ExportBaseName, CutsALongNameBetweenCharactersSoThatEveryExportsFileNameFits)
{
    // Repeats one UTF-8 character n times to make a name longer than fits.
    const auto times = [] (const char* utf8, int n)
    {
        juce::String s;
        for (int i = 0; i < n; ++i)
            s << juce::String::fromUTF8 (utf8);
        return s;
    };
    struct Case { juce::String name; double bpm; };
    const Case cases[] = {
        { times ("\xe5\xa3\xb0", 80), 100.0 },        // 3 bytes a character
        { "a" + times ("\xf0\x9f\x8e\xa4", 70), 100.0 }, // 4 bytes, the cut falling inside one
        { times ("\xc3\xa9", 127), 60.0 },            // 2 bytes, a two-digit tempo
        { times ("\xe5\xa3\xb0", 80), 1000.0 },       // a tempo of four digits leaves less room
    };
    for (const auto& c : cases)
    {
        const auto base = exportBaseName (kitNamed (c.name + ".wav"), 0, c.bpm);
        SCOPED_TRACE (base);
        // Removes the fixed prefix and the "-A-" tempo tail, leaving the part taken from the sound
        // name.
        const auto stem = base.fromFirstOccurrenceOf ("FRW-Orbitone-", false, false).upToLastOccurrenceOf ("-A-", false, false);
        EXPECT_TRUE (c.name.startsWith (stem));
        // A cut inside a multi-byte character would leave invalid UTF-8 here.
        EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (base.toRawUTF8(), (int) base.getNumBytesAsUTF8()));

        // The whole pattern file and the sixteenth slice file are the two names checked, and both
        // must fit maxFileNameBytes.
        const auto pattern = (base + ".wav").getNumBytesAsUTF8();
        const auto slice = ("FRW-Orbitone-" + stem + "-slice-16.wav").getNumBytesAsUTF8();
        EXPECT_LE (juce::jmax (pattern, slice), (size_t) maxFileNameBytes);
        // Characters take at most four bytes, so ending within four bytes of the limit means at
        // most one character too many was cut.
        EXPECT_GT (juce::jmax (pattern, slice), (size_t) maxFileNameBytes - 4); // cut no more than one character too many
    }
}

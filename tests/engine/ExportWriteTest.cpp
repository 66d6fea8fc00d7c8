// Writing export files: an existing file is replaced only by a complete new one, and no failure is
// reported as success.

#include "Export.h"
#include "ExportSupport.h"

#include <gtest/gtest.h>

using namespace obt;

namespace
{
juce::AudioBuffer<float> tone (int length, float level)
{
    juce::AudioBuffer<float> b (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, level * std::sin (0.01f * (float) i));
    return b;
}

juce::MidiFile patternMidi (int hits)
{
    auto kit = test::makeKit();
    for (int i = 0; i < hits; ++i)
        kit.patterns[0][(size_t) i].slice = 1 + i % 4;
    return buildMidi (kit, 0, {}, 120.0);
}

/** Each kind of export, so that every rule is checked for both writers. */
struct Writer
{
    const char* fileName;
    std::function<bool (const juce::File&, int variant)> write;
};

const Writer writers[] = {
    { "loop.wav", [] (const juce::File& f, int variant) { return writeWav (f, tone (48000, 0.1f * (float) (1 + variant)), 48000.0); } },
    { "loop.mid", [] (const juce::File& f, int variant) { return writeMidi (f, patternMidi (4 + variant)); } },
};

class ExportFiles : public ::testing::Test
{
protected:
    test::TempFolder folder;
};
} // namespace

TEST_F (ExportFiles, CreateMissingFoldersAndReplaceAnExistingFile)
{
    for (const auto& w : writers)
    {
        SCOPED_TRACE (w.fileName);
        const auto subfolder = juce::String (w.fileName) + "/a/b";
        const auto file = folder[subfolder + "/" + w.fileName];

        ASSERT_TRUE (w.write (file, 0));
        juce::MemoryBlock first;
        ASSERT_TRUE (file.loadFileAsData (first));

        ASSERT_TRUE (w.write (file, 1));
        juce::MemoryBlock second;
        ASSERT_TRUE (file.loadFileAsData (second));
        EXPECT_NE (first, second);

        EXPECT_EQ (folder.fileNames (subfolder), w.fileName); // and no temporary file beside it
    }
}

TEST_F (ExportFiles, KeepTheExistingFileWhenTheWriteFails)
{
    for (const auto& w : writers)
    {
        SCOPED_TRACE (w.fileName);
        const auto file = folder[w.fileName];
        ASSERT_TRUE (file.replaceWithText ("the user's earlier export"));

        bool written = true;
        {
            // Room for the start of a file only, as on a disk that fills up while writing.
            test::ScopedFileSizeLimit limit (64);
            if (! limit.isActive())
                GTEST_SKIP() << "cannot limit the file size here";
            written = w.write (file, 0);
        }

        EXPECT_FALSE (written);
        EXPECT_EQ (file.loadFileAsString(), "the user's earlier export");
        EXPECT_TRUE (file.deleteFile());
        EXPECT_EQ (folder.fileNames(), ""); // no temporary file left behind
    }
}

TEST_F (ExportFiles, RefuseTargetsThatCannotBeFiles)
{
    ASSERT_TRUE (folder["taken"].createDirectory());
    ASSERT_TRUE (folder["plain"].replaceWithText ("not a folder"));

    for (const auto& w : writers)
    {
        SCOPED_TRACE (w.fileName);
        EXPECT_FALSE (w.write (folder["taken"], 0));                                  // a folder is there
        EXPECT_FALSE (w.write (folder[juce::String ("plain/") + w.fileName], 0));     // under a file
    }
    EXPECT_TRUE (folder["taken"].isDirectory());
    EXPECT_EQ (folder["plain"].loadFileAsString(), "not a folder");
    EXPECT_EQ (folder.fileNames(), "plain,taken");
}

TEST_F (ExportFiles, WriteNoWavForAnEmptyBufferOrAnUnusableRate)
{
    EXPECT_FALSE (writeWav (folder["new/empty.wav"], {}, 48000.0));
    EXPECT_FALSE (writeWav (folder["new/empty.wav"], juce::AudioBuffer<float> (2, 0), 48000.0));
    EXPECT_FALSE (folder["new"].exists());

    EXPECT_FALSE (writeWav (folder["rate.wav"], tone (100, 0.1f), 0.0));
    EXPECT_FALSE (folder["rate.wav"].exists());
}

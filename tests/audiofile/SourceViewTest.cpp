// The bytes a decoder sees of a user's file: its range, the two bytes shown changed, and the stop a decoder
// is held to. Every decoder reads through this view, so a slip here would show every kind a wrong file.

#include "SoundFileSource.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <vector>

using namespace obt;

TEST (SourceView, ReadsItsRangeWithThePatchWhereverAReadCoversItAndNothingPastItsStop)
{
    test::TempFolder scratch;
    const auto file = scratch["bytes.bin"];
    std::vector<unsigned char> bytes (100);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (unsigned char) i;
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));

    const SoundFileSource source (file);
    ASSERT_TRUE (source.opened());
    EXPECT_EQ (source.size(), 100);

    // Bytes 10 to 89 as a file of their own, bytes 40 and 41 of the file shown as 0xaa, 0xbb.
    const ByteRange range { 10, 90, 40, { 0xaa, 0xbb } };
    for (const int step : { 1, 3, 7, 80 })
    {
        SourceView view (source, range);
        EXPECT_EQ (view.length(), 80);
        std::vector<unsigned char> seen;
        unsigned char chunk[80];
        while (const auto got = view.read (chunk, step))
            seen.insert (seen.end(), chunk, chunk + got);
        ASSERT_EQ (seen.size(), 80u) << step;
        for (size_t i = 0; i < seen.size(); ++i)
        {
            const auto expected = i == 30 ? 0xaa : i == 31 ? 0xbb : (int) (i + 10);
            ASSERT_EQ (seen[i], expected) << "step " << step << ", byte " << i;
        }
    }

    SourceView view (source, range);
    view.stop = 20;
    unsigned char chunk[80];
    EXPECT_TRUE (view.seek (15));
    EXPECT_EQ (view.read (chunk, 80), 5) << "a read ends at the stop";
    EXPECT_EQ (view.read (chunk, 80), 0);
    EXPECT_FALSE (view.seek (-1));
    EXPECT_EQ (view.position, 20) << "a refused seek does not move";
    EXPECT_TRUE (view.seek (500));
    EXPECT_EQ (view.read (chunk, 80), 0) << "a position past the end reads nothing";
}

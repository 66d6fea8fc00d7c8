// The slice bank: its pads, the click that selects and auditions a slice, the lit pad of a playing slice.

#include "ViewsTestKit.h"

#include "StepGrid.h"
#include "Theme.h"

namespace obt::test
{
namespace
{
// The bank's size in the window: pads 36.25 wide, one every 40.25 pixels.
constexpr int bankW = 640, bankH = 30;

struct SliceBankTest : ::testing::Test
{
    SliceBankTest()
    {
        bank.setSize (bankW, bankH);
        bank.onSelect = [this] (int id) { selected.push_back (id); };
        // Five slices whose ids are not in list order, as after a split.
        publishKit (processor, testSound (48000), { { 1, 0, 9000 }, { 6, 9000, 12000 }, { 2, 12000, 24000 }, { 3, 24000, 36000 }, { 4, 36000, 48000 } });
    }

    Processor processor;
    SliceBank bank { processor };
    std::vector<int> selected;
};
} // namespace

TEST (SliceBankGeometry, SixteenPadsFillTheWidthWithFourPixelGaps)
{
    EXPECT_EQ (sliceBankPad (0, 640.0f, 30.0f), juce::Rectangle<float> (0.0f, 2.0f, 36.25f, 26.0f));
    EXPECT_EQ (sliceBankPad (1, 640.0f, 30.0f).getX(), 40.25f);
    EXPECT_FLOAT_EQ (sliceBankPad (15, 640.0f, 30.0f).getRight(), 640.0f);

    EXPECT_EQ (sliceBankIndexAt (0.0f, 640.0f), 0);
    EXPECT_EQ (sliceBankIndexAt (40.0f, 640.0f), 0); // the gap after a pad counts for it
    EXPECT_EQ (sliceBankIndexAt (40.25f, 640.0f), 1);
    EXPECT_EQ (sliceBankIndexAt (639.0f, 640.0f), 15);
}

TEST_F (SliceBankTest, ClickSelectsAndAuditionsTheSliceAtThatPosition)
{
    Mouse::click (bank, { 60.0f, 15.0f }); // pad 2 holds the second slice by position, id 6
    EXPECT_EQ (bank.selectedId, 6);
    EXPECT_EQ (processor.auditionRequest.load(), 6);
    EXPECT_EQ (selected, std::vector<int> { 6 });

    bank.mouseDown (Mouse::event (bank, { 100.0f, 15.0f }, rightButton())); // any button selects
    EXPECT_EQ (bank.selectedId, 2);
}

TEST_F (SliceBankTest, ClickOnAnEmptyPadOrWithoutAKitDoesNothing)
{
    Mouse::click (bank, { 300.0f, 15.0f }); // pad 8 of 16, with 5 slices
    processor.publish (nullptr);
    Mouse::click (bank, { 20.0f, 15.0f });

    EXPECT_EQ (bank.selectedId, -1);
    EXPECT_TRUE (selected.empty());
    EXPECT_EQ (processor.auditionRequest.load(), -1);
}

TEST_F (SliceBankTest, APadIsHotOnlyAboveAFiveHundredthLevel)
{
    processor.voiceSlice[2] = 6;
    processor.voiceLevel[2] = 0.05f;
    EXPECT_FALSE (isSlicePlaying (processor, 6, 0.05f));
    processor.voiceLevel[2] = 0.06f;
    EXPECT_TRUE (isSlicePlaying (processor, 6, 0.05f));
    EXPECT_FALSE (isSlicePlaying (processor, 2, 0.05f));
}

TEST_F (SliceBankTest, SnapshotShowsSlicePadsEmptyPadsASelectionAndAHotPad)
{
    bank.selectedId = 2; // third pad
    processor.voiceSlice[0] = 4;
    processor.voiceLevel[0] = 0.9f; // fifth pad is hot
    const auto image = snapshot (bank, "slicebank-5-slices");

    const auto centreOf = [] (int i) { return sliceBankPad (i, (float) bankW, (float) bankH).getCentre().toInt(); };
    EXPECT_TRUE (pixelNear (image, centreOf (9).x, centreOf (9).y, theme::colour::lcd, 2)); // an empty pad
    EXPECT_TRUE (pixelNear (image, centreOf (2).x, 2, juce::Colours::white, 3));          // the selected outline, 2 thick
    EXPECT_FALSE (pixelNear (image, centreOf (1).x, 2, juce::Colours::white, 60));

    // A hot pad starts from its colour brightened by 0.5 under a white veil: brighter than a cold pad of its own.
    const auto hot = image.getPixelAt (centreOf (4).x - 10, 3);
    const auto hotExpected = over (juce::Colours::white.withAlpha (0.35f), theme::colour::slice (4).brighter (0.5f));
    EXPECT_LE (colourDistance (hot, hotExpected), 12);
}
} // namespace obt::test

// The slot pads: their rectangles, the click that sets the slot parameter, the copy and clear menu, and
// the lights for the playing and the queued slot.

#include "ViewsTestKit.h"

#include "SlotPads.h"
#include "Theme.h"

namespace obt::test
{
namespace
{
// The pads' size in the window: each 41.5 x 57.
constexpr int padsW = 190, padsH = 122;

struct SlotPadsTest : ::testing::Test
{
    SlotPadsTest()
    {
        pads.setSize (padsW, padsH);
        pads.menuPresenter = captured.presenter();
        processor.addListener (&gestures);

        Pattern a {};
        a[0] = hit (1);
        a[5] = hit (2, 0.5f, 0.5f, 3, 2, true);
        before = publishKit (processor, testSound (48000), equalSlices (48000, 2), a);
    }

    ~SlotPadsTest() override { processor.removeListener (&gestures); }

    juce::Point<float> centreOf (int i) const { return pads.pad (i).getCentre(); }

    Processor processor;
    SlotPads pads { processor };
    CapturedMenu captured;
    GestureCounter gestures;
    std::shared_ptr<const Kit> before;
};
} // namespace

TEST (SlotPadsGeometry, TwoRowsOfFourFillTheBlock)
{
    EXPECT_EQ (slotPad (0, 190.0f, 122.0f), juce::Rectangle<float> (0.0f, 0.0f, 41.5f, 57.0f));
    EXPECT_EQ (slotPad (5, 190.0f, 122.0f), juce::Rectangle<float> (49.5f, 65.0f, 41.5f, 57.0f));
    EXPECT_EQ (slotPad (7, 190.0f, 122.0f).getBottomRight(), juce::Point<float> (190.0f, 122.0f));

    EXPECT_EQ (slotAt ({ 45.0f, 20.0f }, 190.0f, 122.0f), -1); // the gap between A and B
    EXPECT_EQ (slotAt ({ 20.0f, 60.0f }, 190.0f, 122.0f), -1); // the gap between the rows
    EXPECT_EQ (slotAt ({ 49.5f, 65.0f }, 190.0f, 122.0f), 5);
}

TEST (SlotLights, PlayingAndQueuedOnlyWhileThePatternRuns)
{
    struct Case
    {
        int slot, selected, playing;
        bool running;
        SlotLight light;
    };
    const Case cases[] = {
        { 1, 1, 1, false, SlotLight::none },   // stopped, or the host plays with no slot key held
        { 1, 1, 1, true, SlotLight::playing },
        { 1, 3, 1, true, SlotLight::playing }, // B plays ...
        { 3, 3, 1, true, SlotLight::queued },  // ... and D waits for the next pattern start
        { 2, 3, 1, true, SlotLight::none },
    };
    for (const auto& c : cases)
        EXPECT_EQ (slotLight (c.slot, c.selected, c.playing, c.running), c.light) << c.slot << " " << c.selected << " " << c.playing;
}

TEST_F (SlotPadsTest, ClickSetsTheSlotAsOneHostGesture)
{
    Mouse::click (pads, centreOf (2));
    EXPECT_EQ ((int) rawParam (processor, pid::slot), 2);
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ (gestures.ends, 1);
    EXPECT_EQ (processor.kit(), before);

    Mouse::click (pads, { 45.0f, 20.0f }); // a gap
    EXPECT_EQ (gestures.begins, 1);
    EXPECT_EQ ((int) rawParam (processor, pid::slot), 2);
}

TEST_F (SlotPadsTest, RightClickOffersCopyToTheOtherSevenAndClear)
{
    pads.mouseDown (Mouse::event (pads, centreOf (2), rightButton()));
    ASSERT_EQ (captured.shown, 1);
    EXPECT_EQ (captured.texts(), juce::StringArray ("Copy C to", "Clear C"));
    EXPECT_EQ (gestures.begins, 0); // the right click does not select
    EXPECT_EQ ((int) rawParam (processor, pid::slot), 0);

    const auto* copies = captured.submenu ("Copy C to");
    ASSERT_NE (copies, nullptr);
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (*copies); it.next();)
    {
        items.add (juce::String (it.getItem().itemID) + it.getItem().text);
        EXPECT_TRUE (it.getItem().isEnabled);
        EXPECT_FALSE (it.getItem().isTicked);
    }
    EXPECT_EQ (items.joinIntoString (" "), "10A 11B 13D 14E 15F 16G 17H");
    EXPECT_EQ (captured.item (slotMenuClear).text, "Clear C");
}

TEST_F (SlotPadsTest, CopyAndClearAreUndoableAndKeepTheSelectedSlot)
{
    pads.mouseDown (Mouse::event (pads, centreOf (0), rightButton()));
    captured.choose (slotMenuCopyBase + 6); // A to G
    EXPECT_EQ (processor.kit()->patterns[6], before->patterns[0]);
    EXPECT_EQ (processor.kit()->patterns[0], before->patterns[0]);

    captured.choose (slotMenuClear);
    EXPECT_EQ (processor.kit()->patterns[0], Pattern {});
    EXPECT_EQ (processor.undoDepth(), 2u);
    EXPECT_EQ ((int) rawParam (processor, pid::slot), 0);

    pads.mouseDown (Mouse::event (pads, centreOf (3), rightButton()));
    captured.choose (slotMenuCopyBase + 6); // an empty slot copied clears the target
    EXPECT_EQ (processor.kit()->patterns[6], Pattern {});

    const auto depth = processor.undoDepth();
    captured.choose (0);
    captured.choose (slotMenuCopyBase + 3); // onto itself: not on the menu
    EXPECT_EQ (processor.undoDepth(), depth);

    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (processor.kit()->patterns[6], before->patterns[0]);
}

TEST_F (SlotPadsTest, MenuChoiceAfterThePadsAreGoneIsIgnored)
{
    auto doomed = std::make_unique<SlotPads> (processor);
    doomed->setSize (padsW, padsH);
    doomed->menuPresenter = captured.presenter();
    doomed->mouseDown (Mouse::event (*doomed, doomed->pad (0).getCentre(), rightButton()));
    doomed.reset();
    captured.choose (slotMenuClear);
    EXPECT_EQ (processor.kit(), before);
}

TEST_F (SlotPadsTest, SnapshotShowsThePlayingAndTheQueuedSlot)
{
    processor.setParam (pid::slot, 3.0f); // D selected
    processor.patternRunning = true;
    processor.playingSlot = 1;           // B plays
    const auto image = snapshot (pads, "slotpads-b-playing-d-queued");

    const auto ledOf = [this] (int i) { return juce::Point<int> ((int) (pads.pad (i).getRight() - 9.0f), (int) (pads.pad (i).getY() + 9.0f)); };
    EXPECT_TRUE (pixelNear (image, ledOf (1).x, ledOf (1).y, theme::colour::voice, 3));
    EXPECT_TRUE (pixelNear (image, ledOf (3).x, ledOf (3).y, theme::colour::amber, 3));
    for (const int i : { 0, 2, 4, 5, 6, 7 })
    {
        EXPECT_FALSE (pixelNear (image, ledOf (i).x, ledOf (i).y, theme::colour::voice, 40)) << i;
        EXPECT_FALSE (pixelNear (image, ledOf (i).x, ledOf (i).y, theme::colour::amber, 40)) << i;
    }

    // Letters: the selected one dark on its highlight, one with hits in text colour, an empty one faint.
    // The darkest and brightest green in the middle of a pad, where its letter is.
    const auto greens = [&] (int i)
    {
        std::pair<int, int> range { 255, 0 };
        const auto r = pads.pad (i).reduced (12.0f, 16.0f).toNearestInt();
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
            {
                const int green = image.getPixelAt (x, y).getGreen();
                range = { std::min (range.first, green), std::max (range.second, green) };
            }
        return range;
    };
    const auto darkest = [&] (int i) { return greens (i).first; };
    const auto brightest = [&] (int i) { return greens (i).second; };
    EXPECT_LT (darkest (3), 0x30);                    // 0xff1d1418 on the pink highlight
    EXPECT_GT (brightest (0), brightest (2) + 40);    // A holds hits, C is empty
    EXPECT_LE (std::abs (brightest (2) - (int) theme::colour::textFaint.getGreen()), 10);

    processor.patternRunning = false;
    const auto stopped = snapshot (pads, "slotpads-stopped");
    EXPECT_FALSE (pixelNear (stopped, ledOf (1).x, ledOf (1).y, theme::colour::voice, 40));
    EXPECT_FALSE (pixelNear (stopped, ledOf (3).x, ledOf (3).y, theme::colour::amber, 40));
}
} // namespace obt::test

// The step grid: its pads and hit areas, painting with the brush, the step menu, and what it draws.

#include "ViewsTestKit.h"

#include "StepGrid.h"
#include "Theme.h"

namespace obt::test
{
namespace
{
// The grid's size in the window: pads 34 wide, a gap of 5 and a further 7 after every fourth pad.
constexpr int gridW = 640, gridH = 126;

struct StepGridTest : ::testing::Test
{
    StepGridTest()
    {
        grid.setSize (gridW, gridH);
        grid.onStep = [this] (int i) { steps.push_back (i); };
        grid.menuPresenter = captured.presenter();

        Pattern a {};
        a[0] = hit (2, 0.5f, 0.7f, 3, 2, true); // another slice than the brush
        a[1] = hit (1, 0.4f, 0.6f, -2, 3, true); // the brush slice
        a[3] = hit (2, 0.3f, 0.05f, -3, 1, false);
        a[4] = hit (1, 1.0f, 1.0f, 5, 4, true);
        a[6] = hit (9);                            // a slice that no longer exists
        a[8] = hit (3, 0.8f, 1.0f);
        before = publishKit (processor, testSound (48000), equalSlices (48000, 3), a);
    }

    const Pattern& slotA() { return processor.kit()->patterns[0]; }
    juce::Point<float> centreOf (int i) const { return grid.pad (i).getCentre(); }

    Processor processor;
    StepGrid grid { processor };
    CapturedMenu captured;
    std::vector<int> steps;
    std::shared_ptr<const Kit> before;
};
} // namespace

TEST (StepGridGeometry, PadsLeaveGapsOfFiveAndSevenMoreAfterEveryFourth)
{
    EXPECT_EQ (stepPad (0, 640.0f, 126.0f), juce::Rectangle<float> (0.0f, 14.0f, 34.0f, 112.0f));
    EXPECT_EQ (stepPad (1, 640.0f, 126.0f).getX(), 39.0f);
    EXPECT_EQ (stepPad (4, 640.0f, 126.0f).getX(), 163.0f);
    EXPECT_EQ (stepPad (15, 640.0f, 126.0f).getRight(), 640.0f);

    struct Case
    {
        juce::Point<float> at;
        int step;
    };
    const Case cases[] = {
        { { 37.0f, 60.0f }, 1 },   // the enlarged pads overlap by one pixel ...
        { { 36.0f, 60.0f }, 0 },   // ... where the lower step wins
        { { 50.0f, 5.0f }, 1 },    // the number strip above a pad
        { { 50.0f, -6.0f }, 1 },   // 20 pixels above the pad
        { { 50.0f, -6.5f }, -1 },
        { { 50.0f, 145.5f }, 1 },  // 20 below
        { { 158.5f, 60.0f }, -1 }, // in the wider gap after the fourth pad
        { { 160.0f, 60.0f }, 4 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (stepAt (c.at, 640.0f, 126.0f), c.step) << c.at.toString();
}

TEST (StepGridDrawing, PitchTextAndVolumeStrength)
{
    EXPECT_EQ (stepPitchText (-3), "-3");
    EXPECT_EQ (stepPitchText (5), "+5");
    EXPECT_EQ (stepPitchText (0), "");
    EXPECT_FLOAT_EQ (stepAlpha (0.05f), 0.38f);
    EXPECT_FLOAT_EQ (stepAlpha (1.0f), 0.95f);
}

//==============================================================================
TEST_F (StepGridTest, BrushClearsItsOwnSliceSwapsAnotherAndFillsARest)
{
    grid.brushId = 1;
    Mouse::click (grid, centreOf (1)); // holds the brush slice: a plain rest
    EXPECT_EQ (slotA()[1], Step {});

    Mouse::click (grid, centreOf (0)); // another slice: only the slice changes
    EXPECT_EQ (slotA()[0], hit (1, 0.5f, 0.7f, 3, 2, true));

    Mouse::click (grid, centreOf (2)); // a rest: a plain hit of the brush
    EXPECT_EQ (slotA()[2], hit (1));

    EXPECT_EQ (processor.undoDepth(), 3u);
    EXPECT_EQ (steps, (std::vector<int> { 1, 0, 2 }));
    EXPECT_EQ (grid.selectedStep, 2);
}

TEST_F (StepGridTest, BrushPaintsIntoTheSlotTheGridShows)
{
    grid.brushId = 3;
    grid.slot = 5;
    Mouse::click (grid, centreOf (7));
    EXPECT_EQ (processor.kit()->patterns[5][7], hit (3));
    EXPECT_EQ (slotA(), before->patterns[0]);
}

TEST_F (StepGridTest, ClickWithoutAUsableBrushOnlySelectsTheStep)
{
    for (const int brush : { -1, 9 }) // none, and one whose slice is gone
    {
        grid.brushId = brush;
        Mouse::click (grid, centreOf (8));
        EXPECT_EQ (processor.kit(), before);
        EXPECT_EQ (grid.selectedStep, 8);
    }
    EXPECT_EQ (processor.undoDepth(), 0u);
    EXPECT_EQ (steps, (std::vector<int> { 8, 8 }));
}

TEST_F (StepGridTest, ClicksOutsideEveryPadOrWithoutAKitDoNothing)
{
    grid.brushId = 1;
    Mouse::click (grid, { 158.5f, 60.0f });
    grid.slot = -1; // before the editor's first tick
    Mouse::click (grid, centreOf (2));
    processor.publish (nullptr);
    grid.slot = 0;
    Mouse::click (grid, centreOf (3));

    EXPECT_EQ (processor.undoDepth(), 0u);
    EXPECT_EQ (steps, std::vector<int> { 2 }); // the off-slot click still selects the step
}

//==============================================================================
TEST (StepMenu, EnablesAndTicksByTheStep)
{
    struct Case
    {
        const char* what;
        Step step;
        int i;
        bool rest, reverse, reverseTicked, pitch, copy;
        int tickedRepeat;
    };
    const Case cases[] = {
        { "a hit with pitch 0 at step 16", hit (1), 15, true, true, false, false, false, 1 },
        { "a reversed, pitched hit with 3 repeats", hit (1, 1, 1, -4, 3, true), 4, true, true, true, true, true, 3 },
        { "a rest", Step {}, 0, false, false, false, false, true, 1 },
        { "a slice that is gone counts as a slice", hit (42, 1, 1, 2), 2, true, true, false, true, true, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto menu = stepMenu (c.step, c.i);
        const auto item = [&] (int id) { return CapturedMenu::find (menu, id); };
        EXPECT_EQ (item (stepMenuRest).text, "Rest (clear this step)");
        EXPECT_EQ (item (stepMenuRest).enabled, c.rest);
        EXPECT_EQ (item (stepMenuReverse).enabled, c.reverse);
        EXPECT_EQ (item (stepMenuReverse).ticked, c.reverseTicked);
        EXPECT_EQ (item (stepMenuPitchZero).enabled, c.pitch);
        EXPECT_EQ (item (stepMenuCopyNext).enabled, c.copy);
        for (int n = 1; n <= 4; ++n)
        {
            EXPECT_EQ (item (stepMenuRepeatsBase + n).text, juce::String (n) + "x");
            EXPECT_EQ (item (stepMenuRepeatsBase + n).enabled, c.rest);
            EXPECT_EQ (item (stepMenuRepeatsBase + n).ticked, n == c.tickedRepeat);
        }
    }

    juce::StringArray order;
    const auto forHit = stepMenu (hit (1), 3);
    for (juce::PopupMenu::MenuItemIterator it (forHit); it.next();)
        order.add (it.getItem().text + (it.getItem().subMenu != nullptr && ! it.getItem().isEnabled ? " (off)" : ""));
    EXPECT_EQ (order.joinIntoString ("|"), "Rest (clear this step)|Reverse|Repeat|Pitch to 0|Copy to the next step");
    const auto forRest = stepMenu (Step {}, 3);
    for (juce::PopupMenu::MenuItemIterator it (forRest); it.next();)
    {
        if (it.getItem().subMenu != nullptr)
        {
            EXPECT_FALSE (it.getItem().isEnabled) << "the Repeat submenu of a rest";
        }
    }
}

TEST (StepMenu, ChoicesChangeOnlyTheirStep)
{
    Pattern p {};
    p[2] = hit (1, 0.5f, 0.5f, 7, 2, false);
    const auto apply = [&p] (int id, int i = 2)
    {
        auto copy = p;
        EXPECT_TRUE (applyStepMenu (copy, i, id));
        return copy;
    };
    EXPECT_EQ (apply (stepMenuRest)[2], Step {});
    EXPECT_TRUE (apply (stepMenuReverse)[2].reverse);
    EXPECT_EQ (apply (stepMenuPitchZero)[2].pitch, 0);
    EXPECT_EQ (apply (stepMenuRepeatsBase + 4)[2].repeats, 4);
    EXPECT_EQ (apply (stepMenuCopyNext)[3], p[2]);
    EXPECT_EQ (apply (stepMenuCopyNext, 1)[2], Step {}); // copying a rest overwrites the next step too

    auto untouched = p;
    for (const int id : { 0, 5, 10, 15, -1 })
        EXPECT_FALSE (applyStepMenu (untouched, 2, id)) << id;
    EXPECT_FALSE (applyStepMenu (untouched, 15, stepMenuCopyNext));
    EXPECT_FALSE (applyStepMenu (untouched, 16, stepMenuRest));
    EXPECT_EQ (untouched, p);
}

TEST_F (StepGridTest, RightClickMenuEditsTheSlotAndStepOfTheClick)
{
    grid.brushId = 1;
    grid.mouseDown (Mouse::event (grid, centreOf (4), rightButton()));
    ASSERT_EQ (captured.shown, 1);
    EXPECT_EQ (processor.kit(), before); // the right click does not paint
    EXPECT_EQ (grid.selectedStep, 4);
    EXPECT_EQ (steps, std::vector<int> { 4 });
    EXPECT_TRUE (captured.item (stepMenuReverse).ticked);
    EXPECT_TRUE (captured.item (stepMenuRepeatsBase + 4).ticked);

    grid.slot = 3; // the shown slot moves while the menu is open
    captured.choose (stepMenuCopyNext);
    EXPECT_EQ (slotA()[5], before->patterns[0][4]);
    EXPECT_EQ (processor.undoDepth(), 1u);
    EXPECT_EQ (steps.size(), 1u); // the edit itself calls nothing

    captured.choose (0);
    captured.choose (77);
    EXPECT_EQ (processor.undoDepth(), 1u);
}

TEST_F (StepGridTest, MenuChoiceAfterTheGridIsGoneIsIgnored)
{
    auto doomed = std::make_unique<StepGrid> (processor);
    doomed->setSize (gridW, gridH);
    doomed->menuPresenter = captured.presenter();
    doomed->mouseDown (Mouse::event (*doomed, doomed->pad (0).getCentre(), rightButton()));
    doomed.reset();
    captured.choose (stepMenuRest);
    EXPECT_EQ (processor.kit(), before);
}

//==============================================================================
TEST_F (StepGridTest, SnapshotOfARunningPatternWithItsStepsFeel)
{
    processor.patternRunning = true;
    processor.playingSlot = 0;
    processor.currentStep = 5;
    grid.selectedStep = 2;
    const auto image = snapshot (grid, "stepgrid-running");

    const auto padOf = [this] (int i) { return grid.pad (i).toNearestInt(); };
    const auto strength = [&] (int i, float volume)
    {
        const auto c = theme::colour::slice (indexOfId (processor.kit()->slices, slotA()[(size_t) i].slice));
        return over (c.withAlpha (stepAlpha (volume)), theme::colour::lcd);
    };
    // Volume shows as the colour's strength: 0.05 faint, 1 nearly full (just below the top of the hit).
    EXPECT_TRUE (pixelNear (image, padOf (3).getRight() - 4, 18, strength (3, 0.05f), 8));
    EXPECT_TRUE (pixelNear (image, padOf (8).getRight() - 4, 18, strength (8, 1.0f), 8));

    // The playing step's ring in voiceHot, the selected step's in white, the steps between without either.
    const int midY = gridH / 2;
    EXPECT_TRUE (pixelNear (image, padOf (5).getX() - 2, midY, theme::colour::voiceHot, 3));
    EXPECT_TRUE (pixelNear (image, padOf (2).getX() - 1, midY, juce::Colours::white, 3));
    EXPECT_EQ (image.getPixelAt (padOf (7).getX() - 2, midY).getAlpha(), 0);

    // A rest and a step whose slice is gone both show the faint dot in the middle of an empty pad.
    for (const int i : { 2, 6 })
        EXPECT_TRUE (pixelNear (image, padOf (i).getCentreX(), padOf (i).getCentreY(),
                                over (theme::colour::textFaint.withAlpha (0.4f), theme::colour::lcd), 8)) << i;

    // Step numbers 1, 5, 9, 13 are dimmed text, the others faint: the brightest pixel of each number shows it.
    const auto brightest = [&] (int i)
    {
        int best = 0;
        for (int y = 0; y < 12; ++y)
            for (int x = padOf (i).getX(); x < padOf (i).getRight(); ++x)
                best = std::max (best, (int) image.getPixelAt (x, y).getGreen());
        return best;
    };
    EXPECT_GT (brightest (4), brightest (5) + 20);
    EXPECT_GT (brightest (12), brightest (13) + 20);
}

TEST_F (StepGridTest, TheOtherSlotsPatternIsNotHighlightedAsPlaying)
{
    processor.patternRunning = true;
    processor.playingSlot = 1;
    processor.currentStep = 5;
    const auto image = snapshot (grid, "stepgrid-other-slot-playing");
    EXPECT_EQ (image.getPixelAt (grid.pad (5).toNearestInt().getX() - 2, gridH / 2).getAlpha(), 0);

    grid.kit = nullptr;
    processor.publish (nullptr);
    snapshot (grid, "stepgrid-no-kit"); // numbers and empty pads only
}
} // namespace obt::test

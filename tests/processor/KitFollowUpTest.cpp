// What follows a kit change: the kit-changed callback when its listener edits the kit or clears itself,
// and the undo history while the slicing parameters move step by step (a knob drag or host automation).

#include "ProcessorFixture.h"

#include <thread>

using namespace obt;
using namespace obt::test;

namespace
{
void touch (Kit& k) { k.patterns[0][0].pitch = (k.patterns[0][0].pitch + 1) % 12; }

/** Moves Sensitivity through `steps` values the way a knob drag does: a change, then the message loop. */
void dragSensitivity (Processor& p, int steps, float from = 20.0f)
{
    for (int i = 0; i < steps; ++i)
    {
        p.setParam (pid::sensitivity, from + (float) i);
        p.handleAsyncUpdate();
    }
}
} // namespace

TEST (KitChanged, AListenerThatEditsTheKitIsToldAgainAfterItReturnsNotInsideItself)
{
    Processor p;
    int depth = 0, deepest = 0, calls = 0;
    p.onKitChanged = [&]
    {
        ++calls;
        deepest = juce::jmax (deepest, ++depth);
        if (calls == 1)
            p.editKit (touch, false);   // e.g. a window that repairs what it was shown
        --depth;
    };

    const auto before = p.kit();
    p.editKit (touch, true);
    EXPECT_EQ (calls, 2);
    EXPECT_EQ (deepest, 1);
    EXPECT_EQ (p.kit()->patterns[0][0].pitch, (before->patterns[0][0].pitch + 2) % 12);

    p.editKit (touch, true);   // the next publication is told as usual
    EXPECT_EQ (calls, 3);
}

TEST (KitChanged, AListenerMayClearTheCallbackWhileItRuns)
{
    Processor p;
    int calls = 0;
    auto token = std::make_shared<int> (7);
    p.onKitChanged = [&, token]
    {
        ++calls;
        p.onKitChanged = nullptr;   // destroys the stored callback and what it holds
        EXPECT_EQ (*token, 7);      // the running copy still holds it
    };
    token.reset();

    p.editKit (touch, true);
    p.editKit (touch, true);
    EXPECT_EQ (calls, 1);
    EXPECT_FALSE (p.onKitChanged);
}

TEST (SlicingParameters, ADragOfManyStepsIsOneUndoStepThatBringsBackTheKitBeforeIt)
{
    Processor p;
    p.editKit (touch, true);   // a real edit the drag must not push out of the history
    const auto edited = p.kit();

    dragSensitivity (p, 100);
    EXPECT_EQ (p.undoDepth(), 2u);
    EXPECT_NE (p.kit(), edited);

    ASSERT_TRUE (p.undo());
    EXPECT_EQ (p.kit(), edited);
    ASSERT_TRUE (p.undo());
    EXPECT_EQ (p.undoDepth(), 0u);
}

TEST (SlicingParameters, AnEditOrAnUndoBetweenTwoDragsMakesTheSecondDragAStepOfItsOwn)
{
    Processor p;
    dragSensitivity (p, 5);
    p.editKit (touch, true);
    dragSensitivity (p, 5, 60.0f);
    EXPECT_EQ (p.undoDepth(), 3u);

    ASSERT_TRUE (p.undo());
    dragSensitivity (p, 3);
    EXPECT_EQ (p.undoDepth(), 3u);

    // a drag start that only pushed the kit counts as an edit as well
    p.pushUndo();
    dragSensitivity (p, 3, 40.0f);
    EXPECT_EQ (p.undoDepth(), 5u);
}

TEST (SlicingParameters, SlicingAgainByHandIsAlwaysAnUndoStepOfItsOwn)
{
    Processor p;
    dragSensitivity (p, 4);
    p.reslice();
    p.reslice();
    EXPECT_EQ (p.undoDepth(), 3u);
}

TEST (SlicingParameters, HostAutomationFromAnotherThreadIsOneUndoStepToo)
{
    Processor p;
    auto* mode = p.apvts.getParameter (pid::sliceMode);
    auto* grid = p.apvts.getParameter (pid::grid);
    for (int i = 0; i < 12; ++i)
    {
        std::thread host ([&]
                          {
                              mode->setValueNotifyingHost (1.0f);
                              grid->setValueNotifyingHost ((float) (i % 4) / 3.0f);
                          });
        host.join();
        p.handleAsyncUpdate();
    }
    EXPECT_EQ (p.undoDepth(), 1u);
    EXPECT_EQ (p.kit()->slices, p.sliceSample (*p.kit()->sample));
}

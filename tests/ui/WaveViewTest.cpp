// The waveform view: its geometry, the slice edits made with the mouse and the menu, the image cache,
// the flashes, and what it paints.

#include "ViewsTestKit.h"

#include "LookAndFeel.h"
#include "StepGrid.h"
#include "Theme.h"
#include "WaveView.h"

#include <atomic>
#include <thread>

namespace obt::test
{
namespace
{
// 816 x 130 gives a drawing area of 800 x 100 at (8, 24): with 48000 samples, 60 samples per pixel and a
// slice edge every 200 pixels for four equal slices (x 8, 208, 408, 608, 808).
constexpr int viewW = 816, viewH = 130, soundN = 48000;

struct WaveViewTest : ::testing::Test
{
    WaveViewTest()
    {
        view.setSize (viewW, viewH);
        view.onSelect = [this] (int id) { selected.push_back (id); };
        view.onEdited = [this] { ++edited; };
        view.menuPresenter = captured.presenter();
    }

    std::shared_ptr<const Kit> useSlices (std::vector<Slice> slices, const Pattern& slotA = {})
    {
        return publishKit (processor, sound, std::move (slices), slotA);
    }

    const std::vector<Slice>& slices() { return processor.kit()->slices; }

    static juce::Point<float> at (float x) { return { x, 70.0f }; }

    Processor processor;
    std::shared_ptr<const SampleData> sound = testSound (soundN);
    WaveView view { processor };
    CapturedMenu captured;
    std::vector<int> selected;
    int edited = 0;
};

// A menu keeps the look and feel it will be drawn with to itself. An explicit instantiation may name a
// private member, which lets a test read it without showing the menu.
using MenuLookAndFeel = juce::WeakReference<juce::LookAndFeel> juce::PopupMenu::*;
MenuLookAndFeel menuLookAndFeelMember();

template <MenuLookAndFeel member>
struct MenuLookAndFeelReader
{
    friend MenuLookAndFeel menuLookAndFeelMember() { return member; }
};
template struct MenuLookAndFeelReader<&juce::PopupMenu::lookAndFeel>;

juce::LookAndFeel* lookAndFeelOf (const juce::PopupMenu& menu) { return (menu.*menuLookAndFeelMember()).get(); }
} // namespace

TEST (WaveGeometry, MapsSamplesAndXBothWays)
{
    EXPECT_EQ (waveArea (816.0f, 130.0f), juce::Rectangle<float> (8.0f, 24.0f, 800.0f, 100.0f));
    EXPECT_EQ (waveArea (10.0f, 20.0f), juce::Rectangle<float> (8.0f, 24.0f, 0.0f, 0.0f));

    EXPECT_FLOAT_EQ (waveXOf (12000, 800.0f, soundN), 208.0f);
    EXPECT_FLOAT_EQ (waveXOf (soundN, 800.0f, soundN), 808.0f);
    EXPECT_FLOAT_EQ (waveXOf (5, 800.0f, 1), 4008.0f); // no sound: the divisor is 1

    EXPECT_EQ (waveSampleAt (208.0f, 800.0f, soundN), 12000);
    EXPECT_EQ (waveSampleAt (8.5f, 800.0f, soundN), 30);
    EXPECT_EQ (waveSampleAt (9.0f, 800.0f, 400), 1); // exactly half a sample rounds away from zero
    EXPECT_EQ (waveSampleAt (8.9f, 800.0f, 400), 0);
    EXPECT_EQ (waveSampleAt (-50.0f, 800.0f, soundN), 0);
    EXPECT_EQ (waveSampleAt (5000.0f, 800.0f, soundN), soundN);
    EXPECT_EQ (waveSampleAt (1.0e30f, 800.0f, soundN), soundN);
    EXPECT_EQ (waveSampleAt (100.0f, 0.0f, soundN), soundN); // an empty area counts as one pixel wide
}

TEST (WaveGeometry, FindsTheEdgeStrictlyWithinSixPixels)
{
    const auto touching = equalSlices (soundN, 4);                   // edges at x 8, 208, 408, 608, 808
    const auto gapped = slicesOver ({ { 0, 12000 }, { 12360, 24000 } }); // edges at x 8, 208, 214, 408

    struct Case
    {
        const std::vector<Slice>* slices;
        float x;
        EdgeHit expected;
    };
    const Case cases[] = {
        { &touching, 208.0f, { 0, false } },  // a shared boundary gives the end of the earlier slice
        { &touching, 213.9f, { 0, false } },
        { &touching, 214.0f, { -1, false } }, // exactly 6 pixels away is not on the edge
        { &touching, 202.1f, { 0, false } },
        { &touching, 8.0f, { 0, true } },
        { &touching, 807.0f, { 3, false } },
        { &gapped, 211.0f, { 0, false } },    // halfway between an end and the next start: the first wins
        { &gapped, 211.5f, { 1, true } },
        { &gapped, 300.0f, { -1, false } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (waveEdgeAt (*c.slices, c.x, 800.0f, soundN), c.expected) << "x " << c.x;
}

//==============================================================================
TEST_F (WaveViewTest, ClickSelectsAndAuditionsTheSliceUnderIt)
{
    useSlices (equalSlices (soundN, 4));
    Mouse::click (view, at (300.0f));

    EXPECT_EQ (view.selectedId, 2);
    EXPECT_EQ (processor.auditionRequest.load(), 2);
    EXPECT_EQ (selected, std::vector<int> { 2 });
    EXPECT_EQ (processor.undoDepth(), 0u);
    EXPECT_EQ (edited, 0);
}

TEST_F (WaveViewTest, ClickInAGapOrWithoutAKitDoesNothing)
{
    useSlices (slicesOver ({ { 0, 12000 }, { 24000, 36000 } }));
    Mouse::click (view, at (300.0f));
    EXPECT_EQ (view.selectedId, -1);
    EXPECT_EQ (processor.auditionRequest.load(), -1);

    processor.publish (nullptr);
    Mouse::click (view, at (100.0f));
    Mouse::doubleClick (view, at (100.0f));
    EXPECT_TRUE (selected.empty());
    EXPECT_EQ (captured.shown, 0);
}

TEST_F (WaveViewTest, CtrlClickIsAnOrdinaryClickOnLinux)
{
    useSlices (equalSlices (soundN, 4));
    Mouse::click (view, at (500.0f), juce::ModifierKeys::ctrlModifier);
    EXPECT_EQ (captured.shown, 0);
    EXPECT_EQ (view.selectedId, 3);
}

TEST_F (WaveViewTest, EdgeDragIsOneUndoStepAndOneEdit)
{
    const auto before = useSlices (equalSlices (soundN, 4));
    Mouse::drag (view, at (208.0f), at (308.0f), 10);

    EXPECT_EQ (slices()[0].end, 18000);
    EXPECT_EQ (slices()[1].start, 18000);
    EXPECT_EQ (processor.undoDepth(), 1u);
    EXPECT_EQ (edited, 1);
    EXPECT_TRUE (selected.empty()); // a press on an edge does not select
    EXPECT_EQ (view.draggedSlice(), -1);

    ASSERT_TRUE (processor.undo());
    EXPECT_EQ (processor.kit()->slices, before->slices);
}

TEST_F (WaveViewTest, EdgeDragStopsAtTheCoresClamps)
{
    useSlices (equalSlices (soundN, 4));
    const int minLen = minSliceLength (48000.0);

    Mouse::drag (view, at (208.0f), at (5000.0f)); // far beyond the area: the sound's end
    EXPECT_EQ (slices()[0].end, 24000 - minLen);
    EXPECT_EQ (slices()[1].start, 24000 - minLen);

    Mouse::drag (view, at (8.0f), at (-300.0f)); // the first start cannot go below 0 (it is there already)
    EXPECT_EQ (slices()[0].start, 0);
    EXPECT_EQ (processor.undoDepth(), 2u);
    EXPECT_EQ (edited, 1); // the refused second drag edited nothing
}

TEST_F (WaveViewTest, PressAndReleaseOnAnEdgeLeavesOneUnchangedUndoEntry)
{
    const auto before = useSlices (equalSlices (soundN, 4));
    Mouse::click (view, at (408.0f));

    EXPECT_EQ (processor.undoDepth(), 1u);
    EXPECT_EQ (edited, 0);
    EXPECT_EQ (processor.kit(), before);
}

TEST_F (WaveViewTest, DragEndsWhenTheSlicesOrTheSoundAreReplacedUnderIt)
{
    for (const bool replaceSound : { false, true })
    {
        SCOPED_TRACE (replaceSound ? "sound replaced" : "slices replaced");
        edited = 0;
        useSlices (equalSlices (soundN, 4));
        Mouse::down (view, at (208.0f));
        Mouse::dragTo (view, at (208.0f), at (258.0f));
        ASSERT_EQ (slices()[0].end, 15000);

        // A host state restore or an automated re-slice publishes another kit while the button is down.
        const auto replaced = replaceSound ? publishKit (processor, testSound (soundN / 2), equalSlices (soundN / 2, 2))
                                           : useSlices (slicesOver ({ { 0, 6000 }, { 6000, 48000 } }));
        Mouse::dragTo (view, at (208.0f), at (308.0f));
        Mouse::up (view, at (208.0f), at (308.0f));

        EXPECT_EQ (processor.kit(), replaced);
        EXPECT_EQ (view.draggedSlice(), -1);
        EXPECT_EQ (edited, 0);
    }
}

TEST_F (WaveViewTest, DragContinuesAcrossAKitChangeThatKeepsTheSlices)
{
    useSlices (equalSlices (soundN, 4));
    Mouse::down (view, at (208.0f));
    Mouse::dragTo (view, at (208.0f), at (258.0f));
    processor.editKit ([] (Kit& k) { k.patterns[1][0].slice = 1; }, false); // a step edit elsewhere
    Mouse::dragTo (view, at (208.0f), at (308.0f));
    Mouse::up (view, at (208.0f), at (308.0f));

    EXPECT_EQ (slices()[0].end, 18000);
    EXPECT_EQ (processor.kit()->patterns[1][0].slice, 1);
    EXPECT_EQ (edited, 1);
}

TEST_F (WaveViewTest, DoubleClickSplitsTheSliceUnderIt)
{
    useSlices (equalSlices (soundN, 4));
    Mouse::doubleClick (view, at (108.0f));

    ASSERT_EQ (slices().size(), 5u);
    EXPECT_EQ (slices()[0], (Slice { 1, 0, 6000 }));
    EXPECT_EQ (slices()[1], (Slice { 5, 6000, 12000 }));
    EXPECT_EQ (processor.undoDepth(), 1u);
    EXPECT_EQ (edited, 1);
    EXPECT_EQ (view.selectedId, 1); // its clicks selected the slice first
}

TEST_F (WaveViewTest, RefusedSplitsChangeNothingAndAddNoUndoStep)
{
    struct Case
    {
        const char* what;
        std::vector<Slice> slices;
        float x;
    };
    const Case cases[] = {
        { "sixteen slices", equalSlices (soundN, 16), 20.0f },
        { "too close to the start (7 px = 420 samples, shorter than 480)", equalSlices (soundN, 4), 15.0f },
        { "on an edge", equalSlices (soundN, 4), 210.0f },
        { "in a gap", slicesOver ({ { 0, 12000 }, { 24000, 36000 } }), 300.0f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = useSlices (c.slices);
        const auto depth = processor.undoDepth();
        view.mouseDoubleClick (Mouse::event (view, at (c.x), Mouse::left(), at (c.x), 2));
        EXPECT_EQ (processor.kit(), before);
        EXPECT_EQ (processor.undoDepth(), depth);
        EXPECT_EQ (edited, 0);
    }
}

TEST_F (WaveViewTest, AltClickRemovesASliceAndClearsItsSteps)
{
    Pattern a {};
    a[0] = hit (2, 0.5f);
    a[1] = hit (3);
    useSlices (equalSlices (soundN, 4), a);
    Mouse::click (view, at (300.0f), juce::ModifierKeys::altModifier);

    ASSERT_EQ (slices().size(), 3u);
    EXPECT_EQ (slices()[0], (Slice { 1, 0, 24000 })); // the earlier neighbour takes the span
    EXPECT_EQ (processor.kit()->patterns[0][0].slice, -1);
    EXPECT_EQ (processor.kit()->patterns[0][0].gate, 0.5f);
    EXPECT_EQ (processor.kit()->patterns[0][1].slice, 3);
    EXPECT_EQ (processor.undoDepth(), 1u);
    EXPECT_EQ (edited, 1);
    EXPECT_TRUE (selected.empty());
}

TEST_F (WaveViewTest, AltClickOnTheOnlySliceSelectsAndAuditionsIt)
{
    useSlices (slicesOver ({ { 0, soundN } }));
    Mouse::click (view, at (300.0f), juce::ModifierKeys::altModifier);

    EXPECT_EQ (slices().size(), 1u);
    EXPECT_EQ (view.selectedId, 1);
    EXPECT_EQ (processor.auditionRequest.load(), 1);
    EXPECT_EQ (processor.undoDepth(), 0u);
    EXPECT_EQ (edited, 0);
}

//==============================================================================
TEST (WaveMenu, ItemsFollowThePressAndTheSliceCount)
{
    const auto texts = [] (const juce::PopupMenu& m)
    {
        juce::StringArray out;
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
            out.add (it.getItem().isSeparator ? juce::String ("-") : it.getItem().text + (it.getItem().isEnabled ? "" : " (off)"));
        return out.joinIntoString ("|");
    };
    EXPECT_EQ (texts (waveMenu (2, 4)), "Play slice 3|Split here|Remove slice 3|-|Slice again (Auto / Grid settings)");
    EXPECT_EQ (texts (waveMenu (15, 16)), "Play slice 16|Split here (off)|Remove slice 16|-|Slice again (Auto / Grid settings)");
    EXPECT_EQ (texts (waveMenu (0, 1)), "Play slice 1|Split here|Remove slice 1 (off)|-|Slice again (Auto / Grid settings)");
    EXPECT_EQ (texts (waveMenu (-1, 4)), "Slice again (Auto / Grid settings)");
}

TEST_F (WaveViewTest, RightClickOpensTheMenuForTheSliceUnderIt)
{
    useSlices (equalSlices (soundN, 4));
    view.mouseDown (Mouse::event (view, at (500.0f), rightButton()));

    ASSERT_EQ (captured.shown, 1);
    EXPECT_EQ (captured.item (waveMenuRemove).text, "Remove slice 3");
    EXPECT_EQ (view.selectedId, -1); // the menu click selects nothing
    EXPECT_EQ (processor.auditionRequest.load(), -1);

    captured.choose (waveMenuPlay);
    EXPECT_EQ (processor.auditionRequest.load(), 3);
    EXPECT_EQ (view.selectedId, -1);
    EXPECT_EQ (edited, 0);

    captured.choose (0); // dismissed
    EXPECT_EQ (processor.undoDepth(), 0u);
}

TEST_F (WaveViewTest, MenuIsDrawnWithTheLookAndFeelOfTheWindow)
{
    // Shown with no parent component, a menu without a look and feel of its own takes the framework's default.
    theme::LookAndFeel lnf;
    juce::Component window;
    window.setLookAndFeel (&lnf);
    window.addChildComponent (view);
    useSlices (equalSlices (soundN, 4));
    view.mouseDown (Mouse::event (view, at (300.0f), rightButton()));

    ASSERT_EQ (captured.shown, 1);
    EXPECT_EQ (lookAndFeelOf (captured.menu), &lnf);

    captured.menu = {};
    window.removeChildComponent (&view);
    window.setLookAndFeel (nullptr);
}

TEST_F (WaveViewTest, MenuSplitAndRemoveAreUndoableEdits)
{
    useSlices (equalSlices (soundN, 4));
    view.mouseDown (Mouse::event (view, at (108.0f), rightButton()));
    captured.choose (waveMenuSplit);
    EXPECT_EQ (slices().size(), 5u);
    EXPECT_EQ (slices()[1].start, 6000);

    view.mouseDown (Mouse::event (view, at (700.0f), rightButton()));
    captured.choose (waveMenuRemove);
    EXPECT_EQ (slices().size(), 4u);
    EXPECT_EQ (indexOfId (slices(), 4), -1);
    EXPECT_EQ (processor.undoDepth(), 2u);
    EXPECT_EQ (edited, 2);
}

TEST_F (WaveViewTest, MenuRemoveOfASliceGoneMeanwhileDoesNothing)
{
    useSlices (equalSlices (soundN, 4));
    view.mouseDown (Mouse::event (view, at (700.0f), rightButton())); // slice id 4
    const auto replaced = useSlices (equalSlices (soundN, 3));        // re-sliced while the menu was open

    captured.choose (waveMenuRemove);
    EXPECT_EQ (processor.kit(), replaced);
    EXPECT_EQ (processor.undoDepth(), 0u);
    EXPECT_EQ (edited, 0);
}

TEST_F (WaveViewTest, MenuSplitAndRemoveDoNothingOnceTheSoundOrSlicesChangedUnderTheMenu)
{
    // Each change keeps a slice id 4 and the split position inside a slice, so only the check of what the
    // menu was opened on stops the edit.
    const std::pair<const char*, std::function<void()>> changes[] = {
        { "the host automates a grid of 8, numbered 1 .. 8 afresh",
          [this]
          {
              processor.setParam (pid::sliceMode, 1);
              processor.setParam (pid::grid, 1);
              processor.handleAsyncUpdate();
          } },
        { "a state restore brings another sound with equal slices",
          [this] { publishKit (processor, testSound (soundN), equalSlices (soundN, 4)); } },
    };
    for (const auto& [what, change] : changes)
        for (const auto& [item, x] : { std::pair { waveMenuRemove, 700.0f }, std::pair { waveMenuSplit, 158.0f } })
        {
            SCOPED_TRACE (juce::String (what) + (item == waveMenuRemove ? ", remove" : ", split"));
            processor.setParam (pid::sliceMode, 0);
            useSlices (equalSlices (soundN, 4));
            view.mouseDown (Mouse::event (view, at (x), rightButton()));
            change();
            const auto changed = processor.kit();
            ASSERT_GE (changed->slices.size(), 4u);
            const auto depth = processor.undoDepth();

            captured.choose (item);
            EXPECT_EQ (processor.kit(), changed);
            EXPECT_EQ (processor.undoDepth(), depth);
            EXPECT_EQ (edited, 0);
        }
}

TEST (KitEdit, ASliceEditMadeAgainOnAnotherSoundOrSliceListLeavesThatKitAsItIs)
{
    // The processor makes an edit again on a kit put in force while it was being made (a project that the
    // host restored on its thread). An edit that names slices by id or position, or installs a slice list
    // of its own, must then leave the new kit alone.
    Kit seen;
    seen.sample = testSound (soundN);
    seen.slices = equalSlices (soundN, 4);
    seen.patterns[0][0] = hit (4);

    Kit restored = seen;
    restored.sample = testSound (soundN);
    Kit resliced = seen;
    resliced.slices = equalSlices (soundN, 5);

    const auto removeFour = sliceEditOn (seen, [] (Kit& k)
                                         {
                                             removeSlice (k.slices, 4);
                                             for (auto& pattern : k.patterns)
                                                 dropMissing (pattern, k.slices);
                                         });
    const std::tuple<const char*, Kit, bool> cases[] = {
        { "the kit it was worked out on", seen, true },
        { "another sound with the same slices", restored, false },
        { "the same sound sliced again", resliced, false },
    };
    for (const auto& [what, kit, edits] : cases)
    {
        SCOPED_TRACE (what);
        auto k = kit;
        EXPECT_EQ (removeFour (k), edits);
        EXPECT_EQ (k.slices.size(), kit.slices.size() - (edits ? 1u : 0u));
        EXPECT_EQ (k.patterns[0][0].slice, edits ? -1 : 4);
    }
}

namespace
{
/** Makes a host restore a project on a thread of its own inside the processor's next edit, once: after
    the edit was made on its copy of the kit and before the copy is published, where a restore overtakes
    it. The processor dates that publication through its clock, which is where the restore comes in. */
struct RestoreInsideTheNextEdit
{
    explicit RestoreInsideTheNextEdit (Processor& p) : processor (p)
    {
        Processor other;
        other.loadBuiltin (3);
        other.getStateInformation (state);
        processor.clock = [this]
        {
            if (armed.exchange (false))
            {
                std::thread host ([this] { processor.setStateInformation (state.getData(), (int) state.getSize()); });
                host.join();
                restored = processor.kit();
            }
            return juce::Time::getMillisecondCounterHiRes();
        };
    }

    ~RestoreInsideTheNextEdit()
    {
        processor.clock = [] { return juce::Time::getMillisecondCounterHiRes(); };
    }

    Processor& processor;
    juce::MemoryBlock state;
    std::atomic<bool> armed { false };
    std::shared_ptr<const Kit> restored;
};
} // namespace

TEST_F (WaveViewTest, ASliceEditThatARestoreOvertakesLeavesTheRestoredKitAndNoUndoStep)
{
    StepGrid grid { processor };
    grid.setSize (640, 126);
    struct Case
    {
        const char* what;
        std::function<void (RestoreInsideTheNextEdit&)> edit;
    };
    const Case cases[] = {
        { "a split", [] (auto& restore) { restore.armed = true; splitSliceInKit (restore.processor, 6000, 48000.0); } },
        { "a removal", [] (auto& restore) { restore.armed = true; removeSliceFromKit (restore.processor, 2); } },
        { "an edge drag", [this] (auto& restore)
          {
              Mouse::down (view, at (208.0f));
              restore.armed = true;
              Mouse::dragTo (view, at (208.0f), at (258.0f));
              Mouse::up (view, at (208.0f), at (258.0f));
          } },
        { "painting a step", [&grid] (auto& restore)
          {
              grid.brushId = 2;
              restore.armed = true;
              Mouse::click (grid, grid.pad (5).getCentre());
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        useSlices (equalSlices (soundN, 4));
        RestoreInsideTheNextEdit restore (processor);
        c.edit (restore);
        ASSERT_NE (restore.restored, nullptr);
        EXPECT_EQ (processor.kit().get(), restore.restored.get());
        EXPECT_EQ (processor.undoDepth(), 0u);
    }
}

TEST_F (WaveViewTest, MenuSplitThatTheCoreRefusesAddsNoUndoStep)
{
    const auto before = useSlices (equalSlices (soundN, 16));
    view.mouseDown (Mouse::event (view, at (20.0f), rightButton()));
    EXPECT_FALSE (captured.item (waveMenuSplit).enabled);

    captured.choose (waveMenuSplit); // chosen anyway, as a stale menu could be
    EXPECT_EQ (processor.kit(), before);
    EXPECT_EQ (processor.undoDepth(), 0u);
    EXPECT_EQ (edited, 0);
}

TEST_F (WaveViewTest, MenuSliceAgainReslicesAsOneUndoStep)
{
    useSlices (slicesOver ({ { 0, soundN } }));
    view.mouseDown (Mouse::event (view, at (100.0f), rightButton()));
    captured.choose (waveMenuSliceAgain);

    EXPECT_EQ (processor.undoDepth(), 1u);
    EXPECT_EQ (processor.kit()->slices, processor.sliceSample (*sound));
    EXPECT_EQ (edited, 1);
}

TEST_F (WaveViewTest, MenuChoiceAfterTheViewIsGoneIsIgnored)
{
    useSlices (equalSlices (soundN, 4));
    auto doomed = std::make_unique<WaveView> (processor);
    doomed->setSize (viewW, viewH);
    doomed->menuPresenter = captured.presenter();
    doomed->mouseDown (Mouse::event (*doomed, at (300.0f), rightButton()));
    doomed.reset();

    captured.choose (waveMenuPlay);
    captured.choose (waveMenuRemove);
    EXPECT_EQ (processor.auditionRequest.load(), -1);
    EXPECT_EQ (slices().size(), 4u);
}

//==============================================================================
TEST_F (WaveViewTest, ImageIsRedrawnForANewSoundSlicesOrSizeButNotForAStepEdit)
{
    useSlices (equalSlices (soundN, 4));
    const auto paint = [this]
    {
        view.cacheKey = {}; // what the editor does at every kit change
        juce::Image canvas (juce::Image::ARGB, viewW, viewH, true);
        juce::Graphics g (canvas);
        view.paint (g);
        return view.image();
    };

    const auto first = paint();
    EXPECT_EQ (first.getWidth(), 800);
    EXPECT_EQ (first.getHeight(), 100);
    EXPECT_EQ (paint().getPixelData(), first.getPixelData());

    processor.editKit ([] (Kit& k) { k.patterns[0][3] = hit (2); }, true); // a step-knob drag publishes kits like this
    EXPECT_EQ (paint().getPixelData(), first.getPixelData());

    useSlices (equalSlices (soundN, 5));
    const auto resliced = paint();
    EXPECT_NE (resliced.getPixelData(), first.getPixelData());

    publishKit (processor, testSound (soundN), equalSlices (soundN, 5)); // equal slices, another sound
    const auto reloaded = paint();
    EXPECT_NE (reloaded.getPixelData(), resliced.getPixelData());

    view.setSize (viewW - 100, viewH);
    EXPECT_EQ (paint().getWidth(), 700);
}

TEST (WaveImage, ColumnsTakeTheirSlicesColourAndGapsAreFaint)
{
    const auto sound = testSound (soundN);
    const auto slices = slicesOver ({ { 0, 12000 }, { 24000, 36000 } });
    const auto image = drawWaveImage (sound.get(), slices, 800.0f, 100.0f);
    savePng (image, "wave-image-gap");

    // mid = 50, the sine peaks at 0.5: columns reach 46 pixels up and down; probe just above the middle line
    EXPECT_TRUE (pixelNear (image, 100, 45, theme::colour::slice (0).withAlpha (0.9f), 4));
    EXPECT_TRUE (pixelNear (image, 300, 45, theme::colour::textFaint.withAlpha (0.45f), 4));
    EXPECT_TRUE (pixelNear (image, 500, 45, theme::colour::slice (1).withAlpha (0.9f), 4));
    EXPECT_EQ (image.getPixelAt (100, 2).getAlpha(), 0); // above the loudest sample
}

TEST (WaveImage, SilenceIsAFlatLineAndNoSoundIsEmpty)
{
    const auto silent = testSound (soundN, 48000.0, true);
    const auto image = drawWaveImage (silent.get(), equalSlices (soundN, 2), 800.0f, 100.0f);
    EXPECT_GT (image.getPixelAt (100, 50).getAlpha(), 200);
    EXPECT_EQ (image.getPixelAt (100, 48).getAlpha(), 0);
    EXPECT_EQ (image.getPixelAt (100, 52).getAlpha(), 0);

    const auto empty = drawWaveImage (nullptr, {}, 0.0f, -5.0f);
    EXPECT_EQ (empty.getWidth(), 1);
    EXPECT_EQ (empty.getHeight(), 1);
    EXPECT_EQ (empty.getPixelAt (0, 0).getAlpha(), 0);
}

//==============================================================================
TEST_F (WaveViewTest, TriggerFlashesTheSlicesBandThenFades)
{
    useSlices (equalSlices (soundN, 4));
    view.rebuild();

    processor.lastTriggeredSlice = 4;
    processor.triggerCounter = 1;
    view.tick();
    EXPECT_FLOAT_EQ (view.flashLevel (3), 0.86f);
    view.tick();
    EXPECT_FLOAT_EQ (view.flashLevel (3), 0.86f * 0.86f);

    processor.lastTriggeredSlice = 99; // not in the kit: the old flash only fades
    processor.triggerCounter = 5;
    view.tick();
    EXPECT_FLOAT_EQ (view.flashLevel (3), 0.86f * 0.86f * 0.86f);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (view.flashLevel (i), 0.0f);
}

TEST_F (WaveViewTest, SnapshotsOfSixteenSlicesASelectionPlayheadsAndADrop)
{
    view.setSize (850, 208); // its size in the window
    useSlices (equalSlices (soundN, 16));
    view.selectedId = 3;
    processor.voiceSlice[0] = 3;
    processor.voicePos[0] = 10000.0f;
    processor.voiceLevel[0] = 0.8f;
    processor.voiceSlice[1] = 5;
    processor.voicePos[1] = 30000.0f;
    processor.voiceLevel[1] = 0.01f; // too quiet for a playhead
    processor.lastTriggeredSlice = 3;
    processor.triggerCounter = 1;
    view.tick();

    const auto image = snapshot (view, "waveview-16-slices");
    const float area = 834.0f;
    const auto xOf = [&] (int s) { return 8.0f + (float) s * area / (float) soundN; };

    // The selected slice's tag (slice 3, position 2) is its colour at full strength; another tag at 0.8 over the panel.
    const int tag3 = (int) xOf (6000) + 3;
    EXPECT_TRUE (pixelNear (image, tag3, 7, theme::colour::slice (2), 8)); // under the faint glass sheen
    const int tag5 = (int) xOf (12000) + 3;
    const auto panel = image.getPixelAt (tag5 - 4, 7);
    EXPECT_TRUE (pixelNear (image, tag5, 7, over (theme::colour::slice (4).withAlpha (0.8f), panel), 4));

    // The playhead line of the loud voice, drawn in voiceHot; none at the quiet one.
    const int px = (int) xOf (10000);
    EXPECT_GT (countNear (image, { px - 1, 30, 3, 1 }, theme::colour::voiceHot, 30), 0);
    const int quiet = (int) xOf (30000);
    EXPECT_EQ (countNear (image, { quiet - 1, 30, 3, 1 }, theme::colour::voiceHot, 30), 0);

    view.dropHover = true;
    const auto dropped = snapshot (view, "waveview-drop-hover");
    EXPECT_GT (countNear (dropped, { 4, 60, 2, 80 }, theme::colour::voice, 40), 0); // the overlay's outline
    EXPECT_GT (countNear (dropped, { 300, 90, 250, 30 }, theme::colour::voice, 40), 20); // its text
}

TEST_F (WaveViewTest, AKitWithoutSlicesShowsAFaintWaveAndOnlyTheSliceAgainItem)
{
    useSlices ({});
    const auto image = snapshot (view, "waveview-no-slices");
    EXPECT_EQ (countNear (view.image(), view.image().getBounds(), theme::colour::slice (0).withAlpha (0.9f), 4), 0);
    EXPECT_GT (countNear (view.image(), view.image().getBounds(), theme::colour::textFaint.withAlpha (0.45f), 4), 1000);
    EXPECT_TRUE (waveInfoText (*sound, 0).endsWith ("0 SLICES"));

    Mouse::click (view, at (300.0f));
    EXPECT_TRUE (selected.empty());
    view.mouseDown (Mouse::event (view, at (300.0f), rightButton()));
    EXPECT_EQ (captured.texts(), juce::StringArray ("Slice again (Auto / Grid settings)"));
    juce::ignoreUnused (image);
}

TEST (WaveInfo, NamesTheSoundItsLengthAndSliceCount)
{
    EXPECT_EQ (waveInfoText (*testSound (72000, 48000.0, false, "Soul ahs"), 12), "SOUL AHS   1.5 S   12 SLICES");
}
} // namespace obt::test

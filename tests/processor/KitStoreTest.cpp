// The kit store: undo depth, drags as one step, retired kits and the kit-changed callback.

#include "ProcessorFixture.h"

#include <thread>

using namespace obt;
using namespace obt::test;

namespace
{
// Raises the pitch of the first step of the first pattern by one and wraps at 12 (11 becomes 0),
// so every call yields a kit that differs from the one before.
void touch (Kit& k) { k.patterns[0][0].pitch = (k.patterns[0][0].pitch + 1) % 12; }
} // namespace

TEST (UndoStack, KeepsTheNewest64KitsOfAHundredEdits)
{
    Processor p;
    // seen[k] holds the kit after k edits, so seen ends with 101 entries: the starting kit plus
    // one per edit.
    std::vector<std::shared_ptr<const Kit>> seen { p.kit() };
    for (int i = 0; i < 100; ++i)
    {
        p.editKit (touch, true);
        seen.push_back (p.kit());
    }
    EXPECT_EQ (p.undoDepth(), 64u);

    for (int i = 0; i < 64; ++i)
    {
        ASSERT_TRUE (p.undo());
        // With 101 entries, undo i + 1 must return seen[99 - i]: the first undo gives the kit
        // after 99 edits, and the 64th gives the kit after 36.
        EXPECT_EQ (p.kit(), seen[seen.size() - 2 - (size_t) i]) << "undo " << i + 1;
    }
    EXPECT_FALSE (p.undo());
    // The 65th undo fails and leaves the kit where the 64th put it, because the entries for edits
    // 0 to 35 were dropped.
    EXPECT_EQ (p.kit(), seen[36]);
    EXPECT_FALSE (p.canUndo());
}

TEST (UndoStack, DropsTheOldestEntriesWhileTheirSoundsExceedTheBudget)
{
    EXPECT_EQ (Processor().undoSoundBudget, std::size_t { 512 } << 20);

    // Sounds of equal size, and room for two and a half of them. The sound in force does not count, and
    // entries that share a sound count it once.
    std::vector<std::shared_ptr<const SampleData>> sounds;
    for (int i = 0; i < 4; ++i)
    {
        juce::AudioBuffer<float> audio (2, 4800);
        for (int n = 0; n < 4800; ++n)
        {
            audio.setSample (0, n, bursts (n + 100 * i));
            audio.setSample (1, n, -bursts (n));
        }
        sounds.push_back (Processor::makeSample (std::move (audio), 48000.0, "s" + juce::String (i), -1));
    }
    const auto load = [] (const std::shared_ptr<const SampleData>& s) { return [s] (Kit& k) { k.sample = s; }; };

    Processor p;
    p.undoSoundBudget = soundBytes (*sounds[0]) * 5 / 2;
    // Passing false publishes the kit without an undo entry, so the stack starts empty with
    // sounds[0] in force.
    p.editKit (load (sounds[0]), false);
    p.editKit (load (sounds[1]), true);
    p.editKit (load (sounds[2]), true);
    for (int i = 0; i < 20; ++i)
        p.editKit (touch, true);
    // The 22 entries hold sounds[0] (before the second load), sounds[1] (before the third) and 21
    // copies of sounds[2]. Only sounds[0] and sounds[1] count, because sounds[2] is in force, and
    // two sounds fit within 2.5.
    EXPECT_EQ (p.undoDepth(), 22u) << "two sounds beside the one in force: all kept";

    p.editKit (load (sounds[3]), true);
    // With sounds[3] in force, the entries now name sounds 0, 1 and 2. Three exceeds 2.5, so the
    // oldest entry, with sounds[0], goes; the new entry for sounds[2] takes its place and the
    // depth stays at 22.
    EXPECT_EQ (p.undoDepth(), 22u) << "the third sound behind the one in force pushes out the oldest entry";

    std::vector<const SampleData*> reached;
    while (p.undo())
        reached.push_back (p.kit()->sample.get());
    ASSERT_EQ (reached.size(), 22u);
    EXPECT_EQ (reached.front(), sounds[2].get());
    EXPECT_EQ (reached.back(), sounds[1].get()) << "the entry with the first sound is gone";
}

TEST (UndoStack, TakesADragAsOneStep)
{
    Processor p;
    const auto before = p.kit();
    // pushUndo records one entry before the drag, and the edits passed false add none, so a single
    // undo returns to the kit from before the drag.
    p.pushUndo();
    for (int i = 0; i < 5; ++i)
        p.editKit (touch, false);
    EXPECT_EQ (p.undoDepth(), 1u);
    ASSERT_TRUE (p.undo());
    EXPECT_EQ (p.kit(), before);
}

TEST (UndoStack, CountsAnEditThatChangesNothing)
{
    Processor p;
    const auto retiredBefore = p.retiredCount();
    p.editKit ([] (Kit&) {}, true);
    EXPECT_EQ (p.undoDepth(), 1u);
    // Even an edit that changes nothing publishes a new kit and retires the old one.
    EXPECT_EQ (p.retiredCount(), retiredBefore + 1);
}

TEST (RetiredKits, AreKeptMoreThan2000MsThenFreedByTheTimer)
{
    Processor p;
    double now = 10000.0;
    // The injected clock sets the time at which each kit is retired, so the test controls its age
    // exactly.
    p.clock = [&] { return now; };

    std::weak_ptr<const Kit> old = p.kit();
    p.editKit (touch, false);
    EXPECT_FALSE (old.expired());

    now += 2000.0;   // exactly 2000 ms: still kept
    p.timerCallback();
    EXPECT_FALSE (old.expired());

    now += 0.5;
    p.timerCallback();
    EXPECT_TRUE (old.expired());   // freed here, on the message thread
    EXPECT_EQ (p.retiredCount(), 0u);
}

TEST (RetiredKits, StayWhileTheAudioThreadStillUsesThem)
{
    Processor p;
    double now = 0.0;
    p.clock = [&] { return now; };

    // After this block the audio thread holds a reference to the current kit.
    runBlock (p, 64);   // the audio thread takes the current kit
    std::weak_ptr<const Kit> inUse = p.kit();
    p.editKit (touch, false);

    // The kit is far past 2000 ms, yet it stays because the audio thread still uses it.
    now = 1.0e6;
    p.timerCallback();
    EXPECT_FALSE (inUse.expired());

    runBlock (p, 64);   // the audio thread moves on
    p.timerCallback();
    EXPECT_TRUE (inUse.expired());
}

TEST (KitChanged, IsCalledOncePerPublicationOnTheMessageThread)
{
    Processor p;
    int calls = 0;
    p.editKit (touch, true);   // no callback set: nothing to call
    p.onKitChanged = [&] { ++calls; };

    p.editKit (touch, true);
    EXPECT_EQ (calls, 1);
    p.undo();
    EXPECT_EQ (calls, 2);
    // The edit function runs before the callback, so inside it the count still reads 2.
    p.editKit ([&] (Kit&) { EXPECT_EQ (calls, 2); }, false);
    EXPECT_EQ (calls, 3);
}

TEST (KitChanged, IsDeferredToTheAsynchronousUpdateOffTheMessageThread)
{
    Processor p;
    int calls = 0;
    p.onKitChanged = [&] { ++calls; };

    std::thread other ([&] { p.editKit (touch, true); });
    other.join();
    // An edit on another thread runs no callback at once; it waits for handleAsyncUpdate on the
    // message thread.
    EXPECT_EQ (calls, 0);

    p.handleAsyncUpdate();
    EXPECT_EQ (calls, 1);
    // The pending request was used up by the first update, so a second update calls nothing.
    p.handleAsyncUpdate();
    EXPECT_EQ (calls, 1);
}

// What hosts do on threads of their own while the window edits on the message thread: deleting the
// processor while one of its callbacks runs or is about to, and restoring a project while an edit is being
// made. Run under scripts/sanitize.sh too, where a callback that outlives its processor or a restore that
// races an edit is reported even when it happens not to crash.

#include "ProcessorFixture.h"

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

using namespace obt;
using namespace obt::test;

namespace
{
void touch (Kit& k) { k.patterns[0][0].pitch = (k.patterns[0][0].pitch + 1) % 12; }

juce::MemoryBlock saved (Processor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

/** Lets a moment pass on this thread without giving the processor away: a yield instead would hand it to
    whatever else the machine runs, for a whole time slice each, and a busy machine would then spend
    seconds where a quiet one spends microseconds. */
void spin (int turns)
{
    std::atomic<int> n { 0 };
    while (n.fetch_add (1, std::memory_order_relaxed) < turns)
    {
    }
}

/** The state of a processor that plays built-in voice `voice`, with a pattern of its own in slot A. */
juce::MemoryBlock stateWithVoice (int voice)
{
    Processor other;
    other.loadBuiltin (voice);
    other.generateSlot (0, 77u + (unsigned) voice);
    return saved (other);
}

/** A host that deletes the processor on a thread of its own while the message thread is inside one of
    the processor's callbacks. The callback calls duringCallback(), which starts the deletion and keeps
    the callback going for a while: however long a callback takes, the deletion must not get past it, and
    this while gives a deletion that does not wait every chance to finish inside it. With `nestedLoop` the
    callback spends that while running the message loop itself, as a modal dialog or a host pumping its
    own loop does. */
struct DeletionDuringCallback
{
    explicit DeletionDuringCallback (std::unique_ptr<Processor>& processor, bool nestedLoop = false)
        : owned (processor), pumpsItsOwnLoop (nestedLoop)
    {
    }
    ~DeletionDuringCallback()
    {
        if (host.joinable())
            host.join();
    }

    void duringCallback()
    {
        if (host.joinable())
            return;   // the processor's own later calls
        std::atomic<bool> deleting { false };
        host = std::thread ([this, &deleting]
                            {
                                deleting = true;
                                owned.reset();
                                deleted = true;
                            });
        while (! deleting)
            std::this_thread::yield();
        const auto until = juce::Time::getMillisecondCounterHiRes() + 300.0;
        while (juce::Time::getMillisecondCounterHiRes() < until && ! deleted)
        {
            if (pumpsItsOwnLoop)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
            else
                std::this_thread::yield();
        }
        deletedInsideCallback = deleted.load();
    }

    std::unique_ptr<Processor>& owned;
    const bool pumpsItsOwnLoop;
    std::thread host;
    std::atomic<bool> deleted { false };
    bool deletedInsideCallback = false;
};
} // namespace

//==============================================================================
TEST (HostThreads, DeletingOnAHostThreadWaitsForTheKitCallbackThatRuns)
{
    auto owned = std::make_unique<Processor>();
    Processor* const p = owned.get();
    DeletionDuringCallback host (owned);
    p->onKitChanged = [&]
    {
        host.duringCallback();
        EXPECT_NE (p->kit(), nullptr);   // the processor is still whole
    };

    p->editKit (touch, true);
    pumpUntil ([&] { return host.deleted.load(); });
    EXPECT_FALSE (host.deletedInsideCallback);
}

TEST (HostThreads, DeletingOnAHostThreadWaitsForACallbackThatRunsTheMessageLoopItself)
{
    // The message thread must be held between the processor's callbacks, never inside one: held inside, it
    // would never finish the callback, which then runs on in a deleted processor, or it would keep a lock
    // that the deletion waits for. Two such callbacks: the kit callback, and a host's parameter listener
    // inside the update that writes a slot key's choice into the parameter (the parameter's listener lock
    // is held around it, and the deletion takes that lock to stop listening).
    struct NestedLoopListener final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { onChange(); }
        void parameterGestureChanged (int, bool) override {}
        std::function<void()> onChange;
    };

    for (const bool inParameterListener : { true, false })
    {
        SCOPED_TRACE (inParameterListener ? "a parameter listener in the update" : "the kit callback");
        auto owned = std::make_unique<Processor>();
        Processor* const p = owned.get();
        DeletionDuringCallback host (owned, true);
        bool whole = false;
        const auto duringCallback = [&]
        {
            host.duringCallback();
            whole = p->kit() != nullptr;
        };

        NestedLoopListener listener;
        if (inParameterListener)
        {
            listener.onChange = duringCallback;
            p->apvts.getParameter (pid::slot)->addListener (&listener);
            runBlock (*p, 512, noteOn (36 + 4));   // a slot key asks for E through the update
        }
        else
        {
            p->onKitChanged = duringCallback;
            p->editKit (touch, true);
        }

        pumpUntil ([&] { return host.deleted.load(); });
        EXPECT_FALSE (host.deletedInsideCallback);
        EXPECT_TRUE (whole);
    }
}

TEST (HostThreads, DeletingOnAHostThreadWaitsForTheParameterStateFlushThatRuns)
{
    // The parameter state writes moved values into its tree on the message thread and calls the tree's
    // listeners from there. A slow listener keeps the message thread inside the flush while the host
    // deletes the processor, whose state must outlive the flush.
    struct SlowListener final : juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { onChange(); }
        std::function<void()> onChange;
    };

    auto owned = std::make_unique<Processor>();
    DeletionDuringCallback host (owned);
    SlowListener listener;
    listener.onChange = [&] { host.duringCallback(); };
    owned->apvts.state.addListener (&listener);
    owned->apvts.getParameter (pid::volume)->setValueNotifyingHost (0.3f);   // not a slicing parameter: only the flush follows

    pumpUntil ([&] { return host.deleted.load(); });
    EXPECT_FALSE (host.deletedInsideCallback);
}

namespace
{
/** A kit callback stops the message loop, as a quitting host does, and the host deletes the processor on
    its thread while the callback still runs. True when the deletion waited for the callback. */
bool deletionAfterTheLoopStoppedWaitsForTheCallback()
{
    auto owned = std::make_unique<Processor>();
    Processor* const p = owned.get();
    DeletionDuringCallback host (owned);
    p->onKitChanged = [&]
    {
        juce::MessageManager::getInstance()->stopDispatchLoop();
        host.duringCallback();
        (void) p->kit();   // the processor is still whole
    };

    p->editKit (touch, true);
    host.host.join();
    return host.deleted && ! host.deletedInsideCallback;
}
} // namespace

TEST (HostThreadsDeathTest, DeletingOnAHostThreadAfterTheHostStoppedItsMessageLoopWaitsForTheRunningCallback)
{
    // A stopped message loop cannot be started again in the same process: the case runs in a child of its own.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (std::_Exit (deletionAfterTheLoopStoppedWaitsForTheCallback() ? 0 : 1), ::testing::ExitedWithCode (0), "");
}

TEST (HostThreads, DeletingOnAHostThreadWhileTheMessageThreadWaitsForItReturns)
{
    // A host whose message thread waits for the thread that deletes (or that runs no message loop at all)
    // must not hang, and nothing of the processor may run afterwards.
    auto p = std::make_unique<Processor>();
    p->apvts.getParameter (pid::sensitivity)->setValueNotifyingHost (0.9f);   // an update is pending
    std::thread host ([&] { p.reset(); });
    host.join();
    EXPECT_EQ (p, nullptr);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);   // the cancelled update and the stopped timer stay silent
}

TEST (HostThreads, ManyProcessorsCreatedMovedAndDeletedOnAHostThreadWhileTheMessageThreadPumps)
{
    // Each cycle leaves a re-slice and a flush of the parameter state pending (the host moves a slicing
    // parameter and another one) and deletes the processor right away, while the message thread is free
    // to start either at any moment.
    constexpr int cycles = 150;
    std::atomic<int> done { 0 };
    std::thread host ([&]
                      {
                          juce::Random rng (22);
                          for (int i = 0; i < cycles; ++i)
                          {
                              auto p = std::make_unique<Processor>();
                              p->apvts.getParameter (i % 2 == 0 ? pid::sensitivity : pid::grid)->setValueNotifyingHost (rng.nextFloat());
                              p->apvts.getParameter (pid::volume)->setValueNotifyingHost (rng.nextFloat());   // the state's flush has work
                              if (i % 3 == 0)
                                  p->apvts.getParameter (pid::sliceMode)->setValueNotifyingHost (1.0f);
                              spin (rng.nextInt (200000));
                              p.reset();
                              ++done;
                          }
                      });
    pumpUntil ([&] { return done.load() == cycles; });
    host.join();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

//==============================================================================
TEST (HostThreads, ARestoreThatLandsDuringAnEditIsKeptWithTheEditMadeOnIt)
{
    const auto state = stateWithVoice (3);
    Processor restoredAlone;
    restoredAlone.setStateInformation (state.getData(), (int) state.getSize());

    Processor p;
    p.editKit (touch, true);
    p.editKit (touch, true);
    int calls = 0;
    p.editKit ([&] (Kit& k)
               {
                   if (++calls == 1)
                   {
                       std::thread host ([&] { p.setStateInformation (state.getData(), (int) state.getSize()); });
                       host.join();
                   }
                   touch (k);
               },
               true);

    const auto k = p.kit();
    const auto expected = restoredAlone.kit();
    EXPECT_EQ (calls, 2);
    EXPECT_EQ (k->sample, expected->sample);
    EXPECT_EQ (k->slices, expected->slices);
    EXPECT_EQ (k->patterns[0][0].pitch, (expected->patterns[0][0].pitch + 1) % 12);
    EXPECT_EQ (k->patterns[1], expected->patterns[1]);

    // The history starts from the restore: one undo gives the restored kit, and there is nothing before it.
    EXPECT_EQ (p.undoDepth(), 1u);
    ASSERT_TRUE (p.undo());
    EXPECT_EQ (p.kit()->patterns, expected->patterns);
    EXPECT_FALSE (p.undo());

    const auto again = saved (p);
    Processor reopened;
    reopened.setStateInformation (again.getData(), (int) again.getSize());
    EXPECT_EQ (reopened.kit()->sample, expected->sample);
    EXPECT_EQ (reopened.kit()->slices, expected->slices);
}

TEST (HostThreads, NoRestoreIsLostToTheEditsTheWindowMakesMeanwhile)
{
    // A host restores two projects by turns on its thread while the message thread edits, generates,
    // slices again and undoes without a pause. The edits keep the sound, so once a restore has returned its sound is
    // the one in force, until the next restore; and every slice lies inside the sound in force.
    const juce::MemoryBlock states[] = { stateWithVoice (1), stateWithVoice (2) };
    const juce::String names[] = { builtinSample (1)->name, builtinSample (2)->name };

    Processor p;
    constexpr int restores = 600;
    std::atomic<bool> finished { false };
    int lost = 0, outside = 0;
    std::thread host ([&]
                      {
                          for (int i = 0; i < restores; ++i)
                          {
                              const auto& s = states[i % 2];
                              p.setStateInformation (s.getData(), (int) s.getSize());
                              // the edits that land now must keep this sound
                              spin (20000);
                              if (p.kit()->sample->name != names[i % 2])
                                  ++lost;
                          }
                          finished = true;
                      });

    unsigned int seed = 1;
    while (! finished)
    {
        switch (seed % 5)
        {
            case 0: p.editKit (touch, true); break;
            case 1: p.generateSlot ((int) (seed % 8), seed); break;
            case 2: p.reslice(); break;
            case 3: p.undo(); break;
            default: p.fillFrom (0, seed); break;
        }
        ++seed;
        const auto k = p.kit();
        for (const auto& s : k->slices)
            if (s.end > k->sample->audio.getNumSamples())
                ++outside;
    }
    host.join();

    EXPECT_EQ (lost, 0) << lost << " of " << restores << " restores lost to " << seed - 1 << " edits";
    EXPECT_EQ (outside, 0);
    EXPECT_EQ (p.kit()->sample->name, names[(restores - 1) % 2]);
    p.handleAsyncUpdate();
}

// Which slot plays: the slot keys and the "Variation" parameter, in the order the audio thread meets them.
// A key's choice reaches the parameter only through the message thread, which a host rendering faster than
// real time may not run for a long while, or at all; what plays must not depend on when it does.

#include "ProcessorFixture.h"

#include <thread>
#include <vector>

using namespace obt;
using namespace obt::test;

namespace
{
constexpr int slotKeyA = 36;
constexpr int samplesPerPattern = 96000;   // 16 steps of a sixteenth at 120 BPM and 48 kHz
constexpr int boundary = 3072;             // a block boundary at every block size used here

/** When the message thread runs the processor's asynchronous update. */
enum class MessageThread
{
    stopped,        // never, as in a host rendering with its message loop held
    afterEachBlock, // as soon as it could
    nowAndThen      // at irregular blocks
};

struct Event
{
    int at;            // absolute sample
    int key;           // a slot key's note, or -1
    bool down = true;
    int movedTo = -1;  // the host sets the parameter to this slot before the block that starts here
};

struct Render
{
    std::vector<float> left, right;
    std::vector<std::pair<int, int>> slots;   // (last sample of a block, the slot the engine played there)
    float parameterAtEnd = -1.0f;
    int gestures = 0;
};

Render render (bool hostClock, int blockSize, MessageThread messageThread, const std::vector<Event>& events,
               int total)
{
    Processor p;
    TestPlayHead head;
    p.setPlayHead (&head);
    GestureCounter host;
    p.addListener (&host);
    p.prepareToPlay (48000.0, blockSize);
    p.playRequested = ! hostClock;

    Render r;
    auto* slot = p.apvts.getParameter (pid::slot);
    juce::Random irregular (5);
    for (int o = 0; o < total; o += blockSize)
    {
        const int n = juce::jmin (blockSize, total - o);
        head.set (hostClock, 120.0, o / 24000.0);
        juce::MidiBuffer midi;
        for (const auto& e : events)
        {
            if (e.movedTo >= 0 && e.at == o)
                slot->setValueNotifyingHost (slot->convertTo0to1 ((float) e.movedTo));
            if (e.key >= 0 && e.at >= o && e.at < o + n)
                midi.addEvent (e.down ? juce::MidiMessage::noteOn (1, e.key, (juce::uint8) 100)
                                      : juce::MidiMessage::noteOff (1, e.key),
                               e.at - o);
        }
        juce::AudioBuffer<float> out (2, n);
        p.processBlock (out, midi);
        r.left.insert (r.left.end(), out.getReadPointer (0), out.getReadPointer (0) + n);
        r.right.insert (r.right.end(), out.getReadPointer (1), out.getReadPointer (1) + n);
        r.slots.emplace_back (o + n - 1, p.playingSlot.load());

        if (messageThread == MessageThread::afterEachBlock
            || (messageThread == MessageThread::nowAndThen && irregular.nextInt (7) == 0))
            p.handleAsyncUpdate();
    }
    r.parameterAtEnd = rawParam (p, pid::slot);
    r.gestures = host.begins;
    p.removeListener (&host);
    p.setPlayHead (nullptr);
    return r;
}

/** Lets a host thread set the "Variation" parameter inside the first gesture on it that the processor
    begins, which is where the message thread writes a key's choice back. The thread's value is stored
    there; telling the parameter's listeners of it waits for the lock that the gesture holds, so it ends
    once the processor's write has gone on. */
struct HostInsideTheWriteBack final : juce::AudioProcessorListener
{
    HostInsideTheWriteBack (Processor& p, int hostSlot, std::function<void()> setting)
        : processor (p), slot (*p.apvts.getParameter (pid::slot)), target (slot.convertTo0to1 ((float) hostSlot)),
          hostSetting (std::move (setting))
    {
        processor.addListener (this);
    }

    ~HostInsideTheWriteBack() override
    {
        processor.removeListener (this);
        finish();
    }

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        if (index != slot.getParameterIndex() || host.joinable())
            return;
        host = std::thread (hostSetting);
        started = true;
        while (slot.getValue() != target)
            std::this_thread::yield();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void finish()
    {
        if (host.joinable())
            host.join();
    }

    Processor& processor;
    juce::RangedAudioParameter& slot;
    const float target;
    std::function<void()> hostSetting;
    std::thread host;
    bool started = false;
};

/** A project saved with the "Variation" parameter at `slot` and the tempo at 120 BPM. */
juce::MemoryBlock projectAt (int slot)
{
    Processor source;
    source.setParam (pid::slot, (float) slot);
    source.setParam (pid::bpm, 120.0f);
    juce::MemoryBlock state;
    source.getStateInformation (state);
    return state;
}

/** The slot a project saved by `p` opens with. */
float savedSlot (Processor& p)
{
    juce::MemoryBlock state;
    p.getStateInformation (state);
    Processor reopened;
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    return rawParam (reopened, pid::slot);
}

/** The slot the engine reported for the block that ends at `sample`. */
int slotAt (const Render& r, int sample)
{
    for (const auto& [end, s] : r.slots)
        if (end >= sample)
            return s;
    return -1;
}
} // namespace

TEST (SlotChoice, FollowsTheKeysAndTheParameterInTheOrderTheAudioThreadSawThem)
{
    // D is pressed and held; a pattern start later the host moves the parameter to G, which comes with the
    // next pattern start; then F is pressed over D, and its slot comes with the pattern start after that.
    // On the internal clock a key acts from its block's start, so there the keys sit on block boundaries.
    const int d = slotKeyA + 3, f = slotKeyA + 5;
    const int moveAt = 40 * boundary;   // inside the second pattern
    const int fAt = 70 * boundary;      // inside the third
    const int total = 110 * boundary;   // into the fourth

    struct Case { const char* name; bool hostClock; int dAt; };
    const Case cases[] = { { "host clock", true, 1000 }, { "internal clock", false, boundary } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const std::vector<Event> events { { c.dAt, d }, { moveAt, -1, true, 6 }, { fAt, f } };

        const auto stopped = render (c.hostClock, 512, MessageThread::stopped, events, total);
        EXPECT_EQ (slotAt (stopped, c.dAt), 3) << "the first key switches at once";
        EXPECT_EQ (slotAt (stopped, samplesPerPattern + 10), 3) << "and stays through the next pattern start";
        EXPECT_EQ (slotAt (stopped, 2 * samplesPerPattern - 600), 3);
        EXPECT_EQ (slotAt (stopped, 2 * samplesPerPattern + 600), 6) << "the host's move, at the pattern start after it";
        EXPECT_EQ (slotAt (stopped, 3 * samplesPerPattern - 600), 6) << "the second key waits for a pattern start";
        EXPECT_EQ (slotAt (stopped, 3 * samplesPerPattern + 600), 5);
        EXPECT_EQ (slotAt (stopped, total - 1), 5);
        EXPECT_EQ (stopped.parameterAtEnd, 6.0f) << "nothing wrote the keys' choice";

        // The message thread writes each key's choice into the parameter, one host gesture each, and
        // changes nothing that plays, however soon or late it comes.
        const auto running = render (c.hostClock, 512, MessageThread::afterEachBlock, events, total);
        EXPECT_EQ (running.parameterAtEnd, 5.0f);
        EXPECT_EQ (running.gestures, 2) << "one for each key";
        const auto irregular = render (c.hostClock, 512, MessageThread::nowAndThen, events, total);
        EXPECT_EQ (irregular.parameterAtEnd, 5.0f);

        for (const auto* other : { &running, &irregular })
        {
            EXPECT_EQ (other->slots, stopped.slots);
            EXPECT_EQ (other->left, stopped.left);
            EXPECT_EQ (other->right, stopped.right);
        }

        // The same input cut into other blocks gives the same samples.
        for (const int blockSize : { 192, 1024, 3072 })
        {
            SCOPED_TRACE (blockSize);
            const auto cut = render (c.hostClock, blockSize, MessageThread::afterEachBlock, events, total);
            EXPECT_EQ (cut.left, stopped.left);
            EXPECT_EQ (cut.right, stopped.right);
        }
    }
}

TEST (SlotChoice, AKeysChoiceThatTheParameterMovedPastMeanwhileIsNotWrittenOverTheMove)
{
    // A key's choice waits for the message thread; before it comes, the parameter is set from outside: to
    // another slot, or to the slot it already showed (a slot pad pressed again). That later setting rules
    // from the next pattern start, and the key's choice is not written over it.
    struct Case { const char* name; int setTo; };
    const Case cases[] = { { "another slot", 6 }, { "the slot it showed", 0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor p;
        TestPlayHead head;
        p.setPlayHead (&head);
        GestureCounter host;
        p.addListener (&host);

        head.set (true, 120.0, 0.0);
        runBlock (p, 512, noteOn (slotKeyA + 3));
        EXPECT_EQ (p.playingSlot.load(), 3);

        p.setParam (pid::slot, (float) c.setTo);
        p.handleAsyncUpdate();
        EXPECT_EQ (rawParam (p, pid::slot), (float) c.setTo);
        EXPECT_EQ (host.begins, 1) << "only the outside setting";

        for (int o = 512; o < samplesPerPattern + 512; o += 512)
        {
            head.set (true, 120.0, o / 24000.0);
            runBlock (p, 512);
        }
        EXPECT_EQ (p.playingSlot.load(), c.setTo);
        p.removeListener (&host);
        p.setPlayHead (nullptr);
    }
}

TEST (SlotChoice, ARestoredProjectsSlotIsInForceOverAKeysChoice)
{
    const auto state = projectAt (2);

    Processor p;
    p.setParam (pid::slot, 2.0f);
    p.setParam (pid::bpm, 120.0f);
    p.playRequested = true;
    runBlock (p, 512, noteOn (slotKeyA + 5));
    EXPECT_EQ (p.playingSlot.load(), 5);

    // The project says C, as the parameter did already: the restore puts C in force all the same, and the
    // key's choice that waited is not written over it.
    p.setStateInformation (state.getData(), (int) state.getSize());
    p.handleAsyncUpdate();
    EXPECT_EQ (rawParam (p, pid::slot), 2.0f);
    for (int o = 512; o < samplesPerPattern + 512; o += 512)
        runBlock (p, 512);
    EXPECT_EQ (p.playingSlot.load(), 2);
}

TEST (SlotChoice, ASettingThatLandsWhileAKeysChoiceIsWrittenBackIsWhatPlaysWhatTheParameterKeepsAndWhatIsSaved)
{
    // F is pressed while the parameter says A. While the message thread writes F back, a host thread sets
    // the parameter: the host's automation to G, or a restore of a project that says C. That setting came
    // after the key, so it plays from the next pattern start, the parameter keeps it and a save writes it.
    const auto state = projectAt (2);

    struct Case { const char* name; int hostSlot; std::function<void (Processor&)> setting; };
    const Case cases[] = {
        { "the host's automation", 6, [] (Processor& p)
          {
              auto* slot = p.apvts.getParameter (pid::slot);
              slot->setValueNotifyingHost (slot->convertTo0to1 (6.0f));
          } },
        { "a restore", 2, [&] (Processor& p) { p.setStateInformation (state.getData(), (int) state.getSize()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Processor p;
        p.setParam (pid::bpm, 120.0f);
        p.playRequested = true;
        runBlock (p, 512, noteOn (slotKeyA + 5));
        ASSERT_EQ (p.playingSlot.load(), 5) << "the key switches at once";

        {
            HostInsideTheWriteBack host (p, c.hostSlot, [&] { c.setting (p); });
            p.handleAsyncUpdate();
            host.finish();
            ASSERT_TRUE (host.started) << "the host's setting ran inside the write-back";
        }
        // The update that a setting overtaken in the parameter asks for, as the message loop delivers it.
        p.handleAsyncUpdate();

        for (int o = 512; o < samplesPerPattern + 512; o += 512)
            runBlock (p, 512);
        EXPECT_EQ (p.playingSlot.load(), c.hostSlot);
        EXPECT_EQ (rawParam (p, pid::slot), (float) c.hostSlot);
        EXPECT_EQ (savedSlot (p), (float) c.hostSlot);
    }
}


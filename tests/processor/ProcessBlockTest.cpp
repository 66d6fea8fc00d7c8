// The audio callback: transport and clock choice, growth for large blocks, output channels, the audition
// request, slot keys and the mirror values the window reads.

#include "ProcessorFixture.h"
#include "RealtimeCounter.h"

using namespace obt;
using namespace obt::test;

namespace
{
// Slot keys start at note 36 for slot 0, so slotKeyA + 5 (note 41) selects slot 5.
constexpr int slotKeyA = 36;
constexpr int firstSliceKey = 60;

/** A processor with a play head the test steers. */
struct Hosted
{
    // The destructor body clears the play head before the members are destroyed, so p never holds
    // a pointer to a head that has already gone.
    Hosted() { p.setPlayHead (&head); }
    ~Hosted() { p.setPlayHead (nullptr); }

    Processor p;
    TestPlayHead head;
};
} // namespace

TEST (ProcessBlock, OfNoSamplesChangesNothing)
{
    Hosted h;
    // The request is set only to check that a block of zero samples leaves it pending.
    h.p.auditionRequest = 1;
    juce::MidiBuffer midi = noteOn (firstSliceKey);
    juce::AudioBuffer<float> empty (2, 0);
    h.p.processBlock (empty, midi);
    // The MIDI buffer comes back empty, yet the note plays nothing: voiceSlice[0] keeps its
    // initial 0 and currentStep stays at -1.
    EXPECT_TRUE (midi.isEmpty());
    EXPECT_EQ (h.p.auditionRequest.load(), 1);
    EXPECT_EQ (h.p.voiceSlice[0].load(), 0);   // not written yet
    EXPECT_EQ (h.p.currentStep.load(), -1);
}

TEST (ProcessBlock, GrowsOnceForALargerHostBlockAndKeepsPlaying)
{
    Hosted h;
    h.head.set (true, 120.0);
    // Holding a slot key while the host plays starts the host-synced pattern.
    runBlock (h.p, 512, noteOn (slotKeyA));
    ASSERT_TRUE (h.p.slotKeyHeld.load());

    float peak = 0.0f;
    for (int i = 0; i < 8; ++i)
    {
        h.head.set (true, 120.0, 0.5 + i * 0.0427);
        // Only the first block, at 1024 samples, may allocate as buffers grow. Later blocks of
        // 1003 to 1021 samples fit the grown buffers, so they must allocate nothing.
        juce::AudioBuffer<float> out (2, i == 0 ? 1024 : 1000 + 3 * i);
        juce::MidiBuffer midi;
        const ScopedAllocCount news;
        const ScopedRealtimeCount heap;
        h.p.processBlock (out, midi);
        if (i > 0)
        {
            // Both counters must stay at zero: plain operator new and the realtime heap hook.
            EXPECT_EQ (news.allocations() + heap.heapAllocations(), 0) << "block " << i;
        }
        peak = juce::jmax (peak, peakOf (out));
    }
    EXPECT_TRUE (h.p.slotKeyHeld.load()) << "a larger block must not drop the held slot key";
    EXPECT_TRUE (h.p.patternRunning.load());
    EXPECT_GT (peak, 0.0f);
}

TEST (ProcessBlock, CountsAHostTempoOnlyStrictlyBetween20And400)
{
    Hosted h;
    for (const auto& [tempo, counted] : { std::pair { 20.0, false }, std::pair { 400.0, false }, std::pair { 20.5, true },
                                         std::pair { 399.9, true }, std::pair { 0.0, false } })
    {
        h.head.set (false, tempo);
        runBlock (h.p, 64);
        EXPECT_EQ (h.p.hostBpm.load(), counted ? tempo : 0.0) << tempo;
    }
    // With no play head information at all, hostBpm also falls back to 0.
    h.head.present = false;
    runBlock (h.p, 64);
    EXPECT_EQ (h.p.hostBpm.load(), 0.0);
}

TEST (ProcessBlock, TreatsAHostThatPlaysWithoutAPositionAsStopped)
{
    Hosted h;
    // The host plays but gives no beat position, so it counts as stopped and the internal clock
    // runs as requested.
    h.head.set (true, 120.0, {});
    h.p.playRequested = true;
    runBlock (h.p, 256);
    EXPECT_TRUE (h.p.playRequested.load());
    EXPECT_FALSE (h.p.hostPlaying.load());
    EXPECT_TRUE (h.p.patternRunning.load());
}

TEST (InternalClock, StartsAtBeatZeroAndAdvancesByTheBlock)
{
    Hosted h;
    h.head.set (false, 120.0);   // stopped, tempo 120: 0.021333 beats a block of 512
    h.p.playRequested = true;

    // a sixteenth is 0.25 beats: blocks 0 to 11 start inside step 0, block 12 at beat 0.256
    for (int block = 0; block < 12; ++block)
    {
        runBlock (h.p, 512);
        ASSERT_EQ (h.p.currentStep.load(), 0) << block;
    }
    // Block 11 starts at 11 × 0.021333 = 0.2347 beats, still inside step 0, so only block 12
    // reaches step 1.
    runBlock (h.p, 512);
    EXPECT_EQ (h.p.currentStep.load(), 1);
    EXPECT_TRUE (h.p.patternRunning.load());
    EXPECT_FALSE (h.p.hostPlaying.load());

    h.p.playRequested = false;
    runBlock (h.p, 512);
    // Stopping resets the step to -1, which means no step playing.
    EXPECT_EQ (h.p.currentStep.load(), -1);
    EXPECT_FALSE (h.p.patternRunning.load());

    h.p.playRequested = true;   // a new start begins at beat 0 again
    // A restart does not resume at the old position; it begins again at step 0.
    runBlock (h.p, 512);
    EXPECT_EQ (h.p.currentStep.load(), 0);
}

TEST (InternalClock, GivesWayToTheHostForGood)
{
    Hosted h;
    h.head.set (false, 120.0);
    h.p.playRequested = true;
    runBlock (h.p, 512);

    h.head.set (true, 120.0, 8.0);
    runBlock (h.p, 512);
    // Once the host plays, the internal play request is cleared for good.
    EXPECT_FALSE (h.p.playRequested.load());
    EXPECT_TRUE (h.p.hostPlaying.load());
    EXPECT_FALSE (h.p.patternRunning.load()) << "host-synced, no slot key held";
    EXPECT_EQ (h.p.currentStep.load(), -1);

    h.head.set (false, 120.0);
    // After the host stops, the internal clock does not resume, because playRequested stayed
    // false.
    runBlock (h.p, 512);
    EXPECT_FALSE (h.p.patternRunning.load());
    EXPECT_FALSE (h.p.hostPlaying.load());
}

TEST (HostSync, SoundsWhileASlotKeyIsHeldAndIsSilentWithout)
{
    Hosted h;
    h.head.set (true, 120.0, 0.0);
    float silent = 0.0f;
    for (int i = 0; i < 40; ++i)
        silent = juce::jmax (silent, peakOf (runBlock (h.p, 512)));
    // The host plays but no slot key is held, so all 40 blocks must be exactly silent.
    EXPECT_EQ (silent, 0.0f);

    float held = peakOf (runBlock (h.p, 512, noteOn (slotKeyA)));
    for (int i = 0; i < 40; ++i)
        held = juce::jmax (held, peakOf (runBlock (h.p, 512)));
    EXPECT_GT (held, 0.01f);
    EXPECT_TRUE (h.p.slotKeyHeld.load());
    EXPECT_TRUE (h.p.patternRunning.load());
    EXPECT_GE (h.p.currentStep.load(), 0);
    // exchange reads the peak meter and resets it to zero in one step.
    EXPECT_GT (h.p.outputPeak.exchange (0.0f), 0.01f);

    juce::MidiBuffer off;
    off.addEvent (juce::MidiMessage::noteOff (1, slotKeyA), 0);
    runBlock (h.p, 512, off);
    EXPECT_FALSE (h.p.slotKeyHeld.load());
    EXPECT_FALSE (h.p.patternRunning.load());
    EXPECT_EQ (h.p.currentStep.load(), -1);
}

TEST (SliceKeys, Note60PlaysTheFirstSliceInListOrder)
{
    Hosted h;
    h.head.set (false, 120.0);
    const auto counter = h.p.triggerCounter.load();
    // The 8192-sample block is long enough for the triggered slice to sound.
    const auto out = runBlock (h.p, 8192, noteOn (firstSliceKey));
    EXPECT_EQ (h.p.lastTriggeredSlice.load(), h.p.kit()->slices.front().id);
    EXPECT_EQ (h.p.triggerCounter.load(), counter + 1);
    EXPECT_EQ (h.p.voiceSlice[0].load(), h.p.kit()->slices.front().id);
    // A single key uses one voice, so the second voice slot reads -1.
    EXPECT_EQ (h.p.voiceSlice[1].load(), -1);
    EXPECT_GT (peakOf (out), 0.0f);
}

TEST (ProcessBlock, MixesAMonoOutputAndLeavesExtraChannelsSilent)
{
    Hosted stereo, mono, wide;
    for (auto* h : { &stereo, &mono, &wide })
        h->head.set (false, 120.0);

    const auto s = runBlock (stereo.p, 2048, noteOn (firstSliceKey));
    const auto m = runBlock (mono.p, 2048, noteOn (firstSliceKey), 1);
    const auto w = runBlock (wide.p, 2048, noteOn (firstSliceKey), 4);
    for (int i = 0; i < 2048; ++i)
    {
        // The mono output is the average of left and right: samples of 0.4 and 0.2 give 0.3.
        ASSERT_FLOAT_EQ (m.getSample (0, i), (s.getSample (0, i) + s.getSample (1, i)) * 0.5f);
        ASSERT_EQ (w.getSample (0, i), s.getSample (0, i));
        ASSERT_EQ (w.getSample (1, i), s.getSample (1, i));
    }
    // Magnitudes are never negative, so a sum of zero proves both extra channels are entirely
    // silent.
    EXPECT_EQ (w.getMagnitude (2, 0, 2048) + w.getMagnitude (3, 0, 2048), 0.0f);
    // The peak meter reads the same whatever the output layout.
    EXPECT_EQ (mono.p.outputPeak.load(), stereo.p.outputPeak.load());
}

TEST (ProcessBlock, TakesAnAuditionOnce)
{
    Hosted h;
    h.head.set (false, 120.0);
    const int id = h.p.kit()->slices.back().id;
    h.p.auditionRequest = id;
    runBlock (h.p, 256);
    // -1 means no request is pending, so the audition is taken once and is not repeated in later
    // blocks.
    EXPECT_EQ (h.p.auditionRequest.load(), -1);
    EXPECT_EQ (h.p.lastTriggeredSlice.load(), id);
}

TEST (SlotKeys, ReachTheVariationParameterAsOneHostGesture)
{
    Hosted h;
    GestureCounter host;
    h.p.addListener (&host);
    h.head.set (true, 120.0, 0.0);

    runBlock (h.p, 512, noteOn (slotKeyA + 5));
    EXPECT_EQ (h.p.playingSlot.load(), 5);
    // The audio thread does not write the parameter itself: playingSlot changes at once, but the
    // parameter waits for the message thread.
    EXPECT_EQ (rawParam (h.p, pid::slot), 0.0f);

    h.p.handleAsyncUpdate();
    EXPECT_EQ (rawParam (h.p, pid::slot), 5.0f);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.ends, 1);

    h.p.handleAsyncUpdate();   // the request was taken
    EXPECT_EQ (host.begins, 1);
    h.p.removeListener (&host);
}

TEST (Buses, AreOneOutputMonoOrStereo)
{
    Processor p;
    EXPECT_EQ (p.getBusCount (true), 0);
    ASSERT_EQ (p.getBusCount (false), 1);
    EXPECT_EQ (p.getBus (false, 0)->getName(), "Output");
    // The default layout of the single output is stereo.
    EXPECT_EQ (p.getChannelCountOfBus (false, 0), 2);

    juce::AudioProcessor::BusesLayout layout;
    for (const auto& [set, ok] : { std::pair { juce::AudioChannelSet::stereo(), true }, std::pair { juce::AudioChannelSet::mono(), true },
                                  std::pair { juce::AudioChannelSet::create5point1(), false } })
    {
        layout.outputBuses = { set };
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), ok);
    }
    layout.outputBuses.clear();
    // A layout with no output bus is refused.
    EXPECT_FALSE (p.checkBusesLayoutSupported (layout));

    EXPECT_EQ (p.getName(), "FRW Orbitone");
    EXPECT_EQ (p.getTailLengthSeconds(), 6.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    // Every program index gives "Default", since there is only one program.
    EXPECT_EQ (p.getProgramName (3), "Default");
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_TRUE (p.hasEditor());
}

TEST (Editor, IsCreatedWithoutADisplay)
{
    Processor p;
    // The editor must build even on a machine with no display.
    std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditor());
    EXPECT_NE (editor, nullptr);
}

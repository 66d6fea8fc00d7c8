// The audio thread neither allocates, nor frees, nor locks: 10,000 busy blocks with dense MIDI, a full voice
// table and both effects. Only blocks that carry a slot-key request or a slicing-parameter change may touch
// the message queue, through the framework's asynchronous trigger; they are counted apart.

#include "ProcessorFixture.h"
#include "RealtimeCounter.h"

#include <thread>

using namespace obt;
using namespace obt::test;

namespace
{
struct Tally
{
    std::int64_t allocations = 0, frees = 0, locks = 0;
    int blocks = 0;
};

/** Fills the block's MIDI: many slice keys and note-offs, now and then all-notes-off or a slot key. */
bool fillMidi (juce::MidiBuffer& midi, juce::Random& rng, int block, int n)
{
    midi.clear();
    for (int e = 0; e < 12; ++e)
    {
        const int pos = rng.nextInt (n);
        const int note = 60 + rng.nextInt (16);
        midi.addEvent (rng.nextBool() ? juce::MidiMessage::noteOn (1, note, (juce::uint8) (1 + rng.nextInt (127)))
                                      : juce::MidiMessage::noteOff (1, note),
                       pos);
    }
    if (block % 97 == 0)
        midi.addEvent (juce::MidiMessage::allNotesOff (1), rng.nextInt (n));
    if (block % 89 == 0)
        midi.addEvent (juce::MidiMessage::noteOff (1, 36 + rng.nextInt (8)), rng.nextInt (n));

    const bool slotKey = block % 50 == 25;
    if (slotKey)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + rng.nextInt (8), (juce::uint8) 100), rng.nextInt (n));
    return slotKey;
}
} // namespace

TEST (RealTime, TenThousandBusyBlocksNeitherAllocateNorFreeNorLock)
{
    Processor p;
    TestPlayHead head;
    head.set (false, 140.0);
    p.setPlayHead (&head);
    p.setParam (pid::mono, 0);   // voices pile up to the full table
    p.setParam (pid::keys, 1);
    p.setParam (pid::delayOn, 1);
    p.setParam (pid::reverbOn, 1);
    p.setParam (pid::tone, 3000);
    p.setParam (pid::swing, 40);
    p.playRequested = true;

    constexpr int n = 256;
    p.prepareToPlay (48000.0, n);
    auto* sensitivity = p.apvts.getParameter (pid::sensitivity);

    Tally counted, exempt;
    int fullDisplays = 0;
    float peak = 0.0f;
    std::thread audio ([&]
                       {
                           juce::Random rng (1234);
                           juce::AudioBuffer<float> out (2, n);
                           juce::MidiBuffer midi;
                           midi.ensureSize (8192);

                           for (int block = 0; block < 10000; ++block)
                           {
                               bool exempted = fillMidi (midi, rng, block, n);
                               if (block % 1000 == 500)
                               {
                                   sensitivity->setValueNotifyingHost (rng.nextFloat());   // the host moves a slicing parameter
                                   exempted = true;
                               }

                               const ScopedAllocCount news;
                               const ScopedRealtimeCount c;
                               p.processBlock (out, midi);
                               auto& t = exempted ? exempt : counted;
                               t.allocations += news.allocations() + c.heapAllocations();
                               t.frees += news.frees() + c.heapFrees();
                               t.locks += c.locks();
                               ++t.blocks;

                               peak = juce::jmax (peak, out.getMagnitude (0, 0, n));
                               if (p.voiceSlice[3].load() >= 0)
                                   ++fullDisplays;
                           }
                       });
    audio.join();
    p.setPlayHead (nullptr);

    EXPECT_GT (counted.blocks, 9700);
    EXPECT_GT (exempt.blocks, 200);
    EXPECT_EQ (counted.allocations, 0);
    EXPECT_EQ (counted.frees, 0);
    EXPECT_EQ (counted.locks, 0);
    EXPECT_GT (fullDisplays, 9000);
    EXPECT_GT (peak, 0.05f);
    EXPECT_TRUE (std::isfinite (peak));

    p.handleAsyncUpdate();   // the re-slice and the slot request land on the message thread
}

// The 23 parameters, their texts and automation flags, the settings snapshot and setParam.

#include "ProcessorFixture.h"

#include <tuple>

using namespace obt;
using namespace obt::test;

namespace
{
// Converts a plain value to the parameter's normalised 0..1 form and asks the parameter for its
// display text, as a host would show it.
juce::String textAt (Processor& p, const juce::String& id, float plain)
{
    auto* param = p.apvts.getParameter (id);
    return param->getText (param->convertTo0to1 (plain), 0);
}
} // namespace

TEST (Parameters, AreTheTwentyThreeInHostOrder)
{
    Processor p;
    const juce::StringArray ids { "obt_slot", "obt_style", "obt_amount", "obt_slice_mode", "obt_sensitivity", "obt_grid",
                                  "obt_rate", "obt_swing", "obt_pitch", "obt_tone", "obt_mono", "obt_keys", "obt_pattern",
                                  "obt_delay_on", "obt_delay_time", "obt_delay_feedback", "obt_delay_mix", "obt_pingpong",
                                  "obt_reverb_on", "obt_reverb_size", "obt_reverb_mix", "obt_volume", "obt_bpm" };
    // These five parameters are expected to be the ones a host cannot automate; all the others can
    // be.
    const juce::StringArray fixed { "obt_style", "obt_amount", "obt_slice_mode", "obt_sensitivity", "obt_grid" };
    const auto& params = p.getParameters();
    ASSERT_EQ (params.size(), ids.size());
    for (int i = 0; i < ids.size(); ++i)
    {
        // dynamic_cast yields nullptr for any parameter that is not ranged, which the next
        // assertion catches.
        const auto* param = dynamic_cast<juce::RangedAudioParameter*> (params[i]);
        ASSERT_NE (param, nullptr);
        EXPECT_EQ (param->getParameterID(), ids[i]);
        EXPECT_EQ (param->isAutomatable(), ! fixed.contains (ids[i])) << ids[i];
        EXPECT_TRUE (param->getLabel().isEmpty());
    }
    // Display names differ from IDs; getName(100) allows up to 100 characters, so nothing is
    // shortened.
    EXPECT_EQ (params[0]->getName (100), "Variation");
    EXPECT_EQ (params[2]->getName (100), "Subtle / Wild");
    EXPECT_EQ (params[22]->getName (100), "Tempo");
}

TEST (Parameters, ShowTheirValuesInTheirOwnUnits)
{
    Processor p;
    struct Case
    {
        const juce::String& id;
        float value;
        const char* text;
    };
    // Tone reads "Open" from 19900 up, shows one decimal in kHz from 1000, and whole Hz below
    // that, so 19899 reads 19.9 kHz and 999 reads 999 Hz. Slot 3 reads as the letter D, and delay
    // time choice 2 reads 1/8D.
    for (const auto& c : { Case { pid::tone, 20000, "Open" }, Case { pid::tone, 19900, "Open" }, Case { pid::tone, 19899, "19.9 kHz" },
                           Case { pid::tone, 1000, "1.0 kHz" }, Case { pid::tone, 2500, "2.5 kHz" }, Case { pid::tone, 999, "999 Hz" },
                           Case { pid::tone, 200, "200 Hz" }, Case { pid::pitch, 12, "+12 st" }, Case { pid::pitch, 0, "0 st" },
                           Case { pid::pitch, -3, "-3 st" }, Case { pid::volume, -24, "-24.0 dB" }, Case { pid::volume, 6, "6.0 dB" },
                           Case { pid::volume, -3, "-3.0 dB" }, Case { pid::bpm, 100, "100 BPM" }, Case { pid::delayFeedback, 35, "35 %" },
                           Case { pid::amount, 40, "40 %" }, Case { pid::slot, 3, "D" }, Case { pid::delayTime, 2, "1/8D" },
                           Case { pid::mono, 1, "On" } })
        EXPECT_EQ (textAt (p, c.id, c.value), c.text) << c.id << " " << c.value;
}

TEST (Settings, OfAFreshInstanceFollowTheParameterDefaults)
{
    Processor p;
    const auto s = p.currentSettings();
    EXPECT_EQ (s.stepsPerBar, 16);
    EXPECT_EQ (s.swing, 0.0f);
    EXPECT_EQ (s.pitch, 0.0f);
    EXPECT_TRUE (s.mono);
    EXPECT_FALSE (s.gateMode);
    EXPECT_TRUE (s.patternOn);
    EXPECT_EQ (s.tone, 20000.0f);
    EXPECT_FALSE (s.delayOn);
    // delayTime is the choice index, not a time in seconds.
    EXPECT_EQ (s.delayTime, 2);
    EXPECT_FLOAT_EQ (s.delayFeedback, 0.35f);
    EXPECT_FLOAT_EQ (s.delayMix, 0.3f);
    EXPECT_TRUE (s.pingPong);
    EXPECT_FALSE (s.reverbOn);
    EXPECT_FLOAT_EQ (s.reverbSize, 0.55f);
    EXPECT_FLOAT_EQ (s.reverbMix, 0.25f);
    EXPECT_FLOAT_EQ (s.volumeDb, -3.0f);
}

TEST (Settings, FollowTheChoices)
{
    Processor p;
    // The rate choice index maps to steps per bar: 0 gives 8, 1 gives 16 and 2 gives 32.
    for (const auto& [choice, steps] : { std::pair { 0, 8 }, std::pair { 1, 16 }, std::pair { 2, 32 } })
    {
        p.setParam (pid::rate, (float) choice);
        EXPECT_EQ (p.currentSettings().stepsPerBar, steps);
    }
    p.setParam (pid::keys, 1);
    EXPECT_TRUE (p.currentSettings().gateMode);
    p.setParam (pid::keys, 0);
    EXPECT_FALSE (p.currentSettings().gateMode);
    p.setParam (pid::swing, 60);
    p.setParam (pid::delayOn, 1);
    // Swing is stored in percent and scaled by 0.01, so 60 gives 0.6.
    EXPECT_FLOAT_EQ (p.currentSettings().swing, 0.6f);
    EXPECT_TRUE (p.currentSettings().delayOn);
}

TEST (Settings, ReadEveryBlockMatchTheLookupByIdBitForBit)
{
    // The literal form: every value looked up by its ID in the parameter tree, as a block once did.
    const auto lookedUp = [] (Processor& p)
    {
        const auto raw = [&p] (const juce::String& id) { return rawParam (p, id); };
        const int steps[] = { 8, 16, 32 };
        Settings s;
        // jlimit clamps the index to 0..2, so a raw rate outside the range can never read past the
        // array.
        s.stepsPerBar = steps[juce::jlimit (0, 2, (int) raw (pid::rate))];
        s.swing = raw (pid::swing) * 0.01f;
        s.pitch = raw (pid::pitch);
        s.mono = raw (pid::mono) > 0.5f;
        // Keys choice 1 is gate mode; any other choice is not.
        s.gateMode = (int) raw (pid::keys) == 1;
        s.patternOn = raw (pid::patternOn) > 0.5f;
        s.tone = raw (pid::tone);
        s.delayOn = raw (pid::delayOn) > 0.5f;
        s.delayTime = (int) raw (pid::delayTime);
        s.delayFeedback = raw (pid::delayFeedback) * 0.01f;
        s.delayMix = raw (pid::delayMix) * 0.01f;
        s.pingPong = raw (pid::pingPong) > 0.5f;
        s.reverbOn = raw (pid::reverbOn) > 0.5f;
        s.reverbSize = raw (pid::reverbSize) * 0.01f;
        s.reverbMix = raw (pid::reverbMix) * 0.01f;
        s.volumeDb = raw (pid::volume);
        return s;
    };
    const auto expectSame = [] (const Settings& a, const Settings& b, int round)
    {
        const auto fields = [] (const Settings& s)
        {
            // A tuple of all sixteen fields compares them all at once with ==, floats included, so
            // any difference in any field fails the round.
            return std::tuple (s.stepsPerBar, s.swing, s.pitch, s.mono, s.gateMode, s.patternOn, s.tone, s.delayOn,
                               s.delayTime, s.delayFeedback, s.delayMix, s.pingPong, s.reverbOn, s.reverbSize,
                               s.reverbMix, s.volumeDb);
        };
        EXPECT_TRUE (fields (a) == fields (b)) << "round " << round;
    };

    Processor p;
    // The fixed seed 99 gives the same 200 rounds on every run.
    juce::Random rng (99);
    for (int round = 0; round < 200; ++round)
    {
        for (auto* param : p.getParameters())
            param->setValueNotifyingHost (rng.nextFloat());
        expectSame (p.currentSettings(), lookedUp (p), round);
    }

    // A restored state replaces the values, not the places where they live.
    juce::MemoryBlock saved;
    Processor other;
    other.setParam (pid::tone, 1234.0f);
    other.setParam (pid::reverbOn, 1.0f);
    other.getStateInformation (saved);
    // Another instance's state is loaded into p, and p's settings must still track its parameters
    // after the restore.
    p.setStateInformation (saved.getData(), (int) saved.getSize());
    expectSame (p.currentSettings(), lookedUp (p), -1);
    EXPECT_EQ (p.currentSettings().tone, 1234.0f);
}

TEST (Switches, SetToAnyFractionReadAndPlayAsExactlyOffOrOn)
{
    // A host may send a switch any value; what it reads back, what is saved and what plays must agree.
    // At exactly one half the switch is on, and so is the setting.
    Processor p;
    const juce::String* switches[] = { &pid::mono, &pid::patternOn, &pid::delayOn, &pid::pingPong, &pid::reverbOn };
    for (const float fraction : { 0.14f, 0.5f, 0.86f, 0.0f, 1.0f })
    {
        // The switch turns on at 0.5 and above, so 0.14 and 0.0 read off while 0.5, 0.86 and 1.0
        // read on.
        const float expected = fraction >= 0.5f ? 1.0f : 0.0f;
        for (const auto* id : switches)
        {
            auto* param = p.apvts.getParameter (*id);
            param->setValueNotifyingHost (fraction);
            // The stored value snaps to exactly 0 or 1, so what the host reads back matches what
            // plays.
            EXPECT_EQ (param->getValue(), expected) << *id << " " << fraction;
            EXPECT_EQ (rawParam (p, *id), expected) << *id << " " << fraction;
        }
        const auto s = p.currentSettings();
        for (const bool on : { s.mono, s.patternOn, s.delayOn, s.pingPong, s.reverbOn })
            EXPECT_EQ (on, expected == 1.0f) << fraction;
    }
}

TEST (SetParam, IsOneHostGestureAndIgnoresUnknownIds)
{
    Processor p;
    GestureCounter host;
    p.addListener (&host);

    // One setParam call sends exactly one begin, one change and one end; lastIndex is 0 because
    // the slot parameter is first in host order.
    p.setParam (pid::slot, 3);
    EXPECT_EQ (rawParam (p, pid::slot), 3.0f);
    EXPECT_EQ (host.begins, 1);
    EXPECT_EQ (host.changes, 1);
    EXPECT_EQ (host.ends, 1);
    EXPECT_EQ (host.lastIndex, 0);

    // An unknown ID sends no gesture, so begins reaches only 2 after the volume call that follows.
    p.setParam ("obt_nothing", 1);
    // The volume range tops out at 6 dB, so 99 is stored as 6.
    p.setParam (pid::volume, 99);   // clamped by the range
    EXPECT_EQ (host.begins, 2);
    EXPECT_EQ (rawParam (p, pid::volume), 6.0f);
    p.removeListener (&host);
}

TEST (ParameterState, TreeFollowsMovedValuesThroughTheMessageLoop)
{
    // The state's tree (what attachments and a host's view of the state read) learns of moved values from
    // the processor's flush; the message loop alone brings them there, fast while values move.
    Processor p;
    // Reads the "value" property of the volume child in the state tree, which is not the parameter
    // itself.
    const auto volume = [&] { return (float) p.apvts.state.getChildWithProperty ("id", pid::volume).getProperty ("value"); };
    for (const float v : { -12.0f, 3.0f, -20.0f })
    {
        p.apvts.getParameter (pid::volume)->setValueNotifyingHost (p.apvts.getParameter (pid::volume)->convertTo0to1 (v));
        // Runs the message loop until the tree shows v; the tree never learns the value from the
        // set call alone.
        pumpUntil ([&] { return volume() == v; });
    }
}

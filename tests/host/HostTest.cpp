// The built bundle, loaded the way a DAW loads it: identity (also as the raw VST3 factory reports it),
// buses, parameters, sound with the transport and MIDI, every rate and block size, and a state round trip.

#include "Hosting.h"
#include "PlainHost.h"

#include "Slicing.h"
#include "Voices.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace obt;

namespace
{
const juce::String bundle (OBT_VST3_BUNDLE);

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate = 48000.0, int block = 512)
{
    juce::String error;
    auto plugin = host::load (bundle, rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    if (plugin != nullptr)
        plugin->prepareToPlay (rate, block);
    return plugin;
}

host::Render heldFor (double seconds, int note, double rate = 48000.0, int block = 512, bool playing = true)
{
    host::Render r;
    r.sampleRate = rate;
    r.blockSize = block;
    r.length = (juce::int64) (seconds * rate);
    r.playing = playing;
    if (note >= 0)
        r.events = host::heldNote (note, 0, r.length);
    return r;
}

float peakOf (const juce::AudioBuffer<float>& b)
{
    float peak = 0.0f;
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        peak = juce::jmax (peak, b.getMagnitude (ch, 0, b.getNumSamples()));
    return peak;
}

bool allFinite (const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            if (! std::isfinite (b.getSample (ch, i)))
                return false;
    return true;
}

/** What a host needs to know of one of the 23 parameters to compare two values of it: switches must read
    exactly 0 or 1; every other parameter maps its normalised value onto a plain range with a step. */
struct ParamShape
{
    bool isSwitch = false;
    juce::NormalisableRange<float> range { 0.0f, 1.0f };
};

ParamShape choiceOf (int count) { return { false, { 0.0f, (float) (count - 1), 1.0f } }; }
ParamShape steps (float start, float end, float interval, float skew = 1.0f) { return { false, { start, end, interval, skew } }; }
const ParamShape switchParam { true, {} };

const ParamShape paramShapes[] = {
    choiceOf (8), choiceOf (5), steps (0, 100, 1), choiceOf (2), steps (0, 100, 1), choiceOf (4), choiceOf (3),
    steps (0, 100, 1), steps (-12, 12, 1), steps (200, 20000, 1, 0.25f), switchParam, choiceOf (2), switchParam,
    switchParam, choiceOf (6), steps (0, 90, 1), steps (0, 100, 1), switchParam, switchParam, steps (0, 100, 1),
    steps (0, 100, 1), steps (-24, 6, 0.1f), steps (60, 180, 1),
};
constexpr int ownParams = 23;

/** Checks every parameter of `restored` against the normalised values that were set before the save:
    a switch reads exactly what it was (off below one half, else on), anything else the set value within
    half a step, compared in the parameter's own unit. */
void expectRestored (juce::AudioPluginInstance& restored, const std::vector<float>& saved, const juce::String& what)
{
    const auto& params = restored.getParameters();
    ASSERT_GE (params.size(), ownParams);
    for (int i = 0; i < ownParams; ++i)
    {
        const auto& shape = paramShapes[i];
        const float got = params[i]->getValue();
        if (shape.isSwitch)
        {
            EXPECT_EQ (got, saved[(size_t) i] >= 0.5f ? 1.0f : 0.0f) << params[i]->getName (100) << ", " << what;
        }
        else
        {
            const float step = shape.range.interval;
            EXPECT_NEAR (shape.range.convertFrom0to1 (got), shape.range.convertFrom0to1 (saved[(size_t) i]), step * 0.5f + 1.0e-3f)
                << params[i]->getName (100) << ", " << what;
        }
    }
}

std::vector<float> valuesOf (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (int i = 0; i < ownParams; ++i)
        values.push_back (plugin.getParameters()[i]->getValue());
    return values;
}

void setAll (juce::AudioPluginInstance& plugin, const std::vector<float>& values)
{
    for (int i = 0; i < ownParams; ++i)
        plugin.getParameters()[i]->setValueNotifyingHost (values[(size_t) i]);
}

juce::String hex (const Steinberg::TUID id)
{
    juce::String s;
    for (int i = 0; i < 16; ++i)
        s << juce::String::toHexString ((int) (juce::uint8) id[i]).paddedLeft ('0', 2).toUpperCase() << (i < 15 ? " " : "");
    return s;
}
} // namespace

TEST (Bundle, DescribesItselfAsTheInstrument)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto d = plugin->getPluginDescription();
    EXPECT_EQ (d.name, "FRW Orbitone");
    EXPECT_EQ (d.manufacturerName, "Ferrowind");
    EXPECT_EQ (d.version, "1.1.0");
    EXPECT_EQ (d.category, "Instrument|Sampler");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);

    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (false, 0)->getCurrentLayout(), juce::AudioChannelSet::stereo());
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    EXPECT_EQ (plugin->getTailLengthSeconds(), 6.0);

    auto layout = plugin->getBusesLayout();
    layout.outputBuses.getReference (0) = juce::AudioChannelSet::mono();
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout));
}

TEST (Bundle, HasTheClassIdsAsTheFactoryReportsThem)
{
    test::Module module (bundle.toStdString());
    ASSERT_EQ (module.error(), "");
    auto* factory = module.factory();
    Steinberg::PFactoryInfo info;
    ASSERT_EQ (factory->getFactoryInfo (&info), Steinberg::kResultOk);
    EXPECT_STREQ (info.vendor, "Ferrowind");
    EXPECT_STREQ (info.email, "");
    EXPECT_STRNE (info.url, "");

    Steinberg::IPluginFactory2* factory2 = nullptr;
    ASSERT_EQ (factory->queryInterface (Steinberg::IPluginFactory2_iid, (void**) &factory2), Steinberg::kResultOk);
    ASSERT_EQ (factory2->countClasses(), 2);

    const char* const categories[] = { "Audio Module Class", "Component Controller Class" };
    const char* const ids[] = { "AB CD EF 01 91 82 FA EB 46 72 77 6E 46 72 4F 62", "AB CD EF 01 12 34 AB CD 46 72 77 6E 46 72 4F 62" };
    for (int i = 0; i < 2; ++i)
    {
        Steinberg::PClassInfo2 c;
        ASSERT_EQ (factory2->getClassInfo2 (i, &c), Steinberg::kResultOk);
        EXPECT_STREQ (c.category, categories[i]);
        EXPECT_EQ (hex (c.cid), ids[i]);
        EXPECT_STREQ (c.name, "FRW Orbitone");
        EXPECT_STREQ (c.vendor, "Ferrowind");
        EXPECT_STREQ (c.version, "1.1.0");
        EXPECT_STREQ (c.subCategories, "Instrument|Sampler");
    }
    factory2->release();
}

TEST (Bundle, ShowsTheParametersInOrderWithTheirAutomationFlags)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const juce::StringArray names { "Variation", "Style", "Subtle / Wild", "Slicing", "Sensitivity", "Grid slices",
                                    "Step rate", "Swing", "Pitch", "Tone", "Mono", "Keys", "Pattern", "Delay", "Delay time",
                                    "Delay feedback", "Delay mix", "Ping-pong", "Reverb", "Reverb size", "Reverb mix",
                                    "Volume", "Tempo" };
    const juce::StringArray fixed { "Style", "Subtle / Wild", "Slicing", "Sensitivity", "Grid slices" };
    const auto& params = plugin->getParameters();
    ASSERT_GT (params.size(), names.size());
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (params[i]->getName (100), names[i]);
        EXPECT_EQ (params[i]->isAutomatable(), ! fixed.contains (names[i])) << names[i];
    }
    EXPECT_EQ (params[9]->getCurrentValueAsText(), "Open");
    EXPECT_EQ (params[21]->getCurrentValueAsText(), "-3.0 dB");

    bool bypass = false;
    for (auto* p : params)
        bypass = bypass || p->getName (100) == "Bypass";
    EXPECT_TRUE (bypass);
}

TEST (Bundle, PlaysWithTheHostWhileC1IsHeldAndIsSilentOtherwise)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    EXPECT_GT (peakOf (host::render (*plugin, heldFor (2.0, 36))), 0.05f);

    plugin->reset();
    EXPECT_EQ (peakOf (host::render (*plugin, heldFor (2.0, -1, 48000.0, 512, false))), 0.0f);
}

TEST (Bundle, PlaysTheFirstSliceOnNote60)
{
    // The default kit is voice 0 sliced automatically at sensitivity 0.5: its first slice, at the default
    // volume of -3 dB, after the 2 ms attack.
    const auto voice = voices::render (0);
    const auto mono = mixToMono (voice);
    const auto slices = autoSlices (mono, analyze (mono, 48000.0), 0.5f);
    ASSERT_FALSE (slices.empty());
    const auto first = slices.front();

    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    auto job = heldFor (0.5, -1, 48000.0, 512, false);
    job.events = host::heldNote (60, 0, job.length, 127);
    const auto out = host::render (*plugin, job);

    const float gain = std::pow (10.0f, -3.0f * 0.05f);
    const int end = juce::jmin (2000, first.end - first.start - 300);
    ASSERT_GT (end, 200);
    for (int i = 200; i < end; ++i)
    {
        ASSERT_NEAR (out.getSample (0, i), voice.getSample (0, first.start + i) * gain, 1.0e-5f) << i;
        ASSERT_NEAR (out.getSample (1, i), voice.getSample (1, first.start + i) * gain, 1.0e-5f) << i;
    }
}

TEST (Bundle, RunsAtEveryRateAndBlockSize)
{
    // A VST3 host may not exceed the largest block it announced (JUCE's wrapper writes into buffers of that
    // size), so a larger block comes after the host announces it again; the processor's own growth for a
    // block beyond its preparation is tested in-process.
    for (const double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        auto plugin = loadPlugin (rate, 512);
        ASSERT_NE (plugin, nullptr);
        for (const int block : { 1, 64, 512, 4096 })
        {
            if (block > 512)
                plugin->prepareToPlay (rate, block);
            plugin->reset();
            const auto out = host::render (*plugin, heldFor (block == 1 ? 0.1 : 0.5, 36, rate, block));
            EXPECT_TRUE (allFinite (out)) << rate << " Hz, blocks of " << block;
            EXPECT_GT (peakOf (out), 0.0f) << rate << " Hz, blocks of " << block;
        }
    }
}

TEST (Bundle, RendersAHeldSlotKeyAlikeEveryTimeAndAtEveryBlockSize)
{
    // C#1 asks for slot B; the plug-in's message thread writes that into the "Variation" parameter whenever
    // it runs, which in a render faster than real time may come before or after the next pattern start.
    // What plays must not depend on it.
    auto plugin = loadPlugin (48000.0, 1024);
    ASSERT_NE (plugin, nullptr);
    const auto first = host::render (*plugin, heldFor (4.5, 37, 48000.0, 1024));
    for (const int block : { 1024, 1024, 1024, 64, 333 })
    {
        plugin = loadPlugin (48000.0, 1024);
        ASSERT_NE (plugin, nullptr);
        const auto again = host::render (*plugin, heldFor (4.5, 37, 48000.0, block));
        ASSERT_EQ (again.getNumSamples(), first.getNumSamples());
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < first.getNumSamples(); ++i)
                ASSERT_EQ (again.getSample (ch, i), first.getSample (ch, i)) << "blocks of " << block << ", channel " << ch << ", sample " << i;
    }
}

TEST (Bundle, RestoresItsStateIntoAnotherInstance)
{
    auto first = loadPlugin();
    auto second = loadPlugin();
    ASSERT_TRUE (first != nullptr && second != nullptr);

    auto* swing = first->getParameters()[7];
    swing->setValueNotifyingHost (0.6f);
    juce::MemoryBlock saved;
    first->getStateInformation (saved);
    EXPECT_GT (saved.getSize(), 100u);

    second->setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_FLOAT_EQ (second->getParameters()[7]->getValue(), 0.6f);
    EXPECT_EQ (second->getParameters()[7]->getCurrentValueAsText(), "60 %");

    juce::MemoryBlock again;
    second->getStateInformation (again);
    EXPECT_EQ (again, saved);
}

TEST (Bundle, SwitchesSetToFractionsReadBackExactlyAsSavedAfterARestore)
{
    // A host may hand a switch any value: 0.86 is on, 0.14 off. Whatever the switch held before, after a
    // restore every parameter reads back what the state holds.
    auto source = loadPlugin();
    auto target = loadPlugin();
    ASSERT_TRUE (source != nullptr && target != nullptr);

    for (const bool on : { true, false })
    {
        auto saved = valuesOf (*source);
        for (int i = 0; i < ownParams; ++i)
            if (paramShapes[i].isSwitch)
                saved[(size_t) i] = on ? 1.0f : 0.0f;
        setAll (*source, saved);
        juce::MemoryBlock state;
        source->getStateInformation (state);

        for (const float fraction : { 0.86f, 0.14f, 0.5f })
        {
            auto before = valuesOf (*target);
            for (int i = 0; i < ownParams; ++i)
                if (paramShapes[i].isSwitch)
                    before[(size_t) i] = fraction;
            setAll (*target, before);

            target->setStateInformation (state.getData(), (int) state.getSize());
            expectRestored (*target, saved, juce::String ("switches ") + (on ? "on" : "off") + " restored over "
                                                + juce::String (fraction));
        }
    }
}

TEST (Bundle, RestoresEveryParameterAsSavedForRandomValues)
{
    auto source = loadPlugin();
    auto target = loadPlugin();
    ASSERT_TRUE (source != nullptr && target != nullptr);

    for (int seed = 1; seed <= 64; ++seed)
    {
        juce::Random rng (seed);
        std::vector<float> saved, before;
        for (int i = 0; i < ownParams; ++i)
        {
            saved.push_back (rng.nextFloat());
            before.push_back (rng.nextFloat());
        }
        setAll (*source, saved);
        setAll (*target, before);

        juce::MemoryBlock state;
        source->getStateInformation (state);
        target->setStateInformation (state.getData(), (int) state.getSize());
        expectRestored (*target, saved, "seed " + juce::String (seed));
        if (::testing::Test::HasFailure())
            return;
    }
}

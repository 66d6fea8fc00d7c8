// The 23 host parameters in host order, their display texts, the snapshot the engine reads, and setting one
// parameter as a host gesture.

#include "Processor.h"

#include "Delay.h"
#include "Generator.h"

#include <cmath>

namespace obt
{
namespace
{
// The step rate choice indexes this table: 1/8 gives 8 steps per bar, 1/16 gives 16 and 1/32 gives
// 32.
constexpr int stepsPerBar[] = { 8, 16, 32 };

// In the default rounding mode, std::nearbyint rounds halves to the even neighbour. So 2.5 shows
// as 2 and 3.5 as 4, not always upward.
int roundedHalfEven (float v) { return (int) std::nearbyint (v); }

juce::String percentText (float v, int) { return juce::String (roundedHalfEven (v)) + " %"; }

// Only positive values get an explicit "+". Negative values carry their own minus sign from the
// number, and 0 shows as "0 st". For example, 3 reads "+3 st" and -5 reads "-5 st".
juce::String semitoneText (float v, int)
{
    const int n = roundedHalfEven (v);
    return (n > 0 ? "+" : "") + juce::String (n) + " st";
}

// Values from 19900 up to the range top of 20000 read "Open". From 1000 they show in kHz with one
// decimal, so 2500 reads "2.5 kHz". Below that they show whole hertz, so 440 reads "440 Hz".
juce::String toneText (float v, int)
{
    if (v >= 19900.0f)
        return "Open";
    if (v >= 1000.0f)
        return juce::String (v / 1000.0f, 1) + " kHz";
    return juce::String (roundedHalfEven (v)) + " Hz";
}

juce::String decibelText (float v, int) { return juce::String (v, 1) + " dB"; }

juce::String tempoText (float v, int) { return juce::String (roundedHalfEven (v)) + " BPM"; }

juce::AudioParameterFloatAttributes pctAttr()
{
    return juce::AudioParameterFloatAttributes().withStringFromValueFunction (percentText);
}

// Each range snaps to its interval. A skew below 1, as used for Tone, gives more of the normalised
// travel to the low end of the range.
juce::NormalisableRange<float> range (float start, float end, float interval, float skew = 1.0f)
{
    return { start, end, interval, skew };
}

// A raw switch value counts as on only above the midpoint. Any value a host leaves between 0 and 1
// therefore lands on one side.
bool isOn (float raw) { return raw > 0.5f; }

/** A switch that reads back as exactly off or on. JUCE 7.0.5's bool parameter keeps whatever normalised
    value a host gives it (0.86 stays 0.86), and a restore that finds the switch already on leaves it so;
    the host would then see a value that no saved state holds. */
class Switch final : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

    // get() compares the stored value against the midpoint. Reporting exactly 0 or 1 here means
    // the host only ever reads values that a saved state can hold.
    float getValue() const override { return get() ? 1.0f : 0.0f; }
};
} // namespace

// The order of the add call below is the host order. Every ID carries version 1. Style, Subtle /
// Wild, Slicing, Sensitivity and Grid slices are built with the non-automatable attributes.
juce::AudioProcessorValueTreeState::ParameterLayout Processor::layout()
{
    using Choice = juce::AudioParameterChoice;
    using Float = juce::AudioParameterFloat;
    using FloatAttributes = juce::AudioParameterFloatAttributes;

    // These attribute sets mark a parameter as not automatable. Hosts then offer no automation
    // lane for it.
    const auto fixedChoice = juce::AudioParameterChoiceAttributes().withAutomatable (false);
    const auto fixedPercent = FloatAttributes().withAutomatable (false).withStringFromValueFunction (percentText);
    // Every parameter is registered under version 1 of its ID.
    const auto id = [] (const juce::String& name) { return juce::ParameterID { name, 1 }; };

    juce::AudioProcessorValueTreeState::ParameterLayout params;
    params.add (std::make_unique<Choice> (id (pid::slot), "Variation", juce::StringArray { "A", "B", "C", "D", "E", "F", "G", "H" }, 0),
                std::make_unique<Choice> (id (pid::style), "Style", styleNames(), 0, fixedChoice),
                std::make_unique<Float> (id (pid::amount), "Subtle / Wild", range (0, 100, 1), 40.0f, fixedPercent),
                std::make_unique<Choice> (id (pid::sliceMode), "Slicing", juce::StringArray { "Auto", "Grid" }, 0, fixedChoice),
                std::make_unique<Float> (id (pid::sensitivity), "Sensitivity", range (0, 100, 1), 50.0f, fixedPercent),
                std::make_unique<Choice> (id (pid::grid), "Grid slices", juce::StringArray { "4", "8", "12", "16" }, 1, fixedChoice),
                std::make_unique<Choice> (id (pid::rate), "Step rate", juce::StringArray { "1/8", "1/16", "1/32" }, 1),
                std::make_unique<Float> (id (pid::swing), "Swing", range (0, 100, 1), 0.0f, pctAttr()),
                std::make_unique<Float> (id (pid::pitch), "Pitch", range (-12, 12, 1), 0.0f,
                                         FloatAttributes().withStringFromValueFunction (semitoneText)),
                std::make_unique<Float> (id (pid::tone), "Tone", range (200, 20000, 1, 0.25f), 20000.0f,
                                         FloatAttributes().withStringFromValueFunction (toneText)),
                std::make_unique<Switch> (id (pid::mono), "Mono", true),
                std::make_unique<Choice> (id (pid::keys), "Keys", juce::StringArray { "Trigger", "Gate" }, 0),
                std::make_unique<Switch> (id (pid::patternOn), "Pattern", true),
                std::make_unique<Switch> (id (pid::delayOn), "Delay", false),
                std::make_unique<Choice> (id (pid::delayTime), "Delay time", delayNoteNames(), 2),
                std::make_unique<Float> (id (pid::delayFeedback), "Delay feedback", range (0, 90, 1), 35.0f, pctAttr()),
                std::make_unique<Float> (id (pid::delayMix), "Delay mix", range (0, 100, 1), 30.0f, pctAttr()),
                std::make_unique<Switch> (id (pid::pingPong), "Ping-pong", true),
                std::make_unique<Switch> (id (pid::reverbOn), "Reverb", false),
                std::make_unique<Float> (id (pid::reverbSize), "Reverb size", range (0, 100, 1), 55.0f, pctAttr()),
                std::make_unique<Float> (id (pid::reverbMix), "Reverb mix", range (0, 100, 1), 25.0f, pctAttr()),
                std::make_unique<Float> (id (pid::volume), "Volume", range (-24, 6, 0.1f), -3.0f,
                                         FloatAttributes().withStringFromValueFunction (decibelText)),
                std::make_unique<Float> (id (pid::bpm), "Tempo", range (60, 180, 1), 100.0f,
                                         FloatAttributes().withStringFromValueFunction (tempoText)));
    return params;
}

float Processor::raw (const juce::String& id) const
{
    // Every ID asked for is in the layout; the table lookup neither locks nor allocates.
    return apvts.getRawParameterValue (id)->load();
}

// Each pointer is looked up once, here, and read on every block without a map search. The pointers
// stay valid as long as the tree they came from.
Processor::BlockParameters::BlockParameters (juce::AudioProcessorValueTreeState& tree)
    : rate (tree.getRawParameterValue (pid::rate)),
      swing (tree.getRawParameterValue (pid::swing)),
      pitch (tree.getRawParameterValue (pid::pitch)),
      tone (tree.getRawParameterValue (pid::tone)),
      mono (tree.getRawParameterValue (pid::mono)),
      keys (tree.getRawParameterValue (pid::keys)),
      patternOn (tree.getRawParameterValue (pid::patternOn)),
      delayOn (tree.getRawParameterValue (pid::delayOn)),
      delayTime (tree.getRawParameterValue (pid::delayTime)),
      delayFeedback (tree.getRawParameterValue (pid::delayFeedback)),
      delayMix (tree.getRawParameterValue (pid::delayMix)),
      pingPong (tree.getRawParameterValue (pid::pingPong)),
      reverbOn (tree.getRawParameterValue (pid::reverbOn)),
      reverbSize (tree.getRawParameterValue (pid::reverbSize)),
      reverbMix (tree.getRawParameterValue (pid::reverbMix)),
      volume (tree.getRawParameterValue (pid::volume)),
      bpm (tree.getRawParameterValue (pid::bpm))
{
}

// The snapshot reads the atomics directly, with no lock, so it can be called from the audio
// thread. Percent parameters are scaled to fractions. For example, Swing 40 gives 0.4, and Delay
// feedback tops out at 0.9 because its range ends at 90.
Settings Processor::currentSettings() const
{
    const auto& v = blockParams;
    Settings s;
    // The choice index is clamped to 0..2 before indexing the table. A raw value outside that span
    // can therefore never read past the array.
    s.stepsPerBar = stepsPerBar[juce::jlimit (0, 2, (int) v.rate->load())];
    s.swing = v.swing->load() * 0.01f;
    s.pitch = v.pitch->load();
    s.mono = isOn (v.mono->load());
    // Keys choice index 1 is "Gate"; index 0, "Trigger", gives false.
    s.gateMode = (int) v.keys->load() == 1;
    s.patternOn = isOn (v.patternOn->load());
    s.tone = v.tone->load();
    s.delayOn = isOn (v.delayOn->load());
    // The delay time stays a choice index into delayNoteNames. The default of 2 is the list's
    // third entry.
    s.delayTime = (int) v.delayTime->load();
    s.delayFeedback = v.delayFeedback->load() * 0.01f;
    s.delayMix = v.delayMix->load() * 0.01f;
    s.pingPong = isOn (v.pingPong->load());
    s.reverbOn = isOn (v.reverbOn->load());
    s.reverbSize = v.reverbSize->load() * 0.01f;
    s.reverbMix = v.reverbMix->load() * 0.01f;
    s.volumeDb = v.volume->load();
    return s;
}

void Processor::setParam (const juce::String& id, float value)
{
    auto* param = apvts.getParameter (id);
    if (param == nullptr)
        return;
    param->beginChangeGesture();
    param->setValueNotifyingHost (param->convertTo0to1 (value));
    param->endChangeGesture();
}
} // namespace obt

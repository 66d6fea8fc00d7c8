#pragma once

// The parameter IDs, and the snapshot of parameter values that the engine and the exports read.

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>

namespace obt
{
/** String IDs of the 23 host parameters, in host order. They are the parameters' saved identity. */
namespace pid
{
    inline const juce::String slot { "obt_slot" };
    inline const juce::String style { "obt_style" };
    inline const juce::String amount { "obt_amount" };
    inline const juce::String sliceMode { "obt_slice_mode" };
    inline const juce::String sensitivity { "obt_sensitivity" };
    inline const juce::String grid { "obt_grid" };
    inline const juce::String rate { "obt_rate" };
    inline const juce::String swing { "obt_swing" };
    inline const juce::String pitch { "obt_pitch" };
    inline const juce::String tone { "obt_tone" };
    inline const juce::String mono { "obt_mono" };
    inline const juce::String keys { "obt_keys" };
    inline const juce::String patternOn { "obt_pattern" };
    inline const juce::String delayOn { "obt_delay_on" };
    inline const juce::String delayTime { "obt_delay_time" };
    inline const juce::String delayFeedback { "obt_delay_feedback" };
    inline const juce::String delayMix { "obt_delay_mix" };
    inline const juce::String pingPong { "obt_pingpong" };
    inline const juce::String reverbOn { "obt_reverb_on" };
    inline const juce::String reverbSize { "obt_reverb_size" };
    inline const juce::String reverbMix { "obt_reverb_mix" };
    inline const juce::String volume { "obt_volume" };
    inline const juce::String bpm { "obt_bpm" };
} // namespace pid

/** Parameter values in the units the engine works in: fractions 0 .. 1, Hz, dB, semitones. */
struct Settings
{
    int stepsPerBar = 16;        // 8, 16 or 32
    float swing = 0.0f;
    float pitch = 0.0f;          // semitones, -12 .. 12
    bool mono = true;
    bool gateMode = false;       // slice keys sound while held
    bool patternOn = true;
    float tone = 20000.0f;       // low-pass cutoff in Hz
    bool delayOn = false;
    int delayTime = 2;           // choice index; the lookup of beats clamps it
    float delayFeedback = 0.35f;
    float delayMix = 0.25f;
    bool pingPong = true;
    bool reverbOn = false;
    float reverbSize = 0.55f;
    float reverbMix = 0.25f;
    float volumeDb = -3.0f;
};

/** Length of one step in quarter-note beats: 4 / steps per bar, fewer than 2 steps per bar playing as 1.
    The engine schedules by it and the exports cut their cycle of 16 steps by it. */
inline double stepBeats (const Settings& s) noexcept
{
    return 4.0 / (s.stepsPerBar < 2 ? 1 : s.stepsPerBar);
}

/** Where step k (counted from beat 0, any cycle) starts, in beats: odd steps sit later by the swing, up to
    a third of a step. The engine plays hits there and the MIDI export writes them there. */
inline double stepStartBeat (std::int64_t k, const Settings& s) noexcept
{
    const double stepLen = stepBeats (s);
    return (double) k * stepLen + ((k & 1) != 0 ? s.swing * stepLen / 3.0 : 0.0);
}

/** How much faster than its own rate a slice plays for a step's pitch on top of the global pitch (the sum
    taken in single precision, as the parameter and the step hold it). */
inline double pitchRatio (int stepPitch, const Settings& s) noexcept
{
    const float semitones = (float) stepPitch + s.pitch;
    return std::pow (2.0, (double) semitones / 12.0);
}

} // namespace obt

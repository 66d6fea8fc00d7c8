#pragma once

// The tempo-synced stereo delay: two modulated lines gliding to their targets, with a filtered,
// soft-clipped feedback path, in stereo or ping-pong routing.

#include "Dsp.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>

namespace obt
{
/** The choices of the delay time: "1/16" .. "1/2". */
const juce::StringArray& delayNoteNames();

/** Delay of choice i in quarter-note beats; i is clamped to the choices. */
double delayNoteBeats (int i);

/** The delay of a choice at a tempo in samples, as the engine asks for it: tempos below 20 BPM count as 20,
    and the result lies between 1 sample and 3.9 seconds (the lines hold a little more than 4). */
double delayTimeInSamples (int choice, double bpm, double sampleRate);
} // namespace obt

namespace obt::dsp
{
struct DriftParams
{
    int type = 0;
    int stereoMode = 1;          // 1 stereo, 2 ping-pong
    double delaySamples = 1.0;   // target of the left line
    float feedback = 0.0f;
    float spread = 0.2f;
    float lowCut = 200.0f;
    float highCut = 7000.0f;
    float mod = 0.08f;
    float drive = 0.0f;
};

class Drift
{
public:
    /** Sizes the lines for delays of up to about four seconds at this rate, then resets. Allocates. */
    void prepare (double sampleRate);

    /** Empties the lines and the filters; the next block starts at its target delay. Cheap: no line is wiped. */
    void reset() noexcept;

    /** Overwrites n samples of both outputs with the wet signal; nothing when n < 1. Never allocates. Once the
        input and the repeats have fallen far below hearing it sleeps (see Sleep): the output is then silence,
        while the delay times go on gliding and the modulation turning. */
    void process (const float* inL, const float* inR, float* outL, float* outR, int n, const DriftParams& p) noexcept;

    /** True when the last block was written asleep, so that its output is all zero. */
    bool lastBlockSilent() const noexcept { return sleep.silentBlock; }

private:
    template <bool watch, bool full>
    float run (const float* inL, const float* inR, float* outL, float* outR, int n, const DriftParams& p,
               const double (&target)[2]) noexcept;

    double sampleRate = 48000.0;
    std::array<double, 2> curDelay { -1.0, -1.0 };
    double phase = 0.0;
    DelayLine lineL, lineR;
    Svf lowL, lowR, highL, highR;
    std::int64_t counter = 0; // wide: an int would overflow within hours at high rates
    Sleep sleep;
    Phasor modulation;            // sin and cos of 2 pi phase, turned sample by sample
    bool modulationStale = true;  // the phasor must be set from the phase before it turns
    std::array<double, 3> cutoffsFor { -1.0, -1.0, -1.0 };   // high cut, low cut and rate of the coefficients
};
} // namespace obt::dsp

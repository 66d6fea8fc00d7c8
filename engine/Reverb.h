#pragma once

// The hall reverb: pre-delay, two chains of allpass diffusers, an eight-line feedback delay network with
// modulated lines and damping, a soft limiter in the loop, and a high-passed stereo output.

#include "Dsp.h"

#include <array>

namespace obt::dsp
{
/** Schroeder allpass over its own ring (`buf`, `mask`, `write` come from the line): the reverb's sample loop
    runs all eight side by side (v = the value `delay` samples ago, y = gain v + x written, v - gain y out). */
struct Allpass : DelayLine
{
    int delay = 1;
    float gain = 0.6f;
};

struct ValeParams
{
    int type = 1;
    float size = 0.63f;
    float decay = 2.743f;      // seconds for the loop to fall by 60 dB
    float preDelayMs = 15.0f;
    float diffusion = 0.75f;
    float damping = 6500.0f;   // Hz
    float lowCut = 180.0f;     // Hz
    float mod = 0.25f;
    float width = 1.0f;        // 0 .. 1
    bool freeze = false;
};

class Vale
{
public:
    /** Sizes the lines, the pre-delays and the diffusers for this rate, then resets. Allocates. */
    void prepare (double sampleRate);

    /** Empties the network; the modulation phases start spread over the lines. Cheap: no buffer is wiped. */
    void reset() noexcept;

    /** Overwrites n samples of both outputs with the wet signal. Never allocates. Once the input and the tail
        have fallen far below hearing it sleeps (see Sleep): the output is then silence. */
    void process (const float* inL, const float* inR, float* outL, float* outR, int n, const ValeParams& p) noexcept;

    /** True when the last block was written asleep, so that its output is all zero. */
    bool lastBlockSilent() const noexcept { return sleep.silentBlock; }

private:
    struct Setup;
    template <bool watch, bool full>
    float run (const float* inL, const float* inR, float* outL, float* outR, int n, const Setup& s) noexcept;
    void fallAsleep() noexcept;
    std::int64_t longestMemory() const noexcept;

    double sampleRate = 48000.0;
    std::array<DelayLine, 8> lines;
    std::array<DelayLine, 2> preDelay;
    std::array<std::array<Allpass, 4>, 2> diffusers;
    std::array<float, 8> damp {};
    std::array<double, 8> phase {};
    Svf hpL, hpR;
    Sleep sleep;
    std::array<Phasor, 8> modulation;   // sin (2 pi phase[k]), turned sample by sample
    std::int64_t counter = 0;           // samples since the last reset, asleep or not
    bool modulationStale = true;        // the phasors must be set from the phases before they turn
};
} // namespace obt::dsp

#include "Reverb.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace obt::dsp
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925;
    constexpr float outputDamping = (float) (1.0 / 0.7071);

    // Line lengths in milliseconds: mutually prime-ish so that the echoes do not pile up.
    constexpr double lineMs[8] = { 31.0, 37.3, 41.1, 47.9, 53.7, 59.3, 67.1, 73.9 };

    // Diffuser delays in seconds for the left chain; the right chain is 7 % longer.
    constexpr double diffuserSeconds[4] = { 0.0047, 0.0036, 0.0127, 0.0093 };

    // Output taps: each line reaches both sides, with signs that decorrelate left from right.
    constexpr float leftSign[8] = { 1, -1, 1, 1, -1, 1, -1, -1 };
    constexpr float rightSign[8] = { 1, 1, -1, 1, 1, -1, -1, 1 };

    /** How far each line's modulation phase moves per sample. */
    double modulationStep (size_t k, const ValeParams& p, double rate)
    {
        return (0.11 + 0.07 * (double) k) * ((double) p.mod + 0.5) / rate;
    }
}

/** What the parameters of one block make of the network. */
struct Vale::Setup
{
    double baseDelay[8];
    float lineGain[8];
    double modStep[8];
    double modDepth;
    float dampCoeff;
    int pre;
    float width;
};

void Vale::prepare (double rate)
{
    sampleRate = rate;
    for (auto& line : lines)
        line.prepare ((int) (0.3 * rate) + 8);
    for (auto& line : preDelay)
        line.prepare ((int) (0.26 * rate) + 8);
    for (auto& chain : diffusers)
        for (auto& ap : chain)
            ap.prepare ((int) (0.04 * rate) + 8);
    reset();
}

void Vale::reset() noexcept
{
    for (auto& line : lines)
        line.clear();
    for (auto& line : preDelay)
        line.clear();
    for (auto& chain : diffusers)
        for (auto& ap : chain)
            ap.clear();
    damp.fill (0.0f);
    for (size_t k = 0; k < phase.size(); ++k)
        phase[k] = (double) k / 8.0;
    hpL.clear();
    hpR.clear();
    sleep.reset();
}

std::int64_t Vale::longestMemory() const noexcept
{
    return std::max ({ lines[0].mask, preDelay[0].mask, diffusers[0][0].mask }) + 1;
}

void Vale::fallAsleep() noexcept
{
    // Everything held is under the sleep level: forget it, keeping only the modulation phases.
    const auto phases = phase;
    reset();
    phase = phases;
    sleep.asleep = true;
}

void Vale::process (const float* inL, const float* inR, float* outL, float* outR, int n, const ValeParams& p) noexcept
{
    // The tail fades through the denormal range once the input stops.
    const juce::ScopedNoDenormals noDenormals;

    const double r = sampleRate;
    sleep.silentBlock = false;
    const bool quietInput = n < 1 || Sleep::isQuiet (inL, inR, n);

    if (sleep.asleep)
    {
        if (quietInput)
        {
            for (size_t k = 0; k < 8; ++k)
            {
                phase[k] += (double) n * modulationStep (k, p, r);
                phase[k] -= std::floor (phase[k]);
            }
            std::fill_n (outL, n, 0.0f);
            std::fill_n (outR, n, 0.0f);
            sleep.silentBlock = true;
            return;
        }
        sleep.reset();
    }

    Setup s;
    const double sizeScale = p.size < 0.0f ? 0.5 : 0.5 + std::min ((double) p.size, 1.0);
    const double decaySamples = std::max ((double) p.decay, 0.1) * r;

    s.modDepth = (double) p.mod * 0.0018 * r;
    for (size_t k = 0; k < 8; ++k)
    {
        s.baseDelay[k] = lineMs[k] * 0.001 * r * sizeScale;
        // Each pass through a line loses its share of 60 dB over the decay time.
        s.lineGain[k] = (float) std::pow (10.0, -3.0 * s.baseDelay[k] / decaySamples);
        s.modStep[k] = modulationStep (k, p, r);
    }

    const float diffuserGain = std::clamp (p.diffusion * 0.3f + 0.45f, 0.3f, 0.82f);
    for (size_t c = 0; c < 2; ++c)
    {
        for (size_t k = 0; k < 4; ++k)
        {
            const double product = diffuserSeconds[k] * r;
            const int d = (int) (c == 0 ? product : product * 1.07);
            diffusers[c][k].delay = d < 2 ? 1 : d;
            diffusers[c][k].gain = diffuserGain;
        }
    }

    const double dampHz = std::clamp ((double) p.damping, 500.0, 20000.0);
    s.dampCoeff = (float) (1.0 - std::exp (-twoPi * dampHz / r));

    hpL.setCutoff (p.lowCut, r, outputDamping);
    hpR.setCutoff (p.lowCut, r, outputDamping);

    const int pre = (int) ((double) p.preDelayMs * 0.001 * r);
    s.pre = pre < 2 ? 1 : std::min (pre, preDelay[0].mask);

    s.width = std::clamp (p.width, 0.0f, 1.0f);

    if (n < 1)
        return;

    if (! quietInput)
    {
        run<false> (inL, inR, outL, outR, n, s);
        sleep.quietSamples = 0;
        return;
    }

    // Quiet input: watch whether the tail has fallen under the sleep level everywhere.
    const float loudest = run<true> (inL, inR, outL, outR, n, s);
    if (sleep.heard (loudest, n, longestMemory()))
    {
        float state = std::max ({ std::abs (hpL.ic1), std::abs (hpL.ic2), std::abs (hpR.ic1), std::abs (hpR.ic2) });
        for (float d : damp)
            state = std::max (state, std::abs (d));
        if (state < Sleep::level)
            fallAsleep();
    }
}

template <bool watch>
float Vale::run (const float* inL, const float* inR, float* outL, float* outR, int n, const Setup& s) noexcept
{
    float loudest = 0.0f;

    for (int i = 0; i < n; ++i)
    {
        float xL = preDelay[0].at (s.pre);
        preDelay[0].push (inL[i]);
        float xR = preDelay[1].at (s.pre);
        preDelay[1].push (inR[i]);

        for (auto& ap : diffusers[0])
        {
            xL = ap.process (xL);
            if constexpr (watch)
                loudest = std::max (loudest, std::abs (ap.at (1)));
        }
        for (auto& ap : diffusers[1])
        {
            xR = ap.process (xR);
            if constexpr (watch)
                loudest = std::max (loudest, std::abs (ap.at (1)));
        }

        float t[8];
        for (size_t k = 0; k < 8; ++k)
        {
            phase[k] += s.modStep[k];
            if (phase[k] >= 1.0)
                phase[k] -= 1.0;

            double d = s.baseDelay[k] + 2.0 + s.modDepth * (1.0 + std::sin (twoPi * phase[k]));
            d = std::min (d >= 1.0 ? d : 1.0, (double) (lines[k].mask - 4));

            damp[k] += (lines[k].read (d) - damp[k]) * s.dampCoeff;
            t[k] = damp[k];
        }

        float sum = 0.0f;
        for (float tk : t)
            sum += tk;
        const float mean = 0.25f * sum;

        // Householder mixing (I - 2/8 J) lets every line feed every other; the limiter bounds the loop.
        for (size_t k = 0; k < 8; ++k)
        {
            float x = (t[k] - mean) * s.lineGain[k] + 0.6f * ((k & 1) == 0 ? xL : xR);
            if (std::abs (x) > 4.0f)
                x = 4.0f * std::tanh (x / 4.0f);
            lines[k].push (x);
            if constexpr (watch)
                loudest = std::max (loudest, std::abs (x));
        }

        float left = 0.0f, right = 0.0f;
        for (size_t k = 0; k < 8; ++k)
        {
            left += leftSign[k] * t[k];
            right += rightSign[k] * t[k];
        }
        left *= 0.42f;
        right *= 0.42f;

        const float mid = 0.5f * (left + right);
        const float side = 0.5f * (left - right) * s.width;
        outL[i] = hpL.highPass (mid + side);
        outR[i] = hpR.highPass (mid - side);
    }
    return loudest;
}
} // namespace obt::dsp

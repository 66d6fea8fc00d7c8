/*
 * Holds plain, sample-by-sample forms of the delay and the reverb, which the faster effects must
 * match. LiteralLine is a power-of-two ring with an integer read and a Catmull-Rom fractional
 * read. LiteralDrift runs two such rings whose delay times glide toward a target and wobble with a
 * sine, and feeds back a filtered, soft-clipped signal, either straight or crossed for ping-pong.
 * LiteralVale pre-delays each side, diffuses it through four allpasses, and feeds eight modulated,
 * damped lines that are mixed back by subtracting their mean. Both keep their delays, phases and
 * filter states from one process call to the next.
 */
#pragma once

// The delay and the reverb in their literal form, as they were first written: every sample computed, one
// sine per modulated read, plain rings that are never put to sleep. The effects must match them within
// 1e-6 however they are sped up.

#include "Delay.h"
#include "Reverb.h"

#include <array>
#include <cmath>
#include <vector>

namespace obt::test
{
/** A ring of samples with the cubic read, written the plain way. */
struct LiteralLine
{
    // The size is a power of two, so an index wraps with a bitwise and against mask. write is the
    // slot the next push fills.
    std::vector<float> buf;
    int mask = 0;
    int write = 0;

    // Rounds minSize up to a power of two, e.g. 100 to 128, and zeroes the ring. A minSize of 0 or
    // 1 gives a one-slot ring.
    void prepare (int minSize)
    {
        int size = 1;
        while (size < minSize)
            size *= 2;
        buf.assign ((size_t) size, 0.0f);
        mask = size - 1;
        write = 0;
    }

    // Since write points one past the newest sample, at (1) is the newest and at (0) is the oldest
    // slot, the one about to be overwritten. The mask also wraps negative differences.
    float at (int delay) const { return buf[(size_t) ((write - delay) & mask)]; }

    void push (float x)
    {
        buf[(size_t) write] = x;
        write = (write + 1) & mask;
    }

    // Splits write − delay into a whole part j and a fraction t, then runs the cubic over the four
    // taps around it. With write 10 and delay 1.5: x = 8.5, j = 8, t = 0.5, taps 7..10.
    float read (double delay) const
    {
        const double x = (double) write - delay;
        const double j = std::floor (x);
        const float t = (float) (x - j);
        const int i = (int) j;
        const auto tap = [this] (int index) { return buf[(size_t) (index & mask)]; };
        return dsp::catmullRom (tap (i - 1), tap (i), tap (i + 1), tap (i + 2), t);
    }
};

struct LiteralDrift
{
    double sampleRate = 48000.0;
    // A negative value means the delays are unset, so the first block starts at its targets
    // instead of gliding up from zero.
    double curDelay[2] = { -1.0, -1.0 };
    double phase = 0.0;
    LiteralLine lineL, lineR;
    dsp::Svf lowL, lowR, highL, highR;
    // Counts every processed sample, so the filter refresh below falls on the same absolute
    // samples however blocks are cut.
    std::int64_t counter = 0;

    explicit LiteralDrift (double rate) : sampleRate (rate)
    {
        // At 48 kHz this asks for 201608 slots and gets 262144.
        lineL.prepare ((int) (4.2 * rate) + 8);
        lineR.prepare ((int) (4.2 * rate) + 8);
    }

    void process (const float* inL, const float* inR, float* outL, float* outR, int n, const dsp::DriftParams& p)
    {
        const juce::ScopedNoDenormals noDenormals;
        const double twoPi = 6.283185307179586476925;
        const float damping = (float) (1.0 / 0.7071);
        // The upper bound, mask − 4, keeps the taps one before and two after the read point off
        // the newest samples.
        const auto clampDelay = [] (double d, const LiteralLine& line)
        { return std::min (d >= 1.0 ? d : 1.0, (double) (line.mask - 4)); };
        // The output stays under 4 in magnitude: 1 maps to 0.8 and 4 maps to 2.
        const auto softClip = [] (float x) { return x / (1.0f + 0.25f * std::abs (x)); };

        const double r = sampleRate;
        const bool pingPong = p.stereoMode == 2;
        // Ping-pong uses one time on both lines. Otherwise spread stretches the right line: a
        // spread of 1 gives 1.5 × the delay.
        const double target[2] = { p.delaySamples,
                                   pingPong ? p.delaySamples : ((double) p.spread * 0.5 + 1.0) * p.delaySamples };
        if (curDelay[0] < 0.0)
        {
            curDelay[0] = target[0];
            curDelay[1] = target[1];
        }
        // A one-pole glide with a 60 ms time constant closes about 0.000347 of the gap per sample
        // at 48 kHz.
        const double glide = 1.0 - std::exp (-1.0 / (0.06 * r));
        // A mod of 1 swings the delay by up to 168 samples at 48 kHz. The sine runs at 0.35 Hz
        // plus 1.2 Hz per unit of mod.
        const double depth = (double) p.mod * 0.0035 * r;
        const double phaseStep = (1.2 * (double) p.mod + 0.35) / r;

        for (int i = 0; i < n; ++i)
        {
            // Coefficients are refreshed only on every 16th absolute sample.
            if (((counter + i) & 15) == 0)
            {
                lowL.setCutoff (p.highCut, r, damping);
                lowR.setCutoff (p.highCut, r, damping);
                highL.setCutoff (p.lowCut, r, damping);
                highR.setCutoff (p.lowCut, r, damping);
            }
            curDelay[0] += (target[0] - curDelay[0]) * glide;
            curDelay[1] += (target[1] - curDelay[1]) * glide;
            const double dL = clampDelay (curDelay[0] + std::sin (twoPi * phase) * depth, lineL);
            // The right sine runs a quarter cycle ahead of the left.
            const double dR = clampDelay (curDelay[1] + std::sin (twoPi * (phase + 0.25)) * depth, lineR);
            const float yL = lineL.read (dL);
            const float yR = lineR.read (dR);
            phase += phaseStep;
            if (phase >= 1.0)
                phase -= 1.0;
            const float fbL = highL.highPass (lowL.lowPass (yL)) * p.feedback;
            const float fbR = highR.highPass (lowR.lowPass (yR)) * p.feedback;
            // The left line takes the mono input plus the right feedback, and the right line takes
            // only the left feedback, so echoes alternate sides.
            if (pingPong)
            {
                lineL.push (softClip ((inL[i] + inR[i]) * 0.5f + fbR));
                lineR.push (softClip (fbL));
            }
            else
            {
                lineL.push (softClip (inL[i] + fbL));
                lineR.push (softClip (inR[i] + fbR));
            }
            // Only the delayed reads reach the output; the dry input does not.
            outL[i] = yL;
            outR[i] = yR;
        }
        counter += n;
    }
};

struct LiteralVale
{
    // Writes x + g·v and returns v − g·(x + g·v), where v is the sample delay back.
    struct Allpass : LiteralLine
    {
        int delay = 1;
        float gain = 0.6f;
        float process (float x)
        {
            const float v = at (delay);
            const float y = gain * v + x;
            push (y);
            return v - gain * y;
        }
    };

    double sampleRate = 48000.0;
    std::array<LiteralLine, 8> lines;
    std::array<LiteralLine, 2> preDelay;
    std::array<std::array<Allpass, 4>, 2> diffusers;
    // damp is each line's low-pass state. phase is each line's LFO, started k/8 of a cycle apart.
    std::array<float, 8> damp {};
    std::array<double, 8> phase {};
    dsp::Svf hpL, hpR;

    explicit LiteralVale (double rate) : sampleRate (rate)
    {
        for (auto& line : lines)
            line.prepare ((int) (0.3 * rate) + 8);
        for (auto& line : preDelay)
            line.prepare ((int) (0.26 * rate) + 8);
        for (auto& chain : diffusers)
            for (auto& ap : chain)
                ap.prepare ((int) (0.04 * rate) + 8);
        for (size_t k = 0; k < phase.size(); ++k)
            phase[k] = (double) k / 8.0;
    }

    void process (const float* inL, const float* inR, float* outL, float* outR, int n, const dsp::ValeParams& p)
    {
        const juce::ScopedNoDenormals noDenormals;
        const double twoPi = 6.283185307179586476925;
        const double lineMs[8] = { 31.0, 37.3, 41.1, 47.9, 53.7, 59.3, 67.1, 73.9 };
        const double diffuserSeconds[4] = { 0.0047, 0.0036, 0.0127, 0.0093 };
        const float leftSign[8] = { 1, -1, 1, 1, -1, 1, -1, -1 };
        const float rightSign[8] = { 1, 1, -1, 1, 1, -1, -1, 1 };

        const double r = sampleRate;
        // The scale runs from 0.5 to 1.5; a size of 0.3 gives 0.8.
        const double sizeScale = p.size < 0.0f ? 0.5 : 0.5 + std::min ((double) p.size, 1.0);
        const double decaySamples = std::max ((double) p.decay, 0.1) * r;
        double baseDelay[8];
        float lineGain[8];
        double modStep[8];
        const double modDepth = (double) p.mod * 0.0018 * r;
        for (size_t k = 0; k < 8; ++k)
        {
            baseDelay[k] = lineMs[k] * 0.001 * r * sizeScale;
            // Scales each pass so that a line falls 60 dB over decay seconds. A line a tenth of
            // the decay long gets 10^−0.3 ≈ 0.5.
            lineGain[k] = (float) std::pow (10.0, -3.0 * baseDelay[k] / decaySamples);
            modStep[k] = (0.11 + 0.07 * (double) k) * ((double) p.mod + 0.5) / r;
        }
        const float diffuserGain = std::clamp (p.diffusion * 0.3f + 0.45f, 0.3f, 0.82f);
        for (size_t c = 0; c < 2; ++c)
            for (size_t k = 0; k < 4; ++k)
            {
                const double product = diffuserSeconds[k] * r;
                // The right side is 7% longer. At 48 kHz the first allpass gets 225 samples on the
                // left and 241 on the right; anything under 2 becomes 1.
                const int d = (int) (c == 0 ? product : product * 1.07);
                diffusers[c][k].delay = d < 2 ? 1 : d;
                diffusers[c][k].gain = diffuserGain;
            }
        const float dampCoeff = (float) (1.0 - std::exp (-twoPi * std::clamp ((double) p.damping, 500.0, 20000.0) / r));
        hpL.setCutoff (p.lowCut, r, (float) (1.0 / 0.7071));
        hpR.setCutoff (p.lowCut, r, (float) (1.0 / 0.7071));
        int pre = (int) ((double) p.preDelayMs * 0.001 * r);
        // Keeps the pre-delay between 1 sample and mask.
        pre = pre < 2 ? 1 : std::min (pre, preDelay[0].mask);
        const float width = std::clamp (p.width, 0.0f, 1.0f);

        for (int i = 0; i < n; ++i)
        {
            // Reading before the push means pre = 1 returns the previous input.
            float xL = preDelay[0].at (pre);
            preDelay[0].push (inL[i]);
            float xR = preDelay[1].at (pre);
            preDelay[1].push (inR[i]);
            for (auto& ap : diffusers[0])
                xL = ap.process (xL);
            for (auto& ap : diffusers[1])
                xR = ap.process (xR);

            float t[8];
            for (size_t k = 0; k < 8; ++k)
            {
                phase[k] += modStep[k];
                if (phase[k] >= 1.0)
                    phase[k] -= 1.0;
                // The modulation adds between 0 and 2 × modDepth on top of a 2-sample offset.
                double d = baseDelay[k] + 2.0 + modDepth * (1.0 + std::sin (twoPi * phase[k]));
                d = std::min (d >= 1.0 ? d : 1.0, (double) (lines[k].mask - 4));
                damp[k] += (lines[k].read (d) - damp[k]) * dampCoeff;
                t[k] = damp[k];
            }
            float sum = 0.0f;
            for (float tk : t)
                sum += tk;
            // Subtracting 2/8 of the sum from each line is the Householder reflection I −
            // (2/N)·11ᵀ, which mixes the lines without changing their total energy.
            const float mean = 0.25f * sum;
            for (size_t k = 0; k < 8; ++k)
            {
                // Even lines take the left input and odd lines the right. Values beyond ±4 are
                // bent back with tanh.
                float x = (t[k] - mean) * lineGain[k] + 0.6f * ((k & 1) == 0 ? xL : xR);
                if (std::abs (x) > 4.0f)
                    x = 4.0f * std::tanh (x / 4.0f);
                lines[k].push (x);
            }
            float left = 0.0f, right = 0.0f;
            for (size_t k = 0; k < 8; ++k)
            {
                left += leftSign[k] * t[k];
                right += rightSign[k] * t[k];
            }
            left *= 0.42f;
            right *= 0.42f;
            // A width of 0 collapses the output to mid; the result is then high-passed at lowCut.
            const float mid = 0.5f * (left + right);
            const float side = 0.5f * (left - right) * width;
            outL[i] = hpL.highPass (mid + side);
            outR[i] = hpR.highPass (mid - side);
        }
    }
};
} // namespace obt::test

#include "Delay.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace obt
{
const juce::StringArray& delayNoteNames()
{
    static const juce::StringArray names { "1/16", "1/8", "1/8D", "1/4", "1/4D", "1/2" };
    return names;
}

double delayNoteBeats (int i)
{
    static constexpr double beats[] = { 0.25, 0.5, 0.75, 1.0, 1.5, 2.0 };
    return beats[std::clamp (i, 0, 5)];
}

double delayTimeInSamples (int choice, double bpm, double sampleRate)
{
    const double d = delayNoteBeats (choice) * 60.0 / std::max (bpm, 20.0) * sampleRate;
    return d < 1.0 ? 1.0 : std::min (d, 3.9 * sampleRate);
}
} // namespace obt

namespace obt::dsp
{
namespace
{
    constexpr double twoPi = 6.283185307179586476925;
    constexpr float feedbackDamping = (float) (1.0 / 0.7071);

    float softClip (float x) noexcept { return x / (1.0f + 0.25f * std::abs (x)); }

    double clampDelay (double d, const DelayLine& line) noexcept
    {
        // Written so that a NaN also lands on the shortest delay rather than on an arbitrary index.
        return std::min (d >= 1.0 ? d : 1.0, (double) (line.mask - 4));
    }
}

void Drift::prepare (double rate)
{
    sampleRate = rate;
    const int minSize = (int) (4.2 * rate) + 8;
    lineL.prepare (minSize);
    lineR.prepare (minSize);
    reset();
}

void Drift::reset() noexcept
{
    lineL.clear();
    lineR.clear();
    for (auto* f : { &lowL, &lowR, &highL, &highR })
        f->clear();
    curDelay = { -1.0, -1.0 };
    phase = 0.0;
    counter = 0;
}

void Drift::process (const float* inL, const float* inR, float* outL, float* outR, int n, const DriftParams& p) noexcept
{
    if (n < 1)
        return;

    // The feedback tail and the filter states fade through the denormal range when the input stops.
    const juce::ScopedNoDenormals noDenormals;

    const double r = sampleRate;
    const bool pingPong = p.stereoMode == 2;
    const double target[2] = { p.delaySamples,
                               pingPong ? p.delaySamples : ((double) p.spread * 0.5 + 1.0) * p.delaySamples };

    if (curDelay[0] < 0.0)
        curDelay = { target[0], target[1] };

    const double glide = 1.0 - std::exp (-1.0 / (0.06 * r));
    const double depth = (double) p.mod * 0.0035 * r;
    const double phaseStep = (1.2 * (double) p.mod + 0.35) / r;

    for (int i = 0; i < n; ++i)
    {
        if (((counter + i) & 15) == 0)
        {
            lowL.setCutoff (p.highCut, r, feedbackDamping);
            lowR.setCutoff (p.highCut, r, feedbackDamping);
            highL.setCutoff (p.lowCut, r, feedbackDamping);
            highR.setCutoff (p.lowCut, r, feedbackDamping);
        }

        curDelay[0] += (target[0] - curDelay[0]) * glide;
        curDelay[1] += (target[1] - curDelay[1]) * glide;

        const double dL = clampDelay (curDelay[0] + std::sin (twoPi * phase) * depth, lineL);
        const double dR = clampDelay (curDelay[1] + std::sin (twoPi * (phase + 0.25)) * depth, lineR);
        const float yL = lineL.read (dL);
        const float yR = lineR.read (dR);

        phase += phaseStep;
        if (phase >= 1.0)
            phase -= 1.0;

        const float fbL = highL.highPass (lowL.lowPass (yL)) * p.feedback;
        const float fbR = highR.highPass (lowR.lowPass (yR)) * p.feedback;

        if (pingPong)
        {
            // The mono sum enters on the left only; every repeat then crosses to the other side.
            lineL.push (softClip ((inL[i] + inR[i]) * 0.5f + fbR));
            lineR.push (softClip (fbL));
        }
        else
        {
            lineL.push (softClip (inL[i] + fbL));
            lineR.push (softClip (inR[i] + fbR));
        }

        outL[i] = yL;
        outR[i] = yR;
    }

    counter += n;
}
} // namespace obt::dsp

#pragma once

// Core-level pieces of work shared by the core benchmarks and scripts/profile.sh.

#include "Slicing.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace obt::bench
{
/** Thirty seconds of a stereo phrase (sung-like tones with breaths between), mixed to mono as a load does. */
inline std::vector<float> longPhrase (double rate)
{
    const int length = (int) std::lround (30.0 * rate);
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();

    std::mt19937 rng (7);
    std::uniform_real_distribution<double> unit (0.0, 1.0);
    for (double t = 0.1; t < 30.0; t += 0.1 + 0.3 * unit (rng))
    {
        const double hz = 150.0 + 400.0 * unit (rng);
        const double gain = 0.1 + 0.5 * unit (rng);
        const int from = (int) std::lround (t * rate);
        const int to = std::min (length, from + (int) std::lround ((0.1 + 0.4 * unit (rng)) * rate));
        for (int i = from; i < to; ++i)
        {
            const double phase = 2.0 * 3.141592653589793 * hz * (i - from) / rate;
            const double env = std::min (1.0, (i - from) / (0.01 * rate)) * std::min (1.0, (to - i) / (0.02 * rate));
            buffer.addSample (0, i, (float) (gain * env * std::sin (phase)));
            buffer.addSample (1, i, (float) (gain * env * std::sin (phase + 0.3)));
        }
        t += (to - from) / rate;
    }
    return mixToMono (buffer);
}
} // namespace obt::bench

// The delay and the reverb against their literal forms over long renders at the common rates and every block
// cutting: sound, a silence long enough for the effect to fall asleep (its clocks moving on, the delay time
// changing meanwhile), and sound again.

#include "EffectReferences.h"
#include "EffectTestSupport.h"

#include <gtest/gtest.h>

using namespace obt;
using test::Stereo;

namespace
{
/** Noise of `amplitude` from `from` to `to` seconds, silence elsewhere. */
void addBurst (Stereo& s, double rate, double from, double to, float amplitude, std::uint32_t seed)
{
    const auto start = (size_t) (from * rate), end = std::min (s.size(), (size_t) (to * rate));
    const auto burst = test::noise (end - start, amplitude, seed);
    std::copy (burst.l.begin(), burst.l.end(), s.l.begin() + (long) start);
    std::copy (burst.r.begin(), burst.r.end(), s.r.begin() + (long) start);
}

struct Render
{
    Stereo out;
    bool slept = false;
};

/** Runs `in` through an effect in blocks, with `first` up to sample `split` and `second` from there on (a
    block that holds the split is cut there). */
template <typename Effect, typename Params>
Render render (Effect& fx, const Stereo& in, int block, const Params& first, const Params& second, size_t split)
{
    Render r { Stereo (in.size()) };
    for (size_t i = 0, n = 0; i < in.size(); i += n)
    {
        n = std::min ((size_t) block, in.size() - i);
        if (i < split)
            n = std::min (n, split - i);
        fx.process (in.l.data() + i, in.r.data() + i, r.out.l.data() + i, r.out.r.data() + i, (int) n,
                    i < split ? first : second);
        if constexpr (requires { fx.lastBlockSilent(); })
            r.slept = r.slept || fx.lastBlockSilent();
    }
    return r;
}

double worstDifference (const Stereo& a, const Stereo& b)
{
    double worst = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        worst = std::max ({ worst, (double) std::abs (a.l[i] - b.l[i]), (double) std::abs (a.r[i] - b.r[i]) });
    return worst;
}

/** Renders with the effect and with its literal form at every rate and block cutting; they must agree
    within 1e-6 throughout, and the effect must have slept in the silence. */
template <typename Effect, typename Literal, typename MakeParams>
void expectLiteralOutput (double seconds, double silenceFrom, double soundAgain, double paramsChange, MakeParams params)
{
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        Stereo in ((size_t) (seconds * rate));
        addBurst (in, rate, 0.0, silenceFrom, 0.5f, 1);
        addBurst (in, rate, soundAgain, soundAgain + 0.3, 0.8f, 2);
        const auto split = (size_t) (paramsChange * rate);
        const auto first = params (rate, false), second = params (rate, true);

        Literal literal (rate);
        const auto expected = render (literal, in, 512, first, second, split).out;
        ASSERT_GT (test::energy (expected.l, (size_t) (soundAgain * rate), in.size()), 1.0) << rate;

        for (int block : { 1, 37, 512, 4096 })
        {
            Effect fx;
            fx.prepare (rate);
            const auto got = render (fx, in, block, first, second, split);
            EXPECT_TRUE (got.slept) << rate << " Hz, blocks of " << block;
            EXPECT_LE (worstDifference (got.out, expected), 1.0e-6) << rate << " Hz, blocks of " << block;
        }
    }
}
} // namespace

TEST (DelayAgainstItsLiteralForm, MatchesThroughSoundSleepAndWakingAtEveryRateAndBlockCutting)
{
    // Feedback 0, so that the lines empty in one pass; the tempo changes while the delay sleeps, and the
    // delay time glides on meanwhile.
    expectLiteralOutput<dsp::Drift, test::LiteralDrift> (8.0, 0.2, 6.9, 6.6, [] (double rate, bool later)
    {
        dsp::DriftParams p;
        p.stereoMode = later ? 1 : 2;
        p.delaySamples = delayTimeInSamples (2, later ? 97.0 : 120.0, rate);
        p.feedback = later ? 0.5f : 0.0f;
        return p;
    });
}

TEST (ReverbAgainstItsLiteralForm, MatchesThroughSoundSleepAndWakingAtEveryRateAndBlockCutting)
{
    // The smallest hall, whose tail falls under the sleep level within two seconds; the size changes for the
    // second sound.
    expectLiteralOutput<dsp::Vale, test::LiteralVale> (3.6, 0.1, 2.6, 2.5, [] (double, bool later)
    {
        dsp::ValeParams p;
        const float size = later ? 0.7f : 0.0f;
        p.size = size * 0.6f + 0.3f;
        p.decay = std::pow (size, 1.5f) * 5.5f + 0.5f;
        return p;
    });
}

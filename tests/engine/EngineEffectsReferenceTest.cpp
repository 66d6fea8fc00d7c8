// The end of an engine block against its literal form: the dry signal through the literal delay and reverb
// (EffectReferences.h), mixed sample by sample. Over a hit, a silence long enough for both effects to sleep
// (and for the engine to write exact silence meanwhile) and a hit again, at the common rates and every block
// cutting, the engine must agree within 1e-6.

#include "EffectReferences.h"
#include "EffectTestSupport.h"
#include "EngineTestKit.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace obt;
using namespace obt::test;

namespace
{
Settings effectSettings()
{
    auto s = unitySettings();
    s.mono = false;
    s.delayOn = true;
    s.delayFeedback = 0.0f;   // one repeat, so that the delay sleeps once its lines have gone round
    s.delayMix = 0.4f;
    s.reverbOn = true;
    s.reverbSize = 0.0f;   // the shortest tail, so that the reverb sleeps soon
    s.reverbMix = 0.5f;
    s.tone = 20000.0f;   // open: a filter closed down keeps ringing far under hearing and the mix never rests
    return s;
}

struct Render
{
    std::vector<float> left, right, dryLeft, dryRight;
    bool delaySlept = false, reverbSlept = false;
    int silentSamples = 0;
};

/** The engine over `total` samples in blocks of `block`, slice keys at the given samples, the clock stopped,
    with denormals flushed as the processor has them. */
Render runEngine (double rate, int block, int total, const std::vector<int>& hits)
{
    const juce::ScopedNoDenormals noDenormals;
    EngineRig rig (4096, effectSettings());
    rig.engine.prepare (rate, 4096);
    Render r;
    for (auto* v : { &r.left, &r.right, &r.dryLeft, &r.dryRight })
        v->assign ((size_t) total, 0.0f);

    for (int o = 0; o < total; o += block)
    {
        const int n = std::min (block, total - o);
        juce::MidiBuffer midi;
        for (int at : hits)
            if (at >= o && at < o + n)
                midi.addEvent (noteOn (60 + at % 7, 110), at - o);
        rig.engine.process (r.left.data() + o, r.right.data() + o, n, 0.0, 120.0, false, 0, &rig.kit, &midi, false);
        std::copy_n (rig.engine.dry.getReadPointer (0), n, r.dryLeft.data() + o);
        std::copy_n (rig.engine.dry.getReadPointer (1), n, r.dryRight.data() + o);
        r.delaySlept = r.delaySlept || rig.engine.delayEffect.lastBlockSilent();
        r.reverbSlept = r.reverbSlept || rig.engine.reverbEffect.lastBlockSilent();
        if (rig.engine.delayEffect.lastBlockSilent() && rig.engine.reverbEffect.lastBlockSilent())
            for (int i = o; i < o + n; ++i)
                r.silentSamples += r.left[(size_t) i] == 0.0f && r.right[(size_t) i] == 0.0f ? 1 : 0;
    }
    return r;
}

/** The literal end of the block: the engine's dry signal through the literal effects, mixed at the
    settings' constant targets (the ramps start there and never move). */
void literalMix (double rate, const Render& r, std::vector<float>& left, std::vector<float>& right)
{
    const auto s = effectSettings();
    LiteralDrift delay (rate);
    LiteralVale reverb (rate);
    dsp::DriftParams dp;
    dp.stereoMode = s.pingPong ? 2 : 1;
    dp.delaySamples = delayTimeInSamples (s.delayTime, 120.0, rate);
    dp.feedback = s.delayFeedback;
    dsp::ValeParams vp;
    vp.size = s.reverbSize * 0.6f + 0.3f;
    vp.decay = std::pow (s.reverbSize, 1.5f) * 5.5f + 0.5f;
    const float vol = std::pow (10.0f, s.volumeDb * 0.05f);

    const size_t total = r.dryLeft.size();
    std::vector<float> el (total), er (total), il (total), ir (total), rl (total), rr (total);
    delay.process (r.dryLeft.data(), r.dryRight.data(), el.data(), er.data(), (int) total, dp);
    for (size_t i = 0; i < total; ++i)
    {
        il[i] = r.dryLeft[i] + el[i] * s.delayMix;
        ir[i] = r.dryRight[i] + er[i] * s.delayMix;
    }
    reverb.process (il.data(), ir.data(), rl.data(), rr.data(), (int) total, vp);
    left.resize (total);
    right.resize (total);
    for (size_t i = 0; i < total; ++i)
    {
        left[i] = (r.dryLeft[i] + el[i] * s.delayMix + rl[i] * s.reverbMix) * vol;
        right[i] = (r.dryRight[i] + er[i] * s.delayMix + rr[i] * s.reverbMix) * vol;
    }
}
} // namespace

TEST (EngineEffectsAgainstTheirLiteralForm, MatchThroughSoundSleepAndWaking)
{
    struct Case { double rate; std::vector<int> blocks; };
    const Case cases[] = { { 48000.0, { 1, 37, 512, 4096 } }, { 44100.0, { 512 } }, { 96000.0, { 37 } }, { 192000.0, { 4096 } } };
    for (const auto& c : cases)
    {
        // Hits at the start, nearly eight seconds of silence (the delay's lines hold more than five), a hit.
        const int total = (int) (8.6 * c.rate);
        const std::vector<int> hits { 100, (int) (0.05 * c.rate), (int) (7.9 * c.rate) };

        std::vector<float> expectedLeft, expectedRight;
        for (int block : c.blocks)
        {
            const auto got = runEngine (c.rate, block, total, hits);
            if (expectedLeft.empty())
                literalMix (c.rate, got, expectedLeft, expectedRight);

            EXPECT_TRUE (got.delaySlept && got.reverbSlept) << c.rate << " Hz, blocks of " << block;
            EXPECT_GT (got.silentSamples, (int) c.rate) << c.rate << " Hz, blocks of " << block;
            double worst = 0.0;
            for (size_t i = 0; i < got.left.size(); ++i)
                worst = std::max ({ worst, (double) std::abs (got.left[i] - expectedLeft[i]),
                                    (double) std::abs (got.right[i] - expectedRight[i]) });
            EXPECT_LE (worst, 1.0e-6) << c.rate << " Hz, blocks of " << block;
            EXPECT_GT (energy (expectedLeft, (size_t) (7.9 * c.rate), (size_t) total), 1.0e-3) << c.rate;
        }
    }
}

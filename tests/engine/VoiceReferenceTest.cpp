// The voices against their literal form: every sample of every voice with every check, as the voice loop was
// first written. Long renders at the common rates and every block cutting, with starts and releases of all
// kinds at unrelated samples, must come out the same to the bit.

#include "EngineTestKit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

using namespace obt;
using namespace obt::test;

namespace
{
/** Engine::render as first written: one sample at a time, every check at every sample. */
void literalRender (Engine& e, float* left, float* right, int from, int to)
{
    if (to <= from || e.lastSample == nullptr)
        return;
    const auto& audio = e.lastSample->audio;
    const int channels = audio.getNumChannels();
    const std::int64_t last = audio.getNumSamples() - 1;
    const float* c0 = audio.getReadPointer (0);
    const float* c1 = audio.getReadPointer (std::min (channels, 2) - 1);
    const float attack = 1.0f / (0.002f * (float) e.sampleRate);
    const double shortRelease = 0.004 * e.sampleRate;
    const double longRelease = 0.02 * e.sampleRate;

    for (auto& v : e.voices)
    {
        if (! v.active)
            continue;
        const bool gateKey = v.key >= 0 && e.settings.gateMode;
        const float release = 1.0f / (float) (gateKey ? longRelease : shortRelease);
        for (int i = from; i < to; ++i)
        {
            if (v.state == 2)
            {
                v.env -= release;
                if (v.env <= 0.0f)
                {
                    v.active = false;
                    break;
                }
            }
            else
            {
                if (v.state == 0)
                {
                    v.env += attack;
                    if (v.env >= 1.0f)
                    {
                        v.env = 1.0f;
                        v.state = 1;
                    }
                }
                if (v.remaining >= 0 && v.remaining-- == 0)
                    v.state = 2;
                if (((double) v.length - v.pos) / v.rate <= shortRelease)
                    v.state = 2;
            }
            const double x = v.reverse ? ((double) v.start + v.length - 1.0) - v.pos : (double) v.start + v.pos;
            const auto j = (std::int64_t) std::floor (x);
            const float t = (float) (x - (double) j);
            const auto at = [last, j] (const float* c, int offset) { return c[std::clamp<std::int64_t> (j + offset, 0, last)]; };
            const float out0 = dsp::catmullRom (at (c0, -1), at (c0, 0), at (c0, 1), at (c0, 2), t);
            const float out1 = dsp::catmullRom (at (c1, -1), at (c1, 0), at (c1, 1), at (c1, 2), t);
            left[i] += out0 * v.env * v.gain;
            right[i] += out1 * v.env * v.gain;
            v.pos += v.rate;
            if (v.pos >= v.length)
            {
                v.active = false;
                break;
            }
        }
    }
}

/** A sound of 3 s at 44.1 kHz with detail in every sample, cut into slices that touch both of its ends. */
Kit detailedKit()
{
    const int n = 3 * 44100;
    std::vector<float> l ((size_t) n), r ((size_t) n);
    std::uint32_t x = 5;
    for (int i = 0; i < n; ++i)
    {
        x = x * 1664525u + 1013904223u;
        const float noise = (float) (x >> 8) / 8388608.0f - 1.0f;
        l[(size_t) i] = 0.6f * std::sin (0.013f * (float) i) + 0.3f * noise;
        r[(size_t) i] = 0.5f * std::sin (0.021f * (float) i + 1.0f) - 0.2f * noise;
    }
    std::vector<Slice> slices;
    const int bounds[] = { 0, 3, 7, 4000, 30000, 61000, 90000, 120000, n - 5, n };
    for (int k = 0; k + 1 < (int) std::size (bounds); ++k)
        slices.push_back ({ idAt (k), bounds[k], bounds[k + 1] });
    return kitOf (soundOf (l, r, 44100.0), slices);
}

/** What happens at a sample of the run: a start of some kind, or a release of voices. */
struct Event
{
    int at;
    std::function<void (Engine&)> apply;
};

/** Starts of every kind (pattern, slice key, audition; lengths in seconds, fractions and whole slices;
    pitched up and down; reversed), releases of single notes and of everything, more than 24 voices at once. */
std::vector<Event> busyScript (double rate, const Kit& kit)
{
    std::vector<Event> events;
    std::uint32_t x = 11;
    const auto next = [&x] (std::uint32_t range) { x = x * 1664525u + 1013904223u; return (int) ((x >> 8) % range); };
    const int total = (int) (2.5 * rate);
    for (int e = 0; e < 120; ++e)
    {
        const int at = next ((std::uint32_t) total);
        const int slice = idAt (next ((std::uint32_t) kit.slices.size()));
        const int kind = next (6);
        const int pitch = next (25) - 12;
        const bool reverse = next (2) == 1;
        const double lengths[] = { 0.0, 0.05, 0.4, -0.3, -0.9, 0.0004 };
        const double length = lengths[next (6)];
        const float gain = 0.2f + 0.1f * (float) next (8);
        if (kind <= 2)
            events.push_back ({ at, [&kit, slice, gain, length, pitch, reverse] (Engine& en)
                                { en.startVoice (kit, slice, gain, length, pitch, reverse, -1); } });
        else if (kind == 3)
            events.push_back ({ at, [&kit, slice, gain, at] (Engine& en)
                                { en.startVoice (kit, slice, gain, 0.0, 0, false, 60 + at % 16); } });
        else if (kind == 4)
            events.push_back ({ at, [at] (Engine& en)
                                {
                                    for (auto& v : en.voices)
                                        if (v.active && v.key == 60 + at % 16)
                                            v.state = 2;
                                } });
        else
            events.push_back ({ at, [] (Engine& en) { if (en.voiceStarts % 7 == 0) en.allOff(); } });
    }
    std::stable_sort (events.begin(), events.end(), [] (const Event& a, const Event& b) { return a.at < b.at; });
    return events;
}

/** Renders the script into left and right with `render`, in blocks of `block`, the events splitting them. */
void play (Engine& e, const std::vector<Event>& events, int total, int block, std::vector<float>& left,
           std::vector<float>& right, const std::function<void (Engine&, float*, float*, int, int)>& render)
{
    left.assign ((size_t) total, 0.0f);
    right.assign ((size_t) total, 0.0f);
    size_t next = 0;
    for (int o = 0; o < total; o += block)
    {
        const int end = std::min (total, o + block);
        int from = o;
        for (; next < events.size() && events[next].at < end; ++next)
        {
            render (e, left.data(), right.data(), from, events[next].at);
            from = events[next].at;
            events[next].apply (e);
        }
        render (e, left.data(), right.data(), from, end);
    }
}
} // namespace

TEST (VoicesAgainstTheirLiteralForm, MatchToTheBitAtEveryRateAndBlockCutting)
{
    const auto kit = detailedKit();
    for (double rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
    {
        for (bool gateMode : { false, true })
        {
            Settings s = unitySettings();
            s.mono = false;
            s.gateMode = gateMode;
            s.pitch = 0.5f;
            const auto events = busyScript (rate, kit);
            const int total = (int) (3.0 * rate);

            for (int block : { 1, 37, 512, 4096 })
            {
                EngineRig rig (4096, s, kit);
                rig.engine.prepare (rate, 4096);
                rig.block (64, 0.0, { .playing = false });   // takes the kit's sound
                Engine reference = rig.engine;

                std::vector<float> l, r, refL, refR;
                play (rig.engine, events, total, block, l, r,
                      [] (Engine& e, float* a, float* b, int from, int to) { e.render (a, b, from, to); });
                play (reference, events, total, block, refL, refR, literalRender);

                ASSERT_GT (reference.voiceStarts, 60) << rate;
                EXPECT_TRUE (l == refL && r == refR) << rate << " Hz, blocks of " << block << ", gate " << gateMode;
                for (size_t v = 0; v < reference.voices.size(); ++v)
                {
                    EXPECT_EQ (rig.engine.voices[v].active, reference.voices[v].active);
                    EXPECT_EQ (rig.engine.voices[v].pos, reference.voices[v].pos);
                    EXPECT_EQ (rig.engine.voices[v].env, reference.voices[v].env);
                }
            }
        }
    }
}

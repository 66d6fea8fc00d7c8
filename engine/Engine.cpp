#include "Engine.h"

#include <algorithm>
#include <cmath>

namespace obt
{
namespace
{
    constexpr int slotKeyCount = patternSlots;
    constexpr int sliceKeyCount = maxSlices;

    // 1/Q of a Butterworth pair of poles, as the tone filter has always used it.
    constexpr float toneDamping = 1.0f / 0.707f;

    // Beyond this the clock's beat count no longer resolves single samples, and step numbers would not
    // fit the integers they are counted in.
    constexpr double largestUsableBeat = 1.0e15;

    bool isSlotKey (int note) { return note >= Engine::slotKeyBase && note < Engine::slotKeyBase + slotKeyCount; }
    bool isSliceKey (int note) { return note >= Engine::sliceKeyBase && note < Engine::sliceKeyBase + sliceKeyCount; }

    /** The few MIDI messages the engine answers, read straight from the buffer's bytes (a juce::MidiMessage
        would allocate for a long system-exclusive message). */
    struct KeyMessage
    {
        enum Type { other, noteOn, noteOff, allOff };

        Type type = other;
        int pos = 0;       // clamped into the block
        int note = 0;
        int velocity = 0;
    };

    KeyMessage readMessage (const juce::MidiMessageMetadata& m, int n)
    {
        KeyMessage k;
        k.pos = m.samplePosition < 0 ? 0 : std::min (m.samplePosition, n - 1);
        if (m.numBytes < 3 || m.data == nullptr)
            return k;

        const int status = m.data[0] & 0xf0;
        const int d1 = m.data[1] & 0x7f;
        const int d2 = m.data[2] & 0x7f;

        if (status == 0x90 && d2 > 0)
            k.type = KeyMessage::noteOn;
        else if (status == 0x80 || status == 0x90)
            k.type = KeyMessage::noteOff;    // a note-on with velocity 0 is a note-off
        else if (status == 0xb0 && (d1 == 123 || d1 == 120))
            k.type = KeyMessage::allOff;     // all notes off, all sound off

        k.note = d1;
        k.velocity = d2;
        return k;
    }

    /** Output samples for a length, clamped so that the rounding stays defined for absurd lengths. */
    std::int64_t roundedSamples (double samples)
    {
        return std::llround (std::clamp (samples, 0.0, 1.0e18));
    }
} // namespace

//==============================================================================
void Engine::prepare (double newSampleRate, int newMaxBlock)
{
    sampleRate = newSampleRate;
    sizeBuffers (std::max (newMaxBlock, 64));
    if (trigs.capacity() < (size_t) (maxTrigs + maxKeyEvents))
        trigs.reserve ((size_t) (maxTrigs + maxKeyEvents));
    delayEffect.prepare (sampleRate);
    reverbEffect.prepare (sampleRate);
    reset();
}

void Engine::growMaxBlock (int blockSize)
{
    if (blockSize <= maxBlock && blockSize <= dry.getNumSamples())
        return;

    const auto held = heldKeys;

    if (dry.getNumSamples() == 0)
    {
        prepare (sampleRate, blockSize);    // never prepared: the effects need their lines as well
    }
    else
    {
        // The rate is unchanged, so the effects keep their lines; only the block-sized buffers grow.
        sizeBuffers (std::max (blockSize, 64));
        reset();
    }

    heldKeys = held;
}

void Engine::sizeBuffers (int blockSize)
{
    maxBlock = blockSize;
    for (auto* b : { &dry, &delayOut, &reverbIn, &reverbOut })
        if (b->getNumChannels() != 2 || b->getNumSamples() != blockSize)
            b->setSize (2, blockSize, false, false, true);
}

void Engine::reset()
{
    voices.fill (Voice {});
    heldKeys = 0;
    wasRunning = false;
    delayEffect.reset();
    reverbEffect.reset();
    toneL.clear();
    toneR.clear();
    smoothedTone = settings.tone;
    setToneCutoff();

    // The ramps start at their targets: a reset never fades in.
    prevVolume = volumeTarget();
    prevDelayMix = settings.delayOn ? settings.delayMix : 0.0f;
    prevReverbMix = settings.reverbOn ? settings.reverbMix : 0.0f;
    prevDelayOn = settings.delayOn;
    prevReverbOn = settings.reverbOn;
    currentStep = -1;
    display.fill (DisplayVoice {});
}

void Engine::allOff()
{
    for (auto& v : voices)
        if (v.active)
            v.state = 2;
}

//==============================================================================
void Engine::process (float* left, float* right, int n, double ppq, double bpm, bool playing, int slot,
                      const Kit* kit, const juce::MidiBuffer* midi, bool hostSync)
{
    if (n < 1)
        return;

    if (n > maxBlock || n > dry.getNumSamples())
    {
        // The owner grows the engine before a larger block; if it did not, silence is the safe answer.
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
        return;
    }

    // A clock that a host reports as NaN or infinity is treated as standing still.
    if (! std::isfinite (bpm))
        bpm = 0.0;
    const bool clockUsable = std::isfinite (ppq) && std::abs (ppq) < largestUsableBeat;

    slot = std::clamp (slot, 0, patternSlots - 1);
    if (slotMoved || slot != slotParameter)
        selectedSlot = slot;
    slotParameter = slot;
    slotMoved = false;

    // A different sound cuts everything that sounds at once.
    const SampleData* sample = kit != nullptr ? kit->sample.get() : nullptr;
    if (sample != lastSample)
    {
        for (auto& v : voices)
            v.active = false;
        lastSample = sample;
    }

    // Whether the pattern sounds as the block begins; the keys of the block may stop it later, at their
    // own samples (see applyKeyEventsUpTo).
    hostClockRuns = playing && hostSync;
    const bool runningAtStart = playing && (! hostSync || heldKeys != 0);

    trigs.clear();
    if (! playing)
    {
        currentSlot = selectedSlot;
        currentStep = -1;
    }
    keyEventCount = 0;
    nextKeyEvent = 0;

    if (midi != nullptr)
        readSlotKeys (*midi, n);

    // Only a playing host clock applies the slot keys at their samples, step by step.
    if (! (playing && hostSync))
        applyKeyEventsUpTo (n);

    bool running = false;
    if (playing)
    {
        if (kit != nullptr && kit->sample != nullptr && settings.patternOn && bpm > 0.0 && ! kit->slices.empty()
            && clockUsable)
            scheduleSteps (*kit, ppq, bpm, n, hostSync);
        applyKeyEventsUpTo (n);
        running = hostSync ? heldKeys != 0 : true;
    }
    else
    {
        applyKeyEventsUpTo (n);
    }

    // A pattern that stopped between blocks fades its voices from the block's first sample; one stopped by
    // a key inside the block does so at the key's sample (a patternStop trigger).
    if (wasRunning && ! runningAtStart)
        releasePatternVoices();
    wasRunning = running;

    if (midi != nullptr && kit != nullptr)
        readNoteTriggers (*midi, *kit, n, playing);

    if (kit != nullptr && audition >= 0)
    {
        addTrig ({ 0, auditionHit, audition, 0.9f, 0.0, 0, false });
        audition = -1;
    }

    sortTrigs();
    drySilent = true;
    playTriggers (kit, n);
    updateDisplay();
    applyTone (n);
    mixEffects (left, right, n, bpm);
}

//==============================================================================
void Engine::readSlotKeys (const juce::MidiBuffer& midi, int n)
{
    for (const auto meta : midi)
    {
        if (keyEventCount >= maxKeyEvents)
            break;

        const auto m = readMessage (meta, n);
        if ((m.type == KeyMessage::noteOn || m.type == KeyMessage::noteOff) && isSlotKey (m.note))
        {
            keyEvents[(size_t) keyEventCount++] = { m.pos, m.note - slotKeyBase, m.type == KeyMessage::noteOn };
        }
        else if (m.type == KeyMessage::allOff)
        {
            for (int k = 0; k < slotKeyCount && keyEventCount < maxKeyEvents; ++k)
                keyEvents[(size_t) keyEventCount++] = { m.pos, k, false };
        }
    }
}

void Engine::applyKeyEventsUpTo (int pos)
{
    while (nextKeyEvent < keyEventCount && keyEvents[(size_t) nextKeyEvent].pos <= pos)
    {
        const auto& e = keyEvents[(size_t) nextKeyEvent];
        const auto bit = 1u << e.key;
        if (e.down)
        {
            // Only the first key of a chord switches at once; a later one is taken at the next pattern start.
            if (heldKeys == 0)
                currentSlot = e.key;
            selectedSlot = e.key;
            heldKeys |= bit;
        }
        else
        {
            const bool wasHeld = heldKeys != 0;
            heldKeys &= ~bit;

            // On the host's clock the last key up stops the pattern right here, also for hits that
            // started earlier in this block, whatever the size of the host's blocks.
            if (hostClockRuns && wasHeld && heldKeys == 0 && trigs.size() < trigs.capacity())
                trigs.push_back ({ e.pos, patternStop, 0, 0.0f, 0.0, 0, false });
        }
        ++nextKeyEvent;
    }
}

void Engine::scheduleSteps (const Kit& kit, double ppq, double bpm, int n, bool hostSync)
{
    const double stepLen = stepBeats (settings);
    const double bps = bpm / 60.0 / sampleRate;
    const auto first = (std::int64_t) std::floor (ppq / stepLen);
    auto last = (std::int64_t) std::floor ((ppq + n * bps) / stepLen);

    // Bounded work at any tempo: a block never holds more hits than the trigger list.
    last = std::min (last, first + maxTrigs);

    // Every position comes from absolute beats, so a hit lands on the same sample however blocks are cut.
    const auto posOf = [ppq, bps] (double t) { return std::floor ((t - ppq) / bps + 0.5 + 1.0e-6); };
    const auto inBlock = [n] (double p) { return p >= 0.0 && p < (double) n; };

    // Step first - 1 too: its swung start or its repeats can fall inside the block.
    for (auto k = first - 1; k <= last; ++k)
    {
        const auto index = (int) (k & 15);
        const double t0 = stepStartBeat (k, settings);

        if (hostSync)
        {
            // Host-synced, the pattern sounds only while a slot key is held at the step's sample.
            const double p = posOf (t0);
            applyKeyEventsUpTo (inBlock (p) ? (int) p : (t0 < ppq ? 0 : n - 1));
            if (heldKeys == 0)
                continue;
        }

        // A new slot starts with a pattern.
        if (index == 0 && inBlock (posOf (t0)))
            currentSlot = selectedSlot;

        const auto& pattern = kit.patterns[(size_t) currentSlot];
        const auto& step = pattern[(size_t) index];
        if (step.slice < 0 || step.volume <= 0.0f)
            continue;

        const int reps = std::clamp (step.repeats, 1, 4);
        const double sub = stepLen / reps;
        const double dur = step.repeats <= 1 ? stepsToNextHit (pattern, index) * stepLen : sub;

        // A mono hit is cut before the next one by the gate's share of the time until it; a poly hit
        // plays that share of its slice, all of it for a full gate.
        double length;
        if (settings.mono)
            length = dur * step.gate * 60.0 / bpm;
        else
            length = step.gate >= 0.999 ? 0.0 : -(double) step.gate;

        for (int r = 0; r < reps; ++r)
        {
            const double p = posOf (t0 + r * sub);
            if (! inBlock (p))
                continue;
            if (hostSync)
            {
                applyKeyEventsUpTo ((int) p);
                if (heldKeys == 0)
                    continue;
            }
            addTrig ({ (int) p, stepHit, step.slice, step.volume, length, step.pitch, step.reverse });
        }
    }

    applyKeyEventsUpTo (n);
    currentStep = hostSync && heldKeys == 0 ? -1 : (int) (first & 15);
}

void Engine::readNoteTriggers (const juce::MidiBuffer& midi, const Kit& kit, int n, bool playing)
{
    for (const auto meta : midi)
    {
        const auto m = readMessage (meta, n);
        switch (m.type)
        {
            case KeyMessage::noteOn:
                if (isSliceKey (m.note) && (size_t) (m.note - sliceKeyBase) < kit.slices.size())
                {
                    // The key follows the slice's place in the list, whatever its id.
                    const float velocity = (float) m.velocity / 127.0f;
                    addTrig ({ m.pos, sliceKey + m.note, kit.slices[(size_t) (m.note - sliceKeyBase)].id,
                               std::pow (velocity, 0.7f), 0.0, 0, false });
                }
                else if (isSlotKey (m.note))
                {
                    slotRequest = m.note - slotKeyBase;
                    if (! playing)
                        currentSlot = m.note - slotKeyBase;
                }
                break;

            case KeyMessage::noteOff:
                addTrig ({ m.pos, noteOff, m.note, 0.0f, 0.0, 0, false });
                break;

            case KeyMessage::allOff:
                addTrig ({ m.pos, allNotesOff, 0, 0.0f, 0.0, 0, false });
                break;

            case KeyMessage::other:
                break;
        }
    }
}

void Engine::addTrig (const Trig& t)
{
    if (trigs.size() < (size_t) maxTrigs)
        trigs.push_back (t);
}

void Engine::releasePatternVoices()
{
    // When the pattern stops, its own voices fade; slice keys and auditions sound on.
    for (auto& v : voices)
        if (v.active && v.key == -1)
            v.state = 2;
}

void Engine::sortTrigs()
{
    // Insertion sort: stable, in place, and the list is nearly in order already.
    for (size_t i = 1; i < trigs.size(); ++i)
    {
        const auto t = trigs[i];
        auto j = i;
        for (; j > 0 && t.pos < trigs[j - 1].pos; --j)
            trigs[j] = trigs[j - 1];
        trigs[j] = t;
    }
}

void Engine::playTriggers (const Kit* kit, int n)
{
    float* dl = dry.getWritePointer (0);
    float* dr = dry.getWritePointer (1);
    std::fill_n (dl, n, 0.0f);
    std::fill_n (dr, n, 0.0f);

    int from = 0;
    for (const auto& t : trigs)
    {
        render (dl, dr, from, t.pos);
        from = t.pos;

        if (t.kind == allNotesOff)
        {
            allOff();
        }
        else if (t.kind == patternStop)
        {
            releasePatternVoices();
        }
        else if (t.kind == noteOff)
        {
            if (settings.gateMode)
                for (auto& v : voices)
                    if (v.active && v.key == t.slice)
                        v.state = 2;
        }
        else if (kit != nullptr)
        {
            if (t.kind == stepHit)
                startVoice (*kit, t.slice, t.gain, t.length, t.pitch, t.reverse, -1);
            else if (t.kind == auditionHit)
                startVoice (*kit, t.slice, t.gain, 0.0, 0, false, -2);
            else if (t.kind >= sliceKey)
                startVoice (*kit, t.slice, t.gain, 0.0, 0, false, t.kind - sliceKey);
        }
    }
    render (dl, dr, from, n);
}

//==============================================================================
void Engine::startVoice (const Kit& kit, int sliceId, float gain, double length, int pitch, bool reverse, int key)
{
    const auto* s = findSlice (kit.slices, sliceId);
    if (s == nullptr || lastSample == nullptr || (std::int64_t) s->end - s->start < 4)
        return;

    if (settings.mono)
        allOff();

    // A free voice, else the oldest one, taken over at once.
    auto* v = &voices[0];
    for (auto& candidate : voices)
    {
        if (! candidate.active)
        {
            v = &candidate;
            break;
        }
        if (candidate.serial < v->serial)
            v = &candidate;
    }

    v->active = true;
    v->start = s->start;
    v->length = s->end - s->start;
    v->reverse = reverse;
    v->pos = 0.0;

    // A sound plays at its own pitch whatever the output rate.
    v->rate = pitchRatio (pitch, settings) * lastSample->sampleRate / sampleRate;

    if (length > 0.0)
        v->remaining = roundedSamples (length * sampleRate);
    else if (length < 0.0)
        v->remaining = roundedSamples ((double) v->length * -length / v->rate);
    else
        v->remaining = -1;

    v->gain = gain;
    v->env = 0.0f;
    v->state = 0;
    v->key = key;
    v->slice = sliceId;
    v->serial = ++serialCounter;

    lastSlice = sliceId;
    ++voiceStarts;
}

namespace
{
    /** What every voice of one render call reads and how fast its envelope moves. */
    struct VoiceSource
    {
        const float* c0;
        const float* c1;
        std::int64_t last;      // index of the sound's last sample
        float attack;           // envelope rise per sample
        double shortRelease;    // 4 ms in output samples
    };

    enum class Stage { attack, full, release };

    /** How many samples from now, at most `limit`, the voice plays with nothing happening to it: no change
        of envelope stage, no length limit reached, no end guard or slice end, no read near the sound's ends.
        Each bound keeps two samples in hand against the rounding of the running sums (position, envelope),
        so that the exact per-sample checks take over before anything can happen. */
    int quietRun (const Engine::Voice& v, const VoiceSource& src, float release, int limit) noexcept
    {
        const double left = (double) v.length - v.pos;     // source samples to the slice end
        double run = std::min ((double) limit, std::floor (left / v.rate) - 2.0);

        if (v.state != 2)
        {
            if (v.remaining >= 0)
                run = std::min (run, (double) v.remaining);
            run = std::min (run, std::floor (left / v.rate - src.shortRelease) - 2.0);
            if (v.state == 0)
                run = std::min (run, std::floor ((1.0 - (double) v.env) / (double) src.attack) - 2.0);
        }
        else
        {
            run = std::min (run, std::floor ((double) v.env / (double) release) - 2.0);
        }

        // Every read keeps its four taps inside the sound: from index 1 to last - 1 (exclusive).
        const double first = v.reverse ? ((double) v.start + v.length - 1.0) - v.pos : (double) v.start + v.pos;
        const double room = v.reverse ? first - 1.0 : (double) (src.last - 1) - first;
        if (first < 1.0 || first >= (double) (src.last - 1))
            return 0;
        run = std::min (run, std::floor (room / v.rate) - 1.0);

        return run < 1.0 ? 0 : (int) run;
    }

    /** Adds n samples of a voice into left and right, with its envelope rising (attack), flat (full) or
        falling (release) and nothing else happening (see quietRun): no branch and no division per sample,
        the same arithmetic as the per-sample step. */
    template <Stage stage, bool reverse>
    void playRun (Engine::Voice& v, const VoiceSource& src, float release, float* left, float* right, int n) noexcept
    {
        // The read position: start + pos forward, (start + length - 1) - pos reversed.
        const double base = reverse ? (double) v.start + v.length - 1.0 : (double) v.start;
        double pos = v.pos;
        float env = v.env;
        const float gain = v.gain;
        const double rate = v.rate;

        // Two samples at a time, each lane pair holding the left and the right channel: the cubic reads of
        // four lanes at once, the same arithmetic as one channel of one sample at a time.
        const __m128 gains = _mm_set1_ps (gain);
        int i = 0;
        for (; i + 1 < n; i += 2)
        {
            float envs[2];
            __m128 taps[2][2];
            float fracs[2];
            for (int h = 0; h < 2; ++h)
            {
                if constexpr (stage == Stage::attack)
                    env += src.attack;
                else if constexpr (stage == Stage::release)
                    env -= release;
                envs[h] = env;

                const double x = reverse ? base - pos : base + pos;
                const auto j = (std::int64_t) x;   // x >= 1: truncation is the floor
                fracs[h] = (float) (x - (double) j);
                const __m128 a = _mm_loadu_ps (src.c0 + j - 1), b = _mm_loadu_ps (src.c1 + j - 1);
                taps[h][0] = _mm_unpacklo_ps (a, b);   // left and right of taps -1 and 0
                taps[h][1] = _mm_unpackhi_ps (a, b);   // of taps 1 and 2
                pos += rate;
            }
            const __m128 t = _mm_set_ps (fracs[1], fracs[1], fracs[0], fracs[0]);
            __m128 out = dsp::catmullRom4 (_mm_movelh_ps (taps[0][0], taps[1][0]), _mm_movehl_ps (taps[1][0], taps[0][0]),
                                      _mm_movelh_ps (taps[0][1], taps[1][1]), _mm_movehl_ps (taps[1][1], taps[0][1]), t);
            if constexpr (stage != Stage::full)
                out = _mm_mul_ps (out, _mm_set_ps (envs[1], envs[1], envs[0], envs[0]));
            out = _mm_mul_ps (out, gains);   // the envelope is exactly 1 in full: out x 1 is out

            // out holds left, right of sample i, then of sample i + 1
            const __m128 lefts = _mm_shuffle_ps (out, out, _MM_SHUFFLE (2, 0, 2, 0));
            const __m128 rights = _mm_shuffle_ps (out, out, _MM_SHUFFLE (3, 1, 3, 1));
            auto* l = reinterpret_cast<__m64*> (left + i);
            auto* r = reinterpret_cast<__m64*> (right + i);
            _mm_storel_pi (l, _mm_add_ps (_mm_loadl_pi (_mm_setzero_ps(), l), lefts));
            _mm_storel_pi (r, _mm_add_ps (_mm_loadl_pi (_mm_setzero_ps(), r), rights));
        }

        for (; i < n; ++i)
        {
            if constexpr (stage == Stage::attack)
                env += src.attack;
            else if constexpr (stage == Stage::release)
                env -= release;

            const double x = reverse ? base - pos : base + pos;
            const auto j = (std::int64_t) x;
            const float t = (float) (x - (double) j);
            const float* a = src.c0 + j;
            const float* b = src.c1 + j;
            const float out0 = dsp::catmullRom (a[-1], a[0], a[1], a[2], t);
            const float out1 = dsp::catmullRom (b[-1], b[0], b[1], b[2], t);
            if constexpr (stage == Stage::full)
            {
                left[i] += out0 * gain;
                right[i] += out1 * gain;
            }
            else
            {
                left[i] += out0 * env * gain;
                right[i] += out1 * env * gain;
            }
            pos += rate;
        }

        v.pos = pos;
        v.env = env;
        if (stage != Stage::release && v.remaining >= 0)
            v.remaining -= n;
    }

    /** One sample of a voice with every check: the literal form, used wherever something may happen.
        Returns false when the voice has ended. */
    bool playSample (Engine::Voice& v, const VoiceSource& src, float release, float& left, float& right) noexcept
    {
        if (v.state == 2)
        {
            v.env -= release;
            if (v.env <= 0.0f)
            {
                v.active = false;
                return false;
            }
        }
        else
        {
            if (v.state == 0)
            {
                v.env += src.attack;
                if (v.env >= 1.0f)
                {
                    v.env = 1.0f;
                    v.state = 1;
                }
            }

            if (v.remaining >= 0 && v.remaining-- == 0)
                v.state = 2;

            // Release 4 ms (of output time) before running off the slice.
            if (((double) v.length - v.pos) / v.rate <= src.shortRelease)
                v.state = 2;
        }

        const double x = v.reverse ? ((double) v.start + v.length - 1.0) - v.pos : (double) v.start + v.pos;
        auto j = (std::int64_t) x;     // floor, without a library call on plain x86-64
        if ((double) j > x)
            --j;
        const float t = (float) (x - (double) j);
        const auto last = src.last;
        // At the ends of the sound the taps repeat its first or last sample.
        const auto at = [last, j] (const float* c, int offset) { return c[std::clamp<std::int64_t> (j + offset, 0, last)]; };
        const float out0 = dsp::catmullRom (at (src.c0, -1), at (src.c0, 0), at (src.c0, 1), at (src.c0, 2), t);
        const float out1 = dsp::catmullRom (at (src.c1, -1), at (src.c1, 0), at (src.c1, 1), at (src.c1, 2), t);
        left += out0 * v.env * v.gain;
        right += out1 * v.env * v.gain;

        v.pos += v.rate;
        if (v.pos >= v.length)
        {
            v.active = false;   // the end of the slice cuts even an unfinished release
            return false;
        }
        return true;
    }
} // namespace

void Engine::render (float* left, float* right, int from, int to)
{
    if (to <= from || lastSample == nullptr)
        return;

    const auto& audio = lastSample->audio;
    const int channels = audio.getNumChannels();
    const std::int64_t last = audio.getNumSamples() - 1;
    if (channels < 1 || last < 0)
        return;

    VoiceSource src;
    src.c0 = audio.getReadPointer (0);
    src.c1 = audio.getReadPointer (std::min (channels, 2) - 1);
    src.last = last;
    src.attack = 1.0f / (0.002f * (float) sampleRate); // 2 ms, in single precision like the envelope
    src.shortRelease = 0.004 * sampleRate;
    const double longRelease = 0.02 * sampleRate;

    for (auto& v : voices)
    {
        if (! v.active)
            continue;
        drySilent = false;

        // A slice key held in Gate mode lets go gently; everything else stops in 4 ms.
        const bool gateKey = v.key >= 0 && settings.gateMode;
        const float release = 1.0f / (float) (gateKey ? longRelease : src.shortRelease);

        // Runs in which nothing can happen are played without checks; the samples between them one by one.
        for (int i = from; i < to;)
        {
            if (const int n = quietRun (v, src, release, to - i); n > 0)
            {
                const auto play = [&] (auto stage)
                {
                    if (v.reverse)
                        playRun<decltype (stage)::value, true> (v, src, release, left + i, right + i, n);
                    else
                        playRun<decltype (stage)::value, false> (v, src, release, left + i, right + i, n);
                };
                if (v.state == 0)
                    play (std::integral_constant<Stage, Stage::attack>());
                else if (v.state == 1)
                    play (std::integral_constant<Stage, Stage::full>());
                else
                    play (std::integral_constant<Stage, Stage::release>());
                i += n;
            }
            else
            {
                if (! playSample (v, src, release, left[i], right[i]))
                    break;
                ++i;
            }
        }
    }
}

//==============================================================================
void Engine::updateDisplay()
{
    // The four active voices with the largest serials, newest first.
    std::array<const Voice*, 4> newest {};
    for (const auto& v : voices)
    {
        if (! v.active)
            continue;
        const Voice* carried = &v;
        for (auto& place : newest)
        {
            if (place == nullptr)
            {
                place = carried;
                break;
            }
            if (carried->serial > place->serial)
                std::swap (place, carried);
        }
    }

    for (size_t i = 0; i < newest.size(); ++i)
    {
        const auto* v = newest[i];
        if (v == nullptr)
        {
            display[i] = {};
            continue;
        }
        const double pos = v->reverse ? ((double) v->start + v->length) - v->pos : (double) v->start + v->pos;
        display[i] = { v->slice, (float) pos, v->env * v->gain };
    }
}

void Engine::setToneCutoff()
{
    toneL.setCutoff (smoothedTone, sampleRate, toneDamping);
    toneR.a1 = toneL.a1;
    toneR.a2 = toneL.a2;
    toneR.a3 = toneL.a3;
    toneR.k = toneL.k;
}

void Engine::applyTone (int n)
{
    // At the open end, once reached, the filter is skipped and its states are left alone.
    const float d = settings.tone - smoothedTone;
    if (! (std::abs (d) > 0.5f || smoothedTone < 19990.0f))
        return;

    smoothedTone += 0.3f * d;
    setToneCutoff();

    // Silence through a filter at rest stays silence; a filter still ringing makes sound of its own.
    if (drySilent && toneL.ic1 == 0.0f && toneL.ic2 == 0.0f && toneR.ic1 == 0.0f && toneR.ic2 == 0.0f)
        return;
    drySilent = false;

    // Both channels side by side in the lanes of one register.
    float* dl = dry.getWritePointer (0);
    float* dr = dry.getWritePointer (1);
    dsp::SvfPair tone (toneL, toneR);
    for (int i = 0; i < n; ++i)
    {
        alignas (16) float out[4];
        _mm_store_ps (out, tone.lowPass (_mm_set_ps (0.0f, 0.0f, dr[i], dl[i])));
        dl[i] = out[0];
        dr[i] = out[1];
    }
    tone.storeInto (toneL, toneR);
}

float Engine::volumeTarget() const
{
    return settings.volumeDb > -100.0f ? std::pow (10.0f, settings.volumeDb * 0.05f) : 0.0f;
}

void Engine::mixEffects (float* left, float* right, int n, double bpm)
{
    // A switched-on effect always starts empty.
    if (settings.delayOn && ! prevDelayOn)
        delayEffect.reset();
    if (settings.reverbOn && ! prevReverbOn)
        reverbEffect.reset();
    prevDelayOn = settings.delayOn;
    prevReverbOn = settings.reverbOn;

    const float* dl = dry.getReadPointer (0);
    const float* dr = dry.getReadPointer (1);
    float* el = delayOut.getWritePointer (0);
    float* er = delayOut.getWritePointer (1);
    float* il = reverbIn.getWritePointer (0);
    float* ir = reverbIn.getWritePointer (1);
    float* rl = reverbOut.getWritePointer (0);
    float* rr = reverbOut.getWritePointer (1);

    if (settings.delayOn)
    {
        dsp::DriftParams p;
        p.type = 0;
        p.stereoMode = settings.pingPong ? 2 : 1;
        p.delaySamples = delayTimeInSamples (settings.delayTime, bpm, sampleRate);
        p.feedback = settings.delayFeedback;
        p.spread = 0.2f;
        p.lowCut = 200.0f;
        p.highCut = 7000.0f;
        p.mod = 0.08f;
        p.drive = 0.0f;
        delayEffect.process (dl, dr, el, er, n, p);
    }
    else
    {
        // Off means off: the tail stops at once.
        std::fill_n (el, n, 0.0f);
        std::fill_n (er, n, 0.0f);
    }

    const float dm = settings.delayOn ? settings.delayMix : 0.0f;
    const float rm = settings.reverbOn ? settings.reverbMix : 0.0f;
    const float vol = volumeTarget();

    if (settings.reverbOn)
    {
        for (int i = 0; i < n; ++i)
        {
            il[i] = dl[i] + el[i] * dm;
            ir[i] = dr[i] + er[i] * dm;
        }

        dsp::ValeParams p;
        p.type = 1;
        p.size = settings.reverbSize * 0.6f + 0.3f;
        p.decay = std::pow (settings.reverbSize, 1.5f) * 5.5f + 0.5f;
        p.preDelayMs = 15.0f;
        p.diffusion = 0.75f;
        p.damping = 6500.0f;
        p.lowCut = 180.0f;
        p.mod = 0.25f;
        p.width = 1.0f;
        p.freeze = false;
        reverbEffect.process (il, ir, rl, rr, n, p);
    }
    else
    {
        std::fill_n (rl, n, 0.0f);
        std::fill_n (rr, n, 0.0f);
    }

    // Every change of the mixes and the volume arrives linearly by the block's last sample. When nothing
    // sounds anywhere, each sample would come out as (0 + 0 x dm + 0 x rm) x vol: exactly zero.
    const bool delaySilent = ! settings.delayOn || delayEffect.lastBlockSilent();
    const bool reverbSilent = ! settings.reverbOn || reverbEffect.lastBlockSilent();
    if (drySilent && delaySilent && reverbSilent)
    {
        std::fill_n (left, n, 0.0f);
        std::fill_n (right, n, 0.0f);
    }
    else
    {
        for (int i = 0; i < n; ++i)
    {
            const float t = (float) (i + 1) / (float) n;
            const float dmi = prevDelayMix + (dm - prevDelayMix) * t;
            const float rmi = prevReverbMix + (rm - prevReverbMix) * t;
            const float voli = prevVolume + (vol - prevVolume) * t;
            left[i] = (dl[i] + el[i] * dmi + rl[i] * rmi) * voli;
            right[i] = (dr[i] + er[i] * dmi + rr[i] * rmi) * voli;
        }
    }

    prevDelayMix = dm;
    prevReverbMix = rm;
    prevVolume = vol;
}

} // namespace obt

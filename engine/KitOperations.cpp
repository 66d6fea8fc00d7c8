// Sounds and whole-kit operations: making a sound from audio, the process-wide cache of built-in voices,
// slicing with the slicing parameters, fresh kits, loading, re-slicing, generating, varying and filling
// slots, and the asynchronous follow-up of parameter changes. Message thread, except the listener.

#include "Processor.h"

#include "Generator.h"
#include "PackedAudio.h"
#include "Slicing.h"
#include "SoundFileReader.h"
#include "Voices.h"

#include <cmath>
#include <map>
#include <mutex>

namespace obt
{
namespace
{
constexpr int gridCounts[] = { 4, 8, 12, 16 };
constexpr int shortestFile = 64;

/** Non-finite samples would poison the analysis, the packed text and the output. */
void zeroNonFinite (juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        float* x = buffer.getWritePointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (x[i]))
                x[i] = 0.0f;
    }
}

/** A sound louder than full scale (a float file can hold anything) comes down as a whole until its peak is
    full scale: its shape stays, it cannot blast the output, and it plays as the saved project stores it. */
void limitToFullScale (juce::AudioBuffer<float>& buffer)
{
    float peak = 0.0f;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        peak = juce::jmax (peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
    if (peak <= 1.0f)
        return;

    buffer.applyGain (1.0f / peak);
    // The division may leave the peak one rounding step above full scale.
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        juce::FloatVectorOperations::clip (buffer.getWritePointer (ch), buffer.getReadPointer (ch), -1.0f, 1.0f,
                                           buffer.getNumSamples());
}

double rateOf (const Kit& kit) { return kit.sample != nullptr ? kit.sample->sampleRate : 48000.0; }

// The amounts of slots B to H in a fresh kit, whatever amount slot A was generated with.
constexpr float freshAmounts[] = { 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f };

bool validSlot (int slot) { return slot >= 0 && slot < patternSlots; }
} // namespace

bool anyHits (const Kit& kit)
{
    for (const auto& pattern : kit.patterns)
        if (hasHit (pattern))
            return true;
    return false;
}

std::shared_ptr<const SampleData> builtinSample (int index)
{
    static std::mutex m;
    static std::map<int, std::shared_ptr<const SampleData>> cache;

    // Held while rendering, so a second instance asking for the same voice waits and then finds it.
    const std::scoped_lock hold (m);
    const auto& voices = voices::list();
    const int i = index < 0 ? 0 : juce::jmin (index, (int) voices.size() - 1);
    auto& entry = cache[i];
    if (entry == nullptr)
        entry = Processor::makeSample (voices::render (i), voices::sampleRate, voices[(size_t) i].name, i);
    return entry;
}

std::shared_ptr<const SampleData> Processor::makeSample (juce::AudioBuffer<float> buffer, double rate,
                                                         const juce::String& name, int builtinIndex,
                                                         const juce::String& packed)
{
    auto sample = std::make_shared<SampleData>();
    if (buffer.getNumChannels() == 1)
    {
        juce::AudioBuffer<float> stereo (2, buffer.getNumSamples());
        stereo.copyFrom (0, 0, buffer, 0, 0, buffer.getNumSamples());
        stereo.copyFrom (1, 0, buffer, 0, 0, buffer.getNumSamples());
        buffer = std::move (stereo);
    }
    zeroNonFinite (buffer);
    if (builtinIndex < 0)
        limitToFullScale (buffer);

    sample->audio = std::move (buffer);
    sample->sampleRate = rate;
    sample->name = name;
    sample->builtinIndex = builtinIndex;
    sample->mono = mixToMono (sample->audio);
    sample->analysis = analyze (sample->mono, rate);
    if (builtinIndex < 0)
        sample->packedAudio = packed.isNotEmpty() ? packed : packAudio (sample->audio, rate);
    sample->bytes = soundBytes (*sample);
    return sample;
}

std::vector<Slice> Processor::sliceSample (const SampleData& sample) const
{
    std::vector<Slice> slices;
    if ((int) raw (pid::sliceMode) != 0)
        slices = gridSlices (sample.mono, sample.analysis, gridCounts[juce::jlimit (0, 3, (int) raw (pid::grid))]);
    else
        slices = autoSlices (sample.mono, sample.analysis, 0.01f * raw (pid::sensitivity));

    const int n = sample.audio.getNumSamples();
    if (slices.empty() && n > 16)
        slices.push_back ({ 1, 0, n });
    return slices;
}

Kit Processor::freshKit (std::shared_ptr<const SampleData> sample, const std::vector<Slice>& slices, float amount, int style)
{
    Kit kit;
    kit.sample = std::move (sample);
    kit.slices = slices;
    const double rate = rateOf (kit);

    kit.patterns[0] = generate (slices, style, amount, 1u, rate);
    for (int k = 1; k < patternSlots; ++k)
        kit.patterns[(size_t) k] = variation (kit.patterns[0], slices, style, freshAmounts[k - 1], 100u + (unsigned) k, rate);
    return kit;
}

void Processor::installSound (Kit& kit, std::shared_ptr<const SampleData> sample, const std::vector<Slice>& slices) const
{
    // Steps keep slices whose ids survive; a kit left without any hit is generated afresh.
    kit.sample = std::move (sample);
    kit.slices = slices;
    for (auto& pattern : kit.patterns)
        dropMissing (pattern, kit.slices);
    if (! anyHits (kit))
        kit = freshKit (kit.sample, slices, raw (pid::amount) * 0.01f, (int) raw (pid::style));
}

void Processor::loadBuiltin (int index)
{
    auto sample = builtinSample (index);
    auto slices = sliceSample (*sample);
    const juce::String hint (voices::list()[(size_t) sample->builtinIndex].hint);
    editKit ([&] (Kit& k) { installSound (k, sample, slices); }, true);
    status.set (hint + " (synthesized)");
}

juce::String Processor::loadFile (const juce::File& file)
{
    const auto name = file.getFileName();

    SoundFileReader reader (file);
    if (! reader.opened())
        return "Could not open " + name + ". Use a WAV or AIFF file.";

    const double rate = reader.sampleRate();
    if (! isUsableSoundRate (rate))
        return name + " is not a usable sound.";

    // The reader stops where the file ends, whatever its header claims, so a cut-off file keeps exactly
    // what it holds; it reads nothing of a file with more channels than a sound has.
    const auto limit = longestSoundSamples (rate);
    auto buffer = reader.read (limit);
    if (buffer.getNumSamples() < shortestFile)
        return name + " is not a usable sound.";
    const bool longer = buffer.getNumSamples() == limit && reader.holdsMore();

    auto sample = makeSample (std::move (buffer), rate, name, -1);
    auto slices = sliceSample (*sample);
    editKit ([&] (Kit& k) { installSound (k, sample, slices); }, true);

    status.set (longer ? name + ": only the first 30 seconds are used."
                : reader.leftOut() ? name + ": only the first part is used."
                                   : name + " loaded: " + juce::String ((int) slices.size()) + " slices.");
    return {};
}

void Processor::reslice() { resliceKit (true); }

juce::uint64 Processor::resliceKit (bool undoable)
{
    const auto current = kit();
    if (current == nullptr || current->sample == nullptr)
        return noCommit;

    // The new slices are cut from this kit's sound and replace this kit's slices. A kit put in force
    // meanwhile (a project the host restored) has a sound or slices of its own, and keeps them.
    const auto sound = current->sample;
    const auto slices = sliceSample (*sound);
    return commitEdit ([&] (Kit& k)
                       {
                           if (k.sample != sound || k.slices != current->slices)
                               return false;
                           installSound (k, sound, slices);
                           return true;
                       },
                       undoable);
}

void Processor::editPattern (int slot, const std::function<Pattern (const Kit&, double)>& make)
{
    // Callers pass the slot they show, 0 to 7; anything else is ignored rather than guessed at.
    if (! validSlot (slot))
        return;
    editKit ([&] (Kit& k) { k.patterns[(size_t) slot] = make (k, rateOf (k)); }, true);
}

void Processor::generateSlot (int slot, unsigned int seed)
{
    const int style = (int) raw (pid::style);
    const float amount = raw (pid::amount) * 0.01f;
    editPattern (slot, [&] (const Kit& k, double rate) { return generate (k.slices, style, amount, seed, rate); });
}

void Processor::varySlot (int slot, unsigned int seed)
{
    const int style = (int) raw (pid::style);
    const float amount = raw (pid::amount) * 0.01f;
    editPattern (slot, [&] (const Kit& k, double rate)
                 { return variation (k.patterns[(size_t) slot], k.slices, style, amount, seed, rate); });
}

void Processor::fillFrom (int source, unsigned int seed)
{
    if (! validSlot (source))
        return;
    const int style = (int) raw (pid::style);
    const float a = raw (pid::amount) * 0.01f;
    editKit ([&] (Kit& k)
             {
                 const double rate = rateOf (k);
                 const auto from = k.patterns[(size_t) source];
                 unsigned int n = 0;
                 for (int i = 0; i < patternSlots; ++i)
                 {
                     if (i == source)
                         continue;
                     ++n;
                     const float amount = juce::jlimit (0.0f, 1.0f, ((float) n * 0.2f + 0.4f) * a);
                     k.patterns[(size_t) i] = variation (from, k.slices, style, amount, seed + 7919u * n, rate);
                 }
             },
             true);
}

void Processor::parameterChanged (const juce::String&, float)
{
    // May run on the audio thread when the host changes a slicing parameter: two atomics and a post.
    if (suppressListener.load())
        return;
    reslicePending.store (true);
    triggerAsyncUpdate();
}

void Processor::handleAsyncUpdate()
{
    const CallbackScope inCallback (*this);

    if (reslicePending.exchange (false))
    {
        // A drag of a slicing knob, or a host automating one, re-slices at every step. While nothing else
        // has published a kit or pushed an undo step since the previous such re-slice, the whole run stays
        // one undo step, so it cannot push the real edits out of the history.
        juce::uint64 before;
        {
            const juce::ScopedLock hold (kitLock);
            before = kitGeneration;
        }
        parameterResliceGeneration = resliceKit (before != parameterResliceGeneration);
    }

    // A key's choice is already in force; it goes into the parameter so that the host records it, unless
    // the parameter has moved since the key was pressed: that move came later and stays.
    if (const auto r = slotRequest.exchange (-1); r >= 0)
        slotMoves.keepKeysChoice ((int) (r & 0xff), (juce::uint32) (r >> 8));
    settleSlotParameter();

    if (kitChangedPending.exchange (false))
        notifyKitChanged();
}

void Processor::settleSlotParameter()
{
    // Each write is checked again: a setting from another thread may land inside it. Where settings keep
    // landing, the next update looks again rather than this one spinning.
    for (int round = 0; round < 4; ++round)
    {
        const int held = SlotMoves::heldOf (slotMoves.latest.load());
        if (slotMoves.parameterSlot() == held)
            return;
        slotMoves.writingSlot.store (held);
        setParam (pid::slot, (float) held);
        slotMoves.writingSlot.store (-1);
    }
    if (slotMoves.parameterSlot() != SlotMoves::heldOf (slotMoves.latest.load()))
        triggerAsyncUpdate();
}
} // namespace obt

#include "Export.h"

#include "Engine.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

namespace obt
{
namespace
{
    constexpr int renderBlock = 512;
    constexpr int ticksPerQuarter = 960;

    /** Puts the bytes into the file through a temporary file beside it, so that the file is only ever
        replaced by a complete copy and whatever was there survives any failure. */
    bool replaceFileWith (const juce::File& file, const juce::MemoryBlock& bytes, size_t streamBufferSize)
    {
        if (file.getFullPathName().isEmpty() || file.isDirectory())
            return false;

        file.getParentDirectory().createDirectory(); // a failure shows when the temporary file will not open

        // The temporary file's name is short and its own: JUCE's default adds to the target's name, and
        // a name near the longest a file may have would leave no room for that.
        const auto tempName = ".FRW-Orbitone-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt());
        juce::TemporaryFile temp (file, file.getParentDirectory().getNonexistentChildFile (tempName, ".part", false));
        {
            juce::FileOutputStream out (temp.getFile(), streamBufferSize);
            if (out.failedToOpen() || ! out.write (bytes.getData(), bytes.getSize()))
                return false;

            out.flush();
            if (out.getStatus().failed())
                return false;
        }

        // A short write into the stream's buffer is only visible once the stream is closed.
        if (temp.getFile().getSize() != (juce::int64) bytes.getSize())
            return false;

        return temp.overwriteTargetFileWithTemporary();
    }

    /** The longest start of the text that takes at most maxBytes bytes of UTF-8: cut between two
        characters, never inside one. */
    juce::String cutToBytes (const juce::String& text, size_t maxBytes)
    {
        const auto start = text.toUTF8();
        auto end = start;
        while (! end.isEmpty())
        {
            auto next = end;
            ++next;
            if ((size_t) (next.getAddress() - start.getAddress()) > maxBytes)
                break;
            end = next;
        }
        return juce::String (start, end);
    }

    /** Microseconds per quarter note, kept inside the three bytes that the tempo event has for them. */
    int tempoMicroseconds (double bpm)
    {
        return (int) std::llround (std::clamp (60000000.0 / bpm, 1.0, (double) 0xffffff));
    }

} // namespace

//==============================================================================
juce::AudioBuffer<float> renderPattern (const Kit& kit, int slot, const Settings& settings, double bpm, double sampleRate)
{
    if (! (bpm > 0.0 && sampleRate > 0.0))
        return {};

    // The two cycles are counted in int samples; anything longer is no tempo anybody plays.
    const double exactCycle = stepsPerPattern * stepBeats (settings) * 60.0 / bpm * sampleRate;
    if (! (exactCycle >= 0.5 && exactCycle < (double) (INT_MAX / 2)))
        return {};

    const int cycle = (int) std::llround (exactCycle);

    auto engine = std::make_unique<Engine>();
    engine->settings = settings;
    engine->prepare (sampleRate, renderBlock);
    engine->settings.patternOn = true; // the "Pattern" switch is about live play, not about the export

    // Two cycles are played and only the second is kept: the first leaves the tails (delay, reverb, slices
    // ringing past the loop point) that the second starts with, so the loop joins without a gap when
    // repeated. The blocks run from beat 0 over both cycles; none of the first cycle's audio is stored.
    juce::AudioBuffer<float> loop (2, cycle);
    juce::AudioBuffer<float> block (2, renderBlock);

    for (int o = 0; o < 2 * cycle; o += renderBlock)
    {
        const int n = std::min (2 * cycle - o, renderBlock);
        engine->process (block.getWritePointer (0), block.getWritePointer (1), n, (double) o * bpm / 60.0 / sampleRate,
                         bpm, true, slot, &kit, nullptr, false);

        const int from = std::max (o, cycle);
        if (from < o + n)
            for (int ch = 0; ch < 2; ++ch)
                loop.copyFrom (ch, from - cycle, block, ch, from - o, o + n - from);
    }
    return loop;
}

juce::AudioBuffer<float> renderSlice (const Kit& kit, int sliceId)
{
    const auto* sample = kit.sample.get();
    const auto* slice = findSlice (kit.slices, sliceId);
    if (sample == nullptr || slice == nullptr)
        return {};

    const auto& audio = sample->audio;
    if (slice->start < 0 || slice->end < slice->start || slice->end > audio.getNumSamples() || audio.getNumChannels() < 1)
        return {};

    const int len = slice->end - slice->start;
    juce::AudioBuffer<float> out (2, len);
    if (len == 0)
        return out;

    out.copyFrom (0, 0, audio, 0, slice->start, len);
    out.copyFrom (1, 0, audio, std::min (audio.getNumChannels(), 2) - 1, slice->start, len);

    // Short fades keep the cut edges from clicking without touching the slice's own attack.
    const int fade = std::min ((int) (sample->sampleRate * 0.003), len / 4);
    if (fade >= 1)
    {
        const float step = 1.0f / (float) fade;
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* d = out.getWritePointer (ch);
            float in = 0.0f, outGain = 1.0f;
            for (int j = 0; j < fade; ++j)
            {
                d[j] *= in;
                d[len - fade + j] *= outGain;
                in += step;
                outGain -= step;
            }
        }
    }
    return out;
}

bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& buffer, double sampleRate)
{
    if (buffer.getNumSamples() == 0 || buffer.getNumChannels() == 0 || ! (sampleRate > 0.0))
        return false;

    // Encoded in memory first: the header is only complete once the writer is gone, and only then can the
    // whole file go to disk in one checked piece.
    juce::MemoryBlock bytes;
    {
        auto stream = std::make_unique<juce::MemoryOutputStream> (bytes, false);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 24, {}, 0));
        if (writer == nullptr)
            return false;

        stream.release(); // the writer owns it now
        if (! writer->writeFromAudioSampleBuffer (buffer, 0, buffer.getNumSamples()))
            return false;
    }

    return replaceFileWith (file, bytes, 32768);
}

//==============================================================================
juce::MidiFile buildMidi (const Kit& kit, int slot, const Settings& settings, double bpm)
{
    const double stepLen = stepBeats (settings);
    const double cycleBeats = stepsPerPattern * stepLen;
    const double loopEnd = cycleBeats * ticksPerQuarter;

    // Like the engine, which schedules nothing without a positive tempo, such a file holds no notes.
    const bool tempoOk = bpm > 0.0 && std::isfinite (bpm);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (ticksPerQuarter);

    juce::MidiMessageSequence conductor;
    conductor.addEvent (juce::MidiMessage::textMetaEvent (3, "FRW Orbitone"));
    if (tempoOk)
        conductor.addEvent (juce::MidiMessage::tempoMetaEvent (tempoMicroseconds (bpm)));
    conductor.addEvent (juce::MidiMessage::timeSignatureMetaEvent (4, 4));
    conductor.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (loopEnd));
    file.addTrack (conductor);

    juce::MidiMessageSequence hits;
    hits.addEvent (juce::MidiMessage::textMetaEvent (3, "Slices " + slotLetter (slot)));

    const auto& pattern = kit.patterns[(size_t) std::clamp (slot, 0, patternSlots - 1)];
    for (int i = 0; i < stepsPerPattern && tempoOk; ++i)
    {
        const auto& step = pattern[(size_t) i];
        const int index = indexOfId (kit.slices, step.slice);
        if (step.slice < 0 || index < 0 || ! (step.volume > 0.0f))
            continue;

        const auto& slice = kit.slices[(size_t) index];
        const int reps = std::clamp (step.repeats, 1, 4);
        const double sub = stepLen / reps;
        const double dur = step.repeats <= 1 ? stepsToNextHit (pattern, i) * stepLen : sub;

        // The slice's own length at its pitch, in beats.
        double natural = dur;
        if (kit.sample != nullptr)
            natural = (slice.end - slice.start) / kit.sample->sampleRate / pitchRatio (step.pitch, settings) * bpm / 60.0;

        double len = settings.mono ? std::min (natural, dur * step.gate) : natural * step.gate;
        len = std::max (len, 1.0 / 96.0);

        const double start = stepStartBeat (i, settings);
        const int velocity = std::clamp ((int) std::lroundf (step.volume * 112.0f + 8.0f), 1, 127);
        const int note = Engine::sliceKeyBase + index; // the key that plays the slice live

        for (int r = 0; r < reps; ++r)
        {
            double t = start + r * sub;
            double on = t * ticksPerQuarter;

            // Swing and repeats can push the last step's notes to the loop end or beyond, where they would
            // follow the end of the track. The engine plays them at the start of the next cycle; so does the
            // file. The test is on the tick they would be written at.
            if (on >= loopEnd - 0.5)
            {
                t -= cycleBeats;
                on = std::max (0.0, t * ticksPerQuarter);
            }

            // One tick short of the natural end, never past the loop, never shorter than one tick; and never
            // after the end of the track, even for a note that starts within its last tick.
            const double end = std::min ((t + len) * ticksPerQuarter, loopEnd) - 1.0;
            const double off = std::min (std::max (end, on + 1.0), loopEnd);

            hits.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity).withTimeStamp (on));
            hits.addEvent (juce::MidiMessage::noteOff (1, note).withTimeStamp (off));
        }
    }

    hits.addEvent (juce::MidiMessage::endOfTrack().withTimeStamp (loopEnd));
    hits.updateMatchedPairs();
    file.addTrack (hits);
    return file;
}

bool writeMidi (const juce::File& file, const juce::MidiFile& midi)
{
    juce::MemoryBlock bytes;
    {
        juce::MemoryOutputStream stream (bytes, false);
        if (! midi.writeTo (stream, 1))
            return false;
    }

    return replaceFileWith (file, bytes, 16384);
}

//==============================================================================
juce::String exportBaseName (const Kit& kit, int slot, double bpm)
{
    const juce::String name = kit.sample != nullptr ? kit.sample->name : juce::String ("Vocal");

    auto stem = name.upToLastOccurrenceOf (".", false, false);
    if (stem.isEmpty())
        stem = name;

    stem = juce::File::createLegalFileName (stem).replace (" ", "-");

    // The whole file name must fit in the bytes a file name may have, with the longest ending that an
    // export puts after the sound's part: this tail and an extension, or a slice's number and ".wav".
    const juce::String prefix ("FRW-Orbitone-");
    const auto tail = "-" + slotLetter (slot) + "-" + juce::String (juce::roundToInt (bpm)) + "bpm";
    const auto sliceEnding = "-slice-" + juce::String (maxSlices) + ".wav";
    const auto ending = juce::jmax (tail.getNumBytesAsUTF8() + 4, sliceEnding.getNumBytesAsUTF8());
    const auto room = (size_t) maxFileNameBytes - juce::jmin ((size_t) maxFileNameBytes, prefix.getNumBytesAsUTF8() + ending);

    return prefix + cutToBytes (stem, room) + tail;
}

} // namespace obt

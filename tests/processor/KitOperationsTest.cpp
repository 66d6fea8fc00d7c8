// Sounds and kit operations: the voice cache, file loading with its texts and limits, slicing, fresh kits,
// generation, variation, filling and the re-slice that slicing-parameter changes lead to.

#include "FileBytes.h"
#include "ProcessorFixture.h"

#include "Generator.h"
#include "Voices.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <thread>

using namespace obt;
using namespace obt::test;

namespace
{
// The same burst signal on every channel, the channel argument ignored, so any channel of a loaded
// file can be checked against loud (0, i).
float loud (int, int i) { return bursts (i); }

/** Noise with no pause in it. */
float hiss (int, int i) { return 0.5f * (float) (((juce::int64) i * 7919 + 13) % 2001 - 1000) / 1000.0f; }
} // namespace

//==============================================================================
TEST (VoiceCache, ClampsTheIndexAndRendersEachVoiceOnce)
{
    // Checked by pointer, not by content: a second call must hand back the very same object, which
    // is how a voice is shown to be rendered once.
    const auto first = builtinSample (0);
    EXPECT_EQ (builtinSample (0), first);
    // An index below the first voice clamps to it.
    EXPECT_EQ (builtinSample (-3), first);
    // An index past the last voice clamps to it, and the last one carries index 6.
    const auto last = builtinSample (99);
    EXPECT_EQ (last->builtinIndex, 6);
    EXPECT_EQ (builtinSample (6), last);
    EXPECT_EQ (first->name, "Soul Ahs");
    // A built-in voice keeps no packed audio, unlike a sound loaded from a file (see
    // MakesTwoChannelsFromOne…).
    EXPECT_TRUE (first->packedAudio.isEmpty());
}

TEST (VoiceCache, IsSharedByEveryInstance)
{
    Processor a, b;
    // Two processors point at one shared object for the default voice 0.
    EXPECT_EQ (a.kit()->sample, b.kit()->sample);
    EXPECT_EQ (a.kit()->sample, builtinSample (0));
}

TEST (LoadBuiltin, SetsTheVoiceAndItsHint)
{
    Processor p;
    p.loadBuiltin (0);
    // The status takes the voice's hint, and the change is one undo step.
    EXPECT_EQ (p.status.get(), "A soulful ah-oh-yeah line, one voice (synthesized)");
    EXPECT_EQ (p.undoDepth(), 1u);
}

//==============================================================================
TEST (FreshKit, GeneratesSlotAAndVariesItIntoTheOthers)
{
    Processor p;
    const auto k = p.kit();
    // Slot A is generated with style 0, amount 0.4 and seed 1; slot s is a variation of A with
    // amount 0.2 + 0.1 s and seed 100 + s, e.g. slot 1 gets 0.3 and seed 101, slot 7 gets 0.9 and
    // seed 107.
    const double rate = k->sample->sampleRate;
    EXPECT_EQ (k->patterns[0], generate (k->slices, 0, 0.4f, 1u, rate));
    for (int s = 1; s < 8; ++s)
        EXPECT_EQ (k->patterns[(size_t) s], variation (k->patterns[0], k->slices, 0, 0.2f + 0.1f * (float) s, 100u + (unsigned) s, rate))
            << "slot " << s;
}

TEST (SliceSample, CutsTheGridAndCoversSoundsWithoutOnsets)
{
    Processor p;
    // One second of hiss at 48000, which has no pause for onset slicing to find.
    juce::AudioBuffer<float> noise (1, 48000);
    for (int i = 0; i < noise.getNumSamples(); ++i)
        noise.setSample (0, i, hiss (0, i));
    const auto sound = Processor::makeSample (noise, 48000.0, "noise", -1);

    // Grid mode ignores onsets: grid 3 cuts 16 slices even from noise, where grid 1 cuts 8.
    p.setParam (pid::sliceMode, 1);
    p.setParam (pid::grid, 3);
    EXPECT_EQ (p.sliceSample (*sound).size(), 16u);

    const auto silent = [] (int n)
    {
        juce::AudioBuffer<float> zeros (2, n);
        zeros.clear(); // a new buffer's samples are not initialised
        return Processor::makeSample (zeros, 48000.0, "quiet", -1);
    };
    p.setParam (pid::sliceMode, 0);
    // In onset mode a silent sound of 100 frames still gets one slice covering all of it (number
    // 1, frames 0 to 100), while 16 frames are too short for any slice.
    EXPECT_EQ (p.sliceSample (*silent (100)), (std::vector<Slice> { { 1, 0, 100 } }));
    EXPECT_TRUE (p.sliceSample (*silent (16)).empty());
}

//==============================================================================
TEST (LoadFile, ExplainsWhatItCannotUse)
{
    ScratchFolder scratch;
    Processor p;
    const auto kitBefore = p.kit();

    const auto text = scratch["notes.txt"];
    text.replaceWithText ("not a sound");
    // A file no reader opens gets the open-failure text, which names the file.
    EXPECT_EQ (p.loadFile (text), "Could not open notes.txt. Use a WAV or AIFF file.");

    struct Case
    {
        double rate;
        int samples;
        bool usable;
    };
    // Rates from 8000 to 192000 inclusive and at least 64 frames are usable: 7999 and 192001 are
    // refused, 8000 and 192000 accepted; 63 frames refused, 64 accepted.
    for (const auto c : { Case { 7999, 1000, false }, Case { 8000, 64, true }, Case { 192000, 64, true },
                          Case { 192001, 1000, false }, Case { 48000, 63, false }, Case { 48000, 64, true } })
    {
        const auto name = juce::String (c.rate) + "-" + juce::String (c.samples) + ".wav";
        const auto result = p.loadFile (scratch.wav (name, c.rate, 1, c.samples, loud));
        // A usable file returns an empty result; one that opens but fails the limits returns the
        // not-usable text.
        EXPECT_EQ (result, c.usable ? juce::String() : name + " is not a usable sound.") << name;
        if (c.usable)
        {
            // The file's own rate is kept, so 8000 and 192000 load as they are.
            EXPECT_EQ (p.kit()->sample->sampleRate, c.rate);
        }
    }

    // failures leave everything as it was
    Processor untouched;
    // A fresh processor takes both kinds of refusal, so neither may leave an undo step or a status
    // text behind.
    untouched.loadFile (text);
    untouched.loadFile (scratch.wav ("low.wav", 7999, 1, 1000, loud));
    EXPECT_EQ (untouched.undoDepth(), 0u);
    EXPECT_TRUE (untouched.status.get().isEmpty());
}

TEST (LoadFile, UsesTheFirst30SecondsOfALongerFile)
{
    ScratchFolder scratch;
    Processor p;
    // 45 seconds at 44100 are cut to 30 × 44100 = 1323000 frames, and the status says so.
    EXPECT_EQ (p.loadFile (scratch.wav ("long.wav", 44100, 1, 45 * 44100, loud)), "");
    EXPECT_EQ (p.kit()->sample->audio.getNumSamples(), 1323000);
    EXPECT_EQ (p.status.get(), "long.wav: only the first 30 seconds are used.");

    // Exactly 30 seconds (240000 frames at 8000) is not cut, so the status is the ordinary loaded
    // text.
    EXPECT_EQ (p.loadFile (scratch.wav ("exact.wav", 8000, 1, 30 * 8000, loud)), "");
    EXPECT_EQ (p.kit()->sample->audio.getNumSamples(), 240000);
    EXPECT_EQ (p.status.get(), "exact.wav loaded: " + juce::String ((int) p.kit()->slices.size()) + " slices.");
    // Each of the two loads is one undo step.
    EXPECT_EQ (p.undoDepth(), 2u);
}

TEST (LoadFile, ReadsOnlyTheFirst30SecondsOfATwoHourFile)
{
    // A second of sound whose header claims two hours, and a file as long as the claim that holds silence
    // after the second without taking the space (sparse): the load reads 30 seconds and stops.
    ScratchFolder scratch;
    const int rate = 8000;
    // Rounded to 16-bit steps so the PCM 16 file holds these exact values and the check can use
    // equality.
    const auto second = [] (int, int i) { return onSteps (loud (0, i), 16); };
    const auto file = scratch.sound ("two hours.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, rate, 1, rate, second);
    auto bytes = bytesOf (file);
    const auto chunk = find (bytes, "data");
    ASSERT_GT (chunk, 0);
    // Two hours of mono 16-bit at 8000: 7200 × 8000 × 2 = 115200000 data bytes claimed.
    const auto claimed = (juce::uint32) (2 * 3600 * rate * 2);
    putLittle32 (bytes, chunk + 4, claimed);
    // The RIFF size counts from byte 8, so it is the 8-byte data header plus the claim, minus
    // those 8: chunk + claimed.
    putLittle32 (bytes, 4, (juce::uint32) (chunk + claimed));
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    // Extends the file to the claimed length; the added bytes read as zeros.
    std::filesystem::resize_file (file.getFullPathName().toStdString(), (std::uintmax_t) (chunk + 8 + claimed));

    Processor p;
    ASSERT_EQ (p.loadFile (file), "");
    const auto& audio = p.kit()->sample->audio;
    // Only 30 × 8000 = 240000 frames come out, however long the claim.
    ASSERT_EQ (audio.getNumSamples(), 30 * rate);
    EXPECT_EQ (p.status.get(), "two hours.wav: only the first 30 seconds are used.");
    for (int i = 0; i < rate; i += 7)
        ASSERT_EQ (audio.getSample (0, i), second (0, i)) << i;
    // From one second to thirty, all that is read is the zero padding.
    EXPECT_EQ (audio.getMagnitude (0, rate, 29 * rate), 0.0f);
}

TEST (LoadFile, MakesTwoChannelsFromOneAndUsesTheFirstTwoOfMany)
{
    ScratchFolder scratch;
    Processor p;
    // A mono file is loaded into two identical channels.
    ASSERT_EQ (p.loadFile (scratch.wav ("mono.wav", 48000, 1, 9600, loud)), "");
    const auto& mono = p.kit()->sample->audio;
    ASSERT_EQ (mono.getNumChannels(), 2);
    for (int i = 0; i < mono.getNumSamples(); ++i)
        ASSERT_EQ (mono.getSample (0, i), mono.getSample (1, i));

    // Channel c is scaled by (c + 1) × 0.1, so the two kept channels stand at 0.1 and 0.2 and
    // their magnitudes differ by a factor of 2.
    ASSERT_EQ (p.loadFile (scratch.wav ("six.wav", 48000, 6, 9600, [] (int c, int i) { return (float) (c + 1) * 0.1f * bursts (i); })), "");
    const auto& six = p.kit()->sample->audio;
    ASSERT_EQ (six.getNumChannels(), 2);
    EXPECT_NEAR (six.getMagnitude (1, 0, 9600) / six.getMagnitude (0, 0, 9600), 2.0f, 0.01f);
    EXPECT_EQ (p.kit()->sample->name, "six.wav");
    // A loaded file's name is the file name, and it keeps packed audio.
    EXPECT_FALSE (p.kit()->sample->packedAudio.isEmpty());
}

TEST (LoadFile, RefusesAHeaderThatClaimsFramesNoSoundHasBeforeReadingIt)
{
    // Each file is a real one with its header patched; its data is long enough for 64 of the claimed
    // frames, so only the frame itself can be refused. libsndfile opens no file of more than 1024
    // channels or of samples it has no decoder for; the load reads nothing of one of more than 64.
    struct Case
    {
        const char* name;
        const char* chunk;  // the chunk that holds the channel count and the sample size
        // Offsets count the 4-byte id and 4-byte size: WAV fmt 10 skips the format tag to the
        // channel count; AIFF COMM 8 is the channel count, 14 skips it and the 4-byte frame count
        // to the sample size.
        int at;             // where the patched field starts, from the chunk's name
        juce::uint16 value;
        bool bigEndian;
        bool opens;
    };
    const Case cases[] = {
        { "4096 channels.wav", "fmt ", 10, 4096, false, false },
        { "4096 channels.aiff", "COMM", 8, 4096, true, false },
        { "huge samples.aiff", "COMM", 14, 32000, true, false },
        { "100 channels.wav", "fmt ", 10, 100, false, true },
        { "100 channels.aiff", "COMM", 8, 100, true, true },
    };

    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        const juce::String name (c.name);
        std::unique_ptr<juce::AudioFormat> format;
        if (name.endsWith (".wav"))
            format = std::make_unique<juce::WavAudioFormat>();
        else
            format = std::make_unique<juce::AiffAudioFormat>();
        // 131072 stereo 16-bit frames, 524288 bytes: 64 frames of 4096 channels × 2 bytes, so the
        // data is not what refuses them.
        const auto file = scratch.write (*format, name, 48000, 2, 64 * 8192 / 4, loud, 16);

        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        auto* data = static_cast<char*> (bytes.getData());
        const auto size = (std::ptrdiff_t) bytes.getSize();
        // The offset of the chunk's 4-byte id in the file.
        const auto chunk = std::search (data, data + size, c.chunk, c.chunk + 4) - data;
        ASSERT_LT (chunk + c.at + 2, size) << name;
        // Writes the 16-bit value in the file's own byte order: high byte first for AIFF, low byte
        // first for WAV.
        data[chunk + c.at + (c.bigEndian ? 0 : 1)] = (char) (c.value >> 8);
        data[chunk + c.at + (c.bigEndian ? 1 : 0)] = (char) (c.value & 0xff);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        Processor p;
        const LoadState before (p);
        // 100 channels open but pass the 64-channel limit, so they are not usable; 4096 channels
        // or an unknown sample size fail to open.
        EXPECT_EQ (p.loadFile (file), c.opens ? name + " is not a usable sound." : "Could not open " + name + ". Use a WAV or AIFF file.");
        // The whole load state compares equal before and after, so a refusal changes nothing.
        EXPECT_EQ (LoadState (p), before) << name;
    }
}

TEST (LoadFile, TurnsSamplesThatAreNotFiniteIntoSilence)
{
    ScratchFolder scratch;
    Processor p;
    const auto bad = [] (int c, int i)
    {
        // Every hundredth frame holds a NaN at offset 7 and an infinity at offset 8, positive on
        // channel 0 and negative on channel 1.
        if (i % 100 == 7)
            return std::numeric_limits<float>::quiet_NaN();
        if (i % 100 == 8)
            return (c == 0 ? 1.0f : -1.0f) * std::numeric_limits<float>::infinity();
        return bursts (i);
    };
    ASSERT_EQ (p.loadFile (scratch.wav ("bad.wav", 48000, 2, 48000, bad, 32)), "");

    const auto& s = *p.kit()->sample;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < s.audio.getNumSamples(); ++i)
            ASSERT_TRUE (std::isfinite (s.audio.getSample (c, i))) << c << " " << i;
    // Frame 107 held NaN and frame 108 on channel 1 held minus infinity; both come out as zero.
    EXPECT_EQ (s.audio.getSample (0, 107), 0.0f);
    EXPECT_EQ (s.audio.getSample (1, 108), 0.0f);
    // What is derived from the audio, the peak and the mono mix, must be finite too.
    EXPECT_TRUE (std::isfinite (s.analysis.peakDb));
    for (float v : s.mono)
        ASSERT_TRUE (std::isfinite (v));

    // Playing the sound gives finite output.
    const auto out = runBlock (p, 512, noteOn (60));
    EXPECT_TRUE (std::isfinite (peakOf (out)));
}

TEST (LoadFile, BringsASoundLouderThanFullScaleDownWholeAndPlaysItAsTheProjectStoresIt)
{
    // A float file peaking at 4.0: what plays must be what a saved and reopened project plays.
    ScratchFolder scratch;
    Processor p;
    // Channel 0 is 4.0 / 0.6 times the burst and channel 1 is −2.5 / 0.6 times it, so both pass
    // full scale.
    const auto shape = [] (int c, int i) { return (c == 0 ? 4.0f : -2.5f) * bursts (i) / 0.6f; };
    const auto file = scratch.wav ("loud.wav", 48000, 2, 48000, shape, 32);
    ASSERT_EQ (p.loadFile (file), "");

    const auto& loaded = p.kit()->sample->audio;
    float peak = 0.0f;
    for (int c = 0; c < 2; ++c)
        peak = juce::jmax (peak, loaded.getMagnitude (c, 0, loaded.getNumSamples()));
    // The loudest sample across both channels lands exactly at 1.0.
    EXPECT_FLOAT_EQ (peak, 1.0f);
    float filePeak = 0.0f;
    // The file's peak over both channels is the one divisor, so each channel keeps its shape and
    // its level relative to the other.
    for (int i = 0; i < 48000; ++i)
        filePeak = juce::jmax (filePeak, std::abs (shape (0, i)), std::abs (shape (1, i)));
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 48000; i += 7)
            ASSERT_NEAR (loaded.getSample (c, i), shape (c, i) / filePeak, 1.0e-6f) << "the shape is kept, " << c << " " << i;

    // Every slice key at full velocity and 0 dB: nothing beyond full scale.
    p.setParam (pid::volume, 0.0f);
    juce::MidiBuffer keys;
    // A key for each slice from note 60 upward, all at full velocity on the first frame, so every
    // slice plays at once.
    for (int k = 0; k < (int) p.kit()->slices.size(); ++k)
        keys.addEvent (juce::MidiMessage::noteOn (1, 60 + k, (juce::uint8) 127), 0);
    float played = 0.0f;
    // The highest peak over 100 blocks of 480 frames, the keys sent only in the first block.
    for (int b = 0; b < 100; ++b)
        played = juce::jmax (played, peakOf (runBlock (p, 480, b == 0 ? keys : juce::MidiBuffer())));
    EXPECT_GT (played, 0.5f);
    EXPECT_LE (played, 1.0f);

    juce::MemoryBlock state;
    p.getStateInformation (state);
    Processor reopened;
    reopened.setStateInformation (state.getData(), (int) state.getSize());
    const auto& restored = reopened.kit()->sample->audio;
    // The reopened project plays within half a step of a 16-bit scale of what was loaded, plus
    // float slack.
    ASSERT_EQ (restored.getNumSamples(), loaded.getNumSamples());
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < restored.getNumSamples(); ++i)
            ASSERT_NEAR (restored.getSample (c, i), loaded.getSample (c, i), 0.5f / 32767.0f + 1.0e-7f) << c << " " << i;
}

TEST (LoadFile, KeepsOnlyTheSoundATruncatedFileHolds)
{
    // Each file is written whole and then cut short, so its header still announces the whole length.
    // The data sits at the end of the files JUCE writes: cutting bytes off the end cuts frames of sound.
    struct Case
    {
        const char* name;
        double rate;
        int channels;
        double writtenSeconds;
        int keptFrames;
        // A frame's leading bytes left behind, which must not count as a frame.
        int extraBytes;       // a part of the next frame that the file still holds
        const char* expected; // "" when loaded, else the result text after the name
    };
    const Case cases[] = {
        { "half.wav", 48000, 2, 10, 24000, 3, "" },
        { "half.aiff", 48000, 2, 10, 24000, 0, "" },
        { "crumb.wav", 48000, 2, 10, 63, 0, " is not a usable sound." },
        { "crumb.aiff", 48000, 1, 10, 63, 1, " is not a usable sound." },
        { "long claim.wav", 8000, 1, 45, 20 * 8000, 0, "" },
        { "long claim.aiff", 8000, 1, 45, 31 * 8000, 0, "" },
    };

    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        const juce::String name (c.name);
        const int written = (int) (c.writtenSeconds * c.rate);
        std::unique_ptr<juce::AudioFormat> format;
        if (name.endsWith (".wav"))
            format = std::make_unique<juce::WavAudioFormat>();
        else
            format = std::make_unique<juce::AiffAudioFormat>();
        const auto file = scratch.write (*format, name, c.rate, c.channels, written, loud, 16);
        // 16-bit samples, so a frame takes 2 bytes per channel.
        const int frameBytes = 2 * c.channels;
        // Drops the frames past keptFrames and keeps extraBytes of the next: half.wav has 480000
        // frames, loses 456000 × 4 = 1824000 bytes, then gets 3 back.
        std::filesystem::resize_file (file.getFullPathName().toStdString(),
                                      (std::uintmax_t) (file.getSize() - (juce::int64) (written - c.keptFrames) * frameBytes + c.extraBytes));

        Processor p;
        const auto before = p.kit();
        const auto result = p.loadFile (file);
        if (*c.expected != 0)
        {
            EXPECT_EQ (result, name + c.expected);
            EXPECT_EQ (p.kit(), before) << name;
            EXPECT_EQ (p.undoDepth(), 0u) << name;
            continue;
        }

        ASSERT_EQ (result, "") << name;
        const auto& audio = p.kit()->sample->audio;
        // long claim.aiff keeps 31 × 8000 = 248000 frames, more than 240000, so it is cut and the
        // status says so; long claim.wav keeps 20 seconds whole.
        const int usable = juce::jmin (c.keptFrames, (int) (30 * c.rate));
        EXPECT_EQ (audio.getNumSamples(), usable) << name;
        EXPECT_EQ (p.status.get(), c.keptFrames > usable ? name + ": only the first 30 seconds are used."
                                                         : name + " loaded: " + juce::String ((int) p.kit()->slices.size()) + " slices.");
        for (int i = 0; i < audio.getNumSamples(); i += 13)
            ASSERT_NEAR (audio.getSample (0, i), loud (0, i), 1.0e-4f) << name << " " << i;
    }
}

TEST (LoadFile, KeepsStepsOnSlicesThatStillExist)
{
    ScratchFolder scratch;
    Processor p;
    // Twelve slices numbered 1 to 12, 100 frames each; in every pattern steps 0 to 11 use them and
    // steps 12 to 15 are empty (-1).
    p.editKit ([] (Kit& k)
               {
                   k.slices.clear();
                   for (int i = 0; i < 12; ++i)
                       k.slices.push_back ({ i + 1, i * 100, i * 100 + 100 });
                   for (auto& pattern : k.patterns)
                       for (int s = 0; s < 16; ++s)
                           pattern[(size_t) s].slice = s < 12 ? s + 1 : -1;
               },
               true);

    p.setParam (pid::sliceMode, 1);
    // Grid 1 cuts 8 slices, so slices 9 to 12 vanish with the load.
    p.setParam (pid::grid, 1);   // 8 slices
    ASSERT_EQ (p.loadFile (scratch.wav ("eight.wav", 48000, 1, 48000, hiss)), "");
    const auto k = p.kit();
    ASSERT_EQ (k->slices.size(), 8u);
    for (const auto& pattern : k->patterns)
        for (int s = 0; s < 16; ++s)
            EXPECT_EQ (pattern[(size_t) s].slice, s < 8 ? s + 1 : -1);
}

//==============================================================================
TEST (SlotOperations, GenerateAndVaryOneSlotAsOneUndoStep)
{
    Processor p;
    p.setParam (pid::style, 2);
    // Amount 70 reaches generation as 0.7.
    p.setParam (pid::amount, 70);
    const auto before = p.kit();
    const double rate = before->sample->sampleRate;

    // Only slot 3 changes, generated with the style, amount and given seed.
    p.generateSlot (3, 42u);
    auto k = p.kit();
    EXPECT_EQ (k->patterns[3], generate (k->slices, 2, 0.7f, 42u, rate));
    for (int s : { 0, 1, 2, 4, 5, 6, 7 })
        EXPECT_EQ (k->patterns[(size_t) s], before->patterns[(size_t) s]);

    // The variation starts from slot 3 as just generated.
    p.varySlot (3, 9u);
    EXPECT_EQ (p.kit()->patterns[3], variation (k->patterns[3], k->slices, 2, 0.7f, 9u, rate));
    EXPECT_EQ (p.undoDepth(), 2u);

    // Slot 8 and slot -1 are out of range: nothing happens and no undo step is added.
    p.generateSlot (8, 1u);
    p.varySlot (-1, 1u);
    EXPECT_EQ (p.undoDepth(), 2u);
}

TEST (SlotOperations, FillFromVariesTheSourceWithRisingAmountsAndSpacedSeeds)
{
    Processor p;
    p.setParam (pid::amount, 50);
    const auto before = p.kit();
    const double rate = before->sample->sampleRate;
    // seed + 7919 n wraps: for n = 1, 0xfffff000 + 7919 comes to 3823.
    const unsigned int seed = 0xfffff000u;   // the seed sums wrap around

    p.fillFrom (2, seed);
    const auto k = p.kit();
    // The source slot itself stays as it was.
    EXPECT_EQ (k->patterns[2], before->patterns[2]);
    // The seven other slots in ascending order, the n-th of them getting seed + 7919 n.
    const int filled[] = { 0, 1, 3, 4, 5, 6, 7 };
    for (unsigned int n = 1; n <= 7; ++n)
    {
        const int slot = filled[n - 1];
        // Amount 0.5 scaled by 0.4 + 0.2 n: n = 1 gives 0.3, n = 7 gives 0.9; the cap of 1 is not
        // reached here.
        const float amount = juce::jmin (1.0f, 0.5f * (0.4f + 0.2f * (float) n));
        EXPECT_EQ (k->patterns[(size_t) slot], variation (before->patterns[2], before->slices, 0, amount, seed + 7919u * n, rate))
            << "slot " << slot;
    }
    // All seven slots change in one undo step.
    EXPECT_EQ (p.undoDepth(), 1u);
}

//==============================================================================
TEST (SlicingParameters, ThreeChangesLeadToOneReslice)
{
    Processor p;
    p.setParam (pid::sliceMode, 1);
    p.setParam (pid::grid, 3);
    p.setParam (pid::sensitivity, 80);
    // Setting the parameters does not re-slice by itself; it waits for the asynchronous update.
    EXPECT_EQ (p.undoDepth(), 0u);

    // The three changes lead to one re-slice and one undo step, with slices equal to a fresh
    // slicing of the sound, and patterns that still have hits.
    p.handleAsyncUpdate();
    EXPECT_EQ (p.undoDepth(), 1u);
    EXPECT_EQ (p.kit()->slices, p.sliceSample (*p.kit()->sample));
    EXPECT_TRUE (anyHits (*p.kit()));

    // With nothing pending, a second update adds no undo step.
    p.handleAsyncUpdate();
    EXPECT_EQ (p.undoDepth(), 1u);
}

TEST (Status, CanBeWrittenAndReadFromTwoThreadsAtOnce)
{
    Processor p;
    const juce::String a ("first text of some length"), b ("second text, longer than the first one is");
    std::thread writer ([&]
                        {
                            for (int i = 0; i < 20000; ++i)
                                p.status.set (i % 2 == 0 ? a : b);
                        });
    for (int i = 0; i < 20000; ++i)
    {
        // The reader sees either nothing written yet or one whole text, never a mix of the two.
        const auto s = p.status.get();
        ASSERT_TRUE (s.isEmpty() || s == a || s == b);
    }
    writer.join();
}

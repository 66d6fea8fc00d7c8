// Every kind of sound file the plug-in loads, written by libsndfile, loads the samples it holds at its real
// length, exactly where the kind is lossless, whatever its name says; the kinds JUCE's own readers read load
// as they gave them, and an MP3 as mpg123 decodes the whole file.

#include "CraftedSoundFiles.h"
#include "FileBytes.h"
#include "HeaderEdits.h"
#include "Mp3Files.h"
#include "Mpg123Decode.h"
#include "ProcessorFixture.h"

#include <cmath>

using namespace obt;
using namespace obt::test;

namespace
{
/** Tone bursts that decay over a tenth of a second, the right channel lower and at another pitch. */
float toneBursts (int c, int i, int rate)
{
    const double t = (double) i / rate;
    const double inBurst = std::fmod (t, 0.1) / 0.1;
    const double pitch = c == 0 ? 440.0 : 660.0;
    return (float) ((c == 0 ? 0.5 : 0.25) * (1.0 - inBurst) * (1.0 - inBurst) * std::sin (2.0 * juce::MathConstants<double>::pi * pitch * t));
}

/** The root mean square of the difference, relative to the root mean square of what was written. */
float relativeError (const juce::AudioBuffer<float>& got, const std::function<float (int, int)>& expected, int channels)
{
    double difference = 0.0, signal = 0.0;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < got.getNumSamples(); ++i)
        {
            const double e = expected (juce::jmin (c, channels - 1), i);
            difference += (got.getSample (c, i) - e) * (got.getSample (c, i) - e);
            signal += e * e;
        }
    return (float) std::sqrt (difference / signal);
}

/** Sets the bits per sample that a WAV file's fmt chunk claims (the container stays as written), and its
    block size where `blockAlign` is not 0. */
void claimBits (const juce::File& file, int bits, int blockAlign)
{
    auto bytes = bytesOf (file);
    const auto fmt = find (bytes, "fmt ");
    ASSERT_EQ (bytes[(size_t) fmt + 8], 1) << "a plain PCM fmt chunk";
    if (bits > 0)
        bytes[(size_t) fmt + 22] = (char) bits;
    if (blockAlign > 0)
        bytes[(size_t) fmt + 20] = (char) blockAlign;
    ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
}

/** Puts a CHAN chunk of `layout` after an AIFF file's COMM chunk, where DAWs save it. */
void putChannelLayout (const juce::File& file, juce::uint32 layout)
{
    const auto bytes = bytesOf (file);
    const auto edited = joinChunks (bytes, withChunkAfter (chunksOf (bytes, true), "COMM", dawChannelLayout (layout)), true);
    ASSERT_TRUE (file.replaceWithData (edited.getData(), edited.getSize()));
}

/** Puts `tag`, then `padding` zero bytes and `junk` random ones before what a file holds. */
void putBefore (const juce::File& file, juce::MemoryBlock tag, int padding, int junk)
{
    juce::MemoryBlock random ((size_t) junk);
    juce::Random (7).fillBitsRandomly (random.getData(), random.getSize());
    tag.append (juce::MemoryBlock ((size_t) padding, true).getData(), (size_t) padding);
    tag.append (random.getData(), random.getSize());
    const auto sound = bytesOf (file);
    tag.append (sound.getData(), sound.getSize());
    ASSERT_TRUE (file.replaceWithData (tag.getData(), tag.getSize()));
}

juce::AudioBuffer<float> readWithJuce (juce::AudioFormat& format, const juce::File& file)
{
    std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    const int channels = reader->numChannels >= 2 ? 2 : 1;
    juce::AudioBuffer<float> audio (channels, (int) reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, channels == 2);
    return audio;
}
} // namespace

TEST (SoundFileKinds, EachLoadsTheSamplesItHoldsAtItsRealLength)
{
    // JUCE's reader that read this kind before, or mpg123's decode of the whole file, to load the same sound.
    enum Reference { none, juceWav, juceAiff, mpg123 };
    // What stands before an MP3 stream in files of tagging tools: padding or junk after the tag, or zeros; the
    // tag ffmpeg writes to a pipe, and a tag of hundreds of KiB (a cover picture, say).
    enum Before { nothing, paddedTag, tagAndJunk, zeros, ffmpegTag, largeTag };
    // An MP3 as libsndfile writes it (its Xing/Info frame first); at a variable bitrate without its Xing frame,
    // as lame and ffmpeg write one to a pipe, so that only the file's size tells its length (and its encoder
    // delay stays); or at a constant bitrate in free format.
    enum Mp3 { asWritten, vbrWithoutXing, freeFormat };
    struct Kind
    {
        const char* name;
        int format;
        int rate;
        int channels;
        int steps;          // the integer steps the samples are written on; 0 for float and lossy kinds
        float tolerance;    // 0: loads exactly what was written; else the error a lossy kind may add
        Reference reference = none;
        int claimedBits = 0;     // a WAV fmt chunk patched to claim these bits (libsndfile writes none)
        Before before = nothing; // bytes put before what libsndfile wrote
        juce::uint32 layout = 0; // an AIFF file given a DAW's CHAN chunk of this layout tag
        int blockAlign = 0;      // a WAV fmt chunk patched to claim this block size
        Mp3 mp3 = asWritten;
        double seconds = 0.5;
    };
    constexpr int layer3 = SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    const Kind kinds[] = {
        { "8-bit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050, 1, 8, 0, juceWav },
        { "12-bit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 12, 0, none, 12 },
        { "16-bit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 16, 0, juceWav },
        { "20-bit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 2, 20, 0, none, 20 },
        { "24-bit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 2, 24, 0, juceWav },
        { "32-bit.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 48000, 2, 24, 0, juceWav },
        { "20 bits in 4 bytes.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 48000, 2, 20, 0, none, 20 },
        { "24 bits in 4 bytes.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 44100, 1, 24, 0, none, 24 },
        { "12 bits in 4 bytes.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 8000, 2, 12, 0, none, 12 },
        // A block size narrower than the samples is a wrong one, which libsndfile ignores.
        { "16-bit, block align 2.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 16, 0, none, 0, nothing, 0, 2 },
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 2, 0, 0, juceWav },
        { "double.wav", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 44100, 2, 0, 0 },
        { "u-law.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1, 0, 0.03f },
        { "big-endian.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 44100, 2, 16, 0 },
        { "16-bit.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 16, 0, juceAiff },
        { "24-bit.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 1, 24, 0, juceAiff },
        { "a-law.aifc", SF_FORMAT_AIFF | SF_FORMAT_ALAW, 8000, 1, 0, 0.03f },
        { "u-law.aifc", SF_FORMAT_AIFF | SF_FORMAT_ULAW, 16000, 2, 0, 0.03f },
        { "float.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 48000, 2, 0, 0 },
        { "16-bit big-endian.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 44100, 2, 16, 0 },
        { "24-bit big-endian.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, 48000, 2, 24, 0 },
        { "32-bit big-endian.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_32 | SF_ENDIAN_BIG, 22050, 1, 24, 0 },
        { "16-bit little-endian.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE, 44100, 2, 16, 0 },
        { "24-bit little-endian.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE, 48000, 2, 24, 0 },
        { "24-bit little-endian mono.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE, 8000, 1, 24, 0 },
        { "32-bit little-endian.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_32 | SF_ENDIAN_LITTLE, 96000, 2, 24, 0 },
        // As DAWs save them: a 32-byte CHAN chunk of a mono or stereo layout.
        { "24-bit DAW.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 48000, 2, 24, 0, none, 0, nothing, 0x650002 },
        { "24-bit DAW mono.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 44100, 1, 24, 0, none, 0, nothing, 0x640001 },
        { "float DAW.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 48000, 2, 0, 0, none, 0, nothing, 0x650002 },
        { "16-bit DAW.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 16, 0, juceAiff, 0, nothing, 0x650002 },
        { "16-bit DAW mono.aif", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 1, 16, 0, juceAiff, 0, nothing, 0x640001 },
        { "8-bit.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 22050, 1, 8, 0 },
        { "16-bit.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 16, 0 },
        { "24-bit.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 96000, 2, 24, 0 },
        { "vorbis.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 2, 0, 0.03f },
        { "vorbis.oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 48000, 1, 0, 0.03f },
        { "opus.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 0, 0.04f },
        { "layer 3.mp3", layer3, 44100, 2, 0, 0.01f, mpg123 },
        { "padded after its tag.mp3", layer3, 44100, 2, 0, 0.01f, mpg123, 0, paddedTag },
        { "junk after its tag.mp3", layer3, 48000, 1, 0, 0.01f, mpg123, 0, tagAndJunk },
        { "zeros before.mp3", layer3, 22050, 2, 0, 0.01f, mpg123, 0, zeros },
        { "variable bitrate without xing.mp3", layer3, 44100, 2, 0, 0, mpg123, 0, nothing, 0, 0, vbrWithoutXing },
        { "ffmpeg to a pipe.mp3", layer3, 48000, 1, 0, 0, mpg123, 0, ffmpegTag, 0, 0, vbrWithoutXing },
        { "behind a large tag.mp3", layer3, 44100, 2, 0, 0, mpg123, 0, largeTag, 0, 0, vbrWithoutXing },
        { "over 30 seconds.mp3", layer3, 22050, 1, 0, 0, mpg123, 0, nothing, 0, 0, vbrWithoutXing, 40.0 },
        { "free format.mp3", layer3, 44100, 1, 0, 0.01f, mpg123, 0, nothing, 0, 0, freeFormat },
        { "16-bit.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 48000, 2, 16, 0 },
        { "aiff.wav", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 44100, 2, 16, 0, juceAiff },
    };

    ScratchFolder scratch;
    for (const auto& kind : kinds)
    {
        const juce::String name (kind.name);
        const int n = (int) (kind.seconds * kind.rate);
        const auto written = [&] (int c, int i)
        {
            const float x = toneBursts (c, i, kind.rate);
            return kind.steps > 0 ? onSteps (x, kind.steps) : x;
        };
        const auto file = scratch.sound (name, kind.format, kind.rate, kind.channels, n, written,
                                         kind.mp3 == vbrWithoutXing ? SF_BITRATE_MODE_VARIABLE
                                         : kind.mp3 == freeFormat  ? SF_BITRATE_MODE_CONSTANT
                                                                   : -1);
        if (kind.claimedBits > 0 || kind.blockAlign > 0)
            claimBits (file, kind.claimedBits, kind.blockAlign);
        if (kind.layout != 0)
            putChannelLayout (file, kind.layout);
        if (kind.mp3 != asWritten)
        {
            const auto stream = kind.mp3 == vbrWithoutXing ? withoutInfoFrame (bytesOf (file)) : asFreeFormat (bytesOf (file));
            ASSERT_FALSE (stream.isEmpty()) << name;
            ASSERT_TRUE (file.replaceWithData (stream.getData(), stream.getSize()));
        }
        if (kind.before != nothing)
        {
            const auto tag = kind.before == zeros ? juce::MemoryBlock (1500, true)
                             : kind.before == ffmpegTag ? ffmpegPipeTag()
                             : id3Tag (kind.before == largeTag ? 300 << 10 : 64);
            putBefore (file, tag, kind.before == paddedTag ? 2000 : 0, kind.before == tagAndJunk ? 1200 : 0);
        }

        // mpg123 decodes the whole file; the load keeps its first 30 seconds.
        const auto decoded = kind.reference == mpg123 ? decodeWithMpg123 (file) : Mpg123Decode {};
        const auto thirtySeconds = 30 * kind.rate;
        const int length = kind.reference == mpg123 ? (int) juce::jmin<juce::int64> (decoded.frames(), thirtySeconds) : n;
        const bool longer = kind.reference == mpg123 && decoded.frames() > thirtySeconds;

        Processor p;
        ASSERT_EQ (p.loadFile (file), "") << name;
        const auto& sound = *p.kit()->sample;
        EXPECT_EQ (sound.name, name);
        EXPECT_EQ (sound.sampleRate, kind.rate) << name;
        EXPECT_EQ (p.status.get(), longer ? name + ": only the first 30 seconds are used."
                                          : name + " loaded: " + juce::String ((int) p.kit()->slices.size()) + " slices.");
        EXPECT_EQ (p.undoDepth(), 1u) << name;
        ASSERT_EQ (sound.audio.getNumSamples(), length) << name;
        ASSERT_EQ (sound.audio.getNumChannels(), 2) << name;

        if (kind.reference == mpg123)
        {
            ASSERT_EQ (decoded.channels, kind.channels) << name;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < length; ++i)
                    ASSERT_EQ (sound.audio.getSample (c, i), decoded.sample (juce::jmin (c, kind.channels - 1), i)) << name << " " << c << " " << i;
        }

        // Without its Xing frame, an MP3 keeps its encoder's delay and padding: only mpg123 tells its sound.
        if (kind.mp3 == vbrWithoutXing)
            continue;
        ASSERT_EQ (length, n) << name;
        if (kind.tolerance > 0)
        {
            EXPECT_LT (relativeError (sound.audio, written, kind.channels), kind.tolerance) << name;
        }
        else
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (sound.audio.getSample (c, i), written (juce::jmin (c, kind.channels - 1), i)) << name << " " << c << " " << i;
        }

        if (kind.reference == juceWav || kind.reference == juceAiff)
        {
            juce::WavAudioFormat wav;
            juce::AiffAudioFormat aiff;
            const auto before = readWithJuce (kind.reference == juceWav ? (juce::AudioFormat&) wav : aiff, file);
            ASSERT_EQ (before.getNumSamples(), n) << name;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    ASSERT_EQ (sound.audio.getSample (c, i), before.getSample (juce::jmin (c, before.getNumChannels() - 1), i)) << name << " " << c << " " << i;
        }
    }
}

TEST (SoundFileKinds, MoreChannelsThanASoundHasAreRefusedAndChangeNothing)
{
    ScratchFolder scratch;
    Processor p;
    ASSERT_EQ (p.loadFile (scratch.sound ("64 channels.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 48000, 64, 4800,
                                           [] (int c, int i) { return c < 2 ? bursts (i) : 0.0f; })), "");
    const LoadState before (p);

    const auto file = scratch.sound ("65 channels.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 48000, 65, 4800,
                                     [] (int, int i) { return bursts (i); });
    EXPECT_EQ (p.loadFile (file), "65 channels.caf is not a usable sound.");
    EXPECT_EQ (LoadState (p), before);
}

TEST (SoundFileKinds, AnOggVorbisStreamInARiffFileLoadsAsTheBareOggDoes)
{
    // Files that the old Vorbis ACM codecs wrote: the whole stream in the data chunk, one of their six tags.
    ScratchFolder scratch;
    const int rate = 44100;
    const auto written = [] (int c, int i) { return toneBursts (c, i, rate); };
    const auto bare = scratch.sound ("bare.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, rate, 2, rate / 2, written);
    Processor p;
    ASSERT_EQ (p.loadFile (bare), "");
    const auto expected = p.kit()->sample;

    for (const int tag : { 0x674f, 0x6750, 0x6751, 0x676f, 0x6770, 0x6771 })
    {
        const auto name = "vorbis " + juce::String::toHexString (tag) + ".ogg";
        const auto wrapped = oggInRiff (bytesOf (bare), tag, 2, rate);
        const auto file = scratch[name];
        ASSERT_TRUE (file.replaceWithData (wrapped.getData(), wrapped.getSize()));

        ASSERT_EQ (p.loadFile (file), "") << name;
        const auto& sound = *p.kit()->sample;
        EXPECT_EQ (p.status.get(), name + " loaded: " + juce::String ((int) p.kit()->slices.size()) + " slices.");
        EXPECT_EQ (sound.sampleRate, rate);
        ASSERT_EQ (sound.audio.getNumSamples(), expected->audio.getNumSamples()) << name;
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < sound.audio.getNumSamples(); ++i)
                ASSERT_EQ (sound.audio.getSample (c, i), expected->audio.getSample (c, i)) << name << " " << c << " " << i;
    }

    // One of those tags around no Ogg stream is no sound.
    const auto noStream = scratch["no stream.wav"];
    const auto empty = oggInRiff (juce::MemoryBlock ("0123456789abcdef", 16), 0x674f, 2, rate);
    ASSERT_TRUE (noStream.replaceWithData (empty.getData(), empty.getSize()));
    EXPECT_EQ (p.loadFile (noStream), "Could not open no stream.wav. Use a WAV or AIFF file.");
}

TEST (SoundFileKinds, Id3TagsBeforeAnMp3OrAFlacStreamChangeNothing)
{
    // An ID3v2.3 tag with a title and some padding, its size in the tag's seven-bit bytes.
    juce::MemoryOutputStream tag;
    tag.write ("ID3\x03\x00\x00\x00\x00\x00\x28", 10);
    tag.write ("TIT2\x00\x00\x00\x05\x00\x00\x00loop", 15);
    tag.writeRepeatedByte (0, 40 - 15);

    ScratchFolder scratch;
    const auto written = [] (int c, int i) { return toneBursts (c, i, 44100); };
    for (const auto& [name, format] : { std::pair { juce::String ("tagged.mp3"), SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III },
                                        std::pair { juce::String ("tagged.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16 } })
    {
        const auto file = scratch.sound (name, format, 44100, 2, 22050, written);
        Processor p;
        ASSERT_EQ (p.loadFile (file), "") << name;
        const auto bare = p.kit()->sample;

        for (const int tags : { 1, 2 })
        {
            juce::MemoryBlock bytes;
            for (int i = 0; i < tags; ++i)
                bytes.append (tag.getData(), tag.getDataSize());
            const auto sound = bytesOf (file);
            bytes.append (sound.getData(), sound.getSize());
            const auto tagged = scratch[juce::String (tags) + " " + name];
            ASSERT_TRUE (tagged.replaceWithData (bytes.getData(), bytes.getSize()));

            ASSERT_EQ (p.loadFile (tagged), "") << tagged.getFileName();
            const auto& audio = p.kit()->sample->audio;
            ASSERT_EQ (audio.getNumSamples(), bare->audio.getNumSamples()) << tagged.getFileName();
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < audio.getNumSamples(); ++i)
                    ASSERT_EQ (audio.getSample (c, i), bare->audio.getSample (c, i)) << tagged.getFileName() << " " << c << " " << i;
        }
    }
}

// The kinds check below the processor: what it hands libsndfile. The reader opens nothing this check
// refuses, so a file it refuses is one libsndfile never sees a byte of.

#include "CraftedSoundFiles.h"
#include "Mp3Files.h"
#include "SoundFileKinds.h"
#include "SoundFileReader.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

using namespace obt;

namespace
{
SoundFileKind probe (const juce::File& file) { return probeSoundFile (SoundFileSource (file)); }

juce::File fileOf (const juce::File& file, const juce::MemoryBlock& bytes)
{
    EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
    return file;
}
} // namespace

TEST (SoundFileKindsCheck, NoWayPastItReachesLibsndfile)
{
    test::TempFolder scratch;
    for (const auto& crafted : test::waysPastTheKindsCheck (scratch.get()))
        EXPECT_EQ (probe (fileOf (scratch[crafted.name], crafted.bytes())).container, SoundContainer::none) << crafted.name;
}

TEST (SoundFileKindsCheck, HandsAnMp3ToItsDecoderFromItsFirstFrame)
{
    // A stream written by libsndfile, and one in free format (its frames' length found as mpg123 finds it, from
    // the next header of their kind), after a tag and padding or junk, or after zeros alone.
    test::TempFolder scratch;
    const auto written = scratch["written.mp3"];
    const auto tone = [] (int, int i) { return 0.5f * std::sin (0.05f * (float) i); };
    ASSERT_TRUE (test::writeSoundFile (written, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 4410, tone));
    const auto stream = test::bytesOf (written);
    ASSERT_TRUE (test::writeSoundFile (written, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 4410, tone, SF_BITRATE_MODE_CONSTANT));
    const auto freeFormat = test::asFreeFormat (test::bytesOf (written));

    juce::MemoryBlock junk (2000);
    juce::Random random (1);
    random.fillBitsRandomly (junk.getData(), junk.getSize());

    struct Case
    {
        const char* name;
        juce::MemoryBlock before;
        juce::int64 first;   // where the stream's first frame begins
        bool free = false;
    };
    const auto tagged = [] (const juce::MemoryBlock& after)
    {
        auto bytes = test::id3Tag (64);
        bytes.append (after.getData(), after.getSize());
        return bytes;
    };
    const Case cases[] = {
        { "bare.mp3", {}, 0 },
        { "tagged.mp3", tagged ({}), 74 },
        { "padded after its tag.mp3", tagged (juce::MemoryBlock (1000, true)), 1074 },
        { "junk after its tag.mp3", tagged (junk), 2074 },
        { "zeros before.mp3", juce::MemoryBlock (1500, true), 1500 },
        { "free format.mp3", {}, 0, true },
        { "free format after junk.mp3", tagged (junk), 2074, true },
    };
    for (const auto& c : cases)
    {
        auto bytes = c.before;
        const auto& sound = c.free ? freeFormat : stream;
        bytes.append (sound.getData(), sound.getSize());
        const auto kind = probe (fileOf (scratch[c.name], bytes));
        EXPECT_EQ (kind.container, SoundContainer::mp3) << c.name;
        EXPECT_EQ (kind.bytes.begin, c.first) << c.name;
        EXPECT_EQ (kind.bytes.end, (juce::int64) bytes.getSize()) << c.name;
    }

    // Junk is resynchronised through only after a tag, as decoders do: without one it is no MP3.
    auto bytes = junk;
    bytes.append (stream.getData(), stream.getSize());
    EXPECT_EQ (probe (fileOf (scratch["junk before.mp3"], bytes)).container, SoundContainer::none);

    // Free-format frames longer than any frame mpg123 reads (3456 bytes after the header): it finds no length.
    EXPECT_EQ (probe (fileOf (scratch["long free-format frames.mp3"], test::mpegFrames (0xfffb0064, 3500, 20))).container, SoundContainer::none);
}

TEST (SoundFileKindsCheck, LetsThroughEveryChunkLibsndfileWritesAndReadsItsSamples)
{
    // Each container in both byte orders with every chunk libsndfile writes around the sound: strings before
    // and after it, broadcast and cart chunks, instrument, cue points, channel map and peaks; and a WAV file
    // with all of them, a JUNK and an acid chunk before its fmt chunk, as broadcast tools order them. The
    // header walk must go where libsndfile goes, and the reader give what libsndfile reads.
    struct Variant
    {
        const char* name;
        int format;
        int channels;
        bool beforeFormat = false;
    };
    const Variant variants[] = {
        { "pcm.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2 },
        { "chunks before fmt.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, true },
        { "float.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1 },
        { "big-endian.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, 2 },
        { "extensible.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 2 },
        { "rf64.wav", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2 },
        { "rf64 float.wav", SF_FORMAT_RF64 | SF_FORMAT_FLOAT, 3 },
        { "pcm.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 2 },
        { "little-endian.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE, 2 },
        { "float.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 1 },
        { "ima.aifc", SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, 2 },
        { "pcm.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 2 },
    };
    test::TempFolder scratch;
    for (const auto& variant : variants)
        for (const bool stringsFirst : { true, false })
        {
            const auto name = juce::String (stringsFirst ? "strings first " : "strings last ") + variant.name;
            const auto file = scratch[name];
            const int n = 6000;
            SF_INFO info {};
            info.samplerate = 44100;
            info.channels = variant.channels;
            info.format = variant.format;
            SNDFILE* out = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
            ASSERT_NE (out, nullptr) << name << ": " << sf_strerror (nullptr);

            const auto setStrings = [out]
            {
                for (int type = SF_STR_FIRST; type <= SF_STR_LAST; ++type)
                    sf_set_string (out, type, ("text " + juce::String (type)).toRawUTF8());
            };
            if (stringsFirst)
                setStrings();
            SF_BROADCAST_INFO broadcast {};
            std::strcpy (broadcast.description, "a take");
            sf_command (out, SFC_SET_BROADCAST_INFO, &broadcast, sizeof (broadcast));
            SF_CART_INFO cart {};
            std::strcpy (cart.title, "a cart");
            sf_command (out, SFC_SET_CART_INFO, &cart, sizeof (cart));
            SF_INSTRUMENT instrument {};
            instrument.basenote = 60;
            instrument.loop_count = 1;
            instrument.loops[0] = { SF_LOOP_FORWARD, 100, 2000, 0 };
            sf_command (out, SFC_SET_INSTRUMENT, &instrument, sizeof (instrument));
            SF_CUES cues {};
            cues.cue_count = 3;
            for (juce::uint32 k = 0; k < 3; ++k)
                cues.cue_points[k] = { (int) k + 1, 1000 * k, 0x61746164, 0, 0, 1000 * k, "cue" };
            sf_command (out, SFC_SET_CUE, &cues, sizeof (cues));
            if (variant.channels == 2)
            {
                int map[2] = { SF_CHANNEL_MAP_LEFT, SF_CHANNEL_MAP_RIGHT };
                sf_command (out, SFC_SET_CHANNEL_MAP_INFO, map, sizeof (map));
            }
            sf_command (out, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_TRUE);

            std::vector<float> samples ((size_t) (n * variant.channels));
            for (size_t i = 0; i < samples.size(); ++i)
                samples[i] = 0.5f * std::sin (0.01f * (float) i);
            ASSERT_EQ (sf_writef_float (out, samples.data(), n), n) << name;
            if (! stringsFirst)
                setStrings();
            ASSERT_EQ (sf_close (out), 0) << name;
            if (variant.beforeFormat)
            {
                const auto bytes = test::bytesOf (file);
                auto chunks = test::chunksOf (bytes, false);
                const auto sound = std::stable_partition (chunks.begin(), chunks.end(), [] (const test::Chunk& c)
                                                          { return c.id != "fmt " && c.id != "data"; });
                ASSERT_EQ (chunks.end() - sound, 2) << name;
                juce::MemoryBlock acid (24, true);
                acid[0] = 1;
                chunks.insert (chunks.begin(), { test::Chunk { "JUNK", juce::MemoryBlock (28, true) }, test::Chunk { "acid", acid } });
                const auto moved = test::joinChunks (bytes, chunks, false);
                ASSERT_TRUE (file.replaceWithData (moved.getData(), moved.getSize()));
            }

            ASSERT_NE (probe (file).container, SoundContainer::none) << name;
            SoundFileReader reader (file);
            ASSERT_TRUE (reader.opened()) << name;
            const auto got = reader.read (2 * n);

            SF_INFO readInfo {};
            SNDFILE* in = sf_open (file.getFullPathName().toRawUTF8(), SFM_READ, &readInfo);
            ASSERT_NE (in, nullptr) << name;
            std::vector<float> expected ((size_t) (2 * n * readInfo.channels));
            const auto frames = (int) sf_readf_float (in, expected.data(), 2 * n);
            sf_close (in);
            ASSERT_GE (frames, n) << name;
            ASSERT_EQ (got.getNumSamples(), frames) << name;
            for (int c = 0; c < got.getNumChannels(); ++c)
                for (int i = 0; i < frames; ++i)
                    ASSERT_EQ (got.getSample (c, i), expected[(size_t) (i * readInfo.channels + c)]) << name << " " << c << " " << i;
        }
}

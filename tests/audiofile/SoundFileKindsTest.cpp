// The kinds check below the processor: what it hands libsndfile. The reader opens nothing this check
// refuses, so a file it refuses is one libsndfile never sees a byte of.

#include "CraftedSoundFiles.h"
#include "Mp3Files.h"
#include "SoundFileKinds.h"
#include "SndfileReference.h"
#include "SoundFileReader.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <vector>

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
            // libsndfile writes the cart and cue chunks of a RIFX file with little-endian numbers, and reads
            // the rest of its header, and then its samples, little-endian: such a file is refused (below).
            const bool rifx = (variant.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG;
            SF_CART_INFO cart {};
            std::strcpy (cart.title, "a cart");
            if (! rifx)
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
            if (! rifx)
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

            const auto expected = test::sndfileSamples (file, 2 * n);
            ASSERT_GE (expected.samples.size(), (size_t) (n * variant.channels)) << name;
            EXPECT_TRUE (test::sameSamples (got, expected.samples, expected.channels)) << name;
        }
}

TEST (SoundFileKindsCheck, WalksAHeaderAsLibsndfileDoesAndRefusesOnlyWhatItMisreads)
{
    // Chunks that libsndfile reads elsewhere than their sizes say, or after which it reads the rest of a
    // header in another byte order. A file loads, with the samples written, where libsndfile itself reads
    // them; it is refused where libsndfile does not read them (it fails, or gives other samples).
    test::TempFolder scratch;
    const int n = 4000;
    const auto sample = [] (int c, int i, int bits) { return test::onSteps ((c == 0 ? 0.5f : 0.3f) * std::sin (0.05f * (float) i), bits); };
    const auto edited = [&] (int format, int channels, const std::function<void (std::vector<test::Chunk>&)>& edit)
    {
        const auto file = scratch["written"];
        const int bits = (format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 ? 8 : 16;
        EXPECT_TRUE (test::writeSoundFile (file, format, 8000, channels, n, [&] (int c, int i) { return sample (c, i, bits); }));
        const auto bytes = test::bytesOf (file);
        const bool big = (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_AIFF || (format & SF_FORMAT_ENDMASK) == SF_ENDIAN_BIG;
        auto chunks = test::chunksOf (bytes, big);
        edit (chunks);
        return test::joinChunks (bytes, chunks, big);
    };
    const auto putFirst = [] (test::Chunk c) { return [c] (std::vector<test::Chunk>& chunks) { chunks.insert (chunks.begin(), c); }; };
    const auto putAfter = [] (const char* after, test::Chunk c)
    { return [after, c] (std::vector<test::Chunk>& chunks) { chunks = test::withChunkAfter (chunks, after, c); }; };
    const auto putLast = [] (test::Chunk c) { return [c] (std::vector<test::Chunk>& chunks) { chunks.push_back (c); }; };

    // A list of a camera's exif entries: its version, a time, a maker and a model; libsndfile counts the
    // size of each text entry twice.
    juce::MemoryOutputStream exif;
    exif.write ("exifever\x04\0\0\0" "0220", 16);
    exif.write ("etim\x0c\0\0\0" "12:34:56.00\0", 20);
    exif.write ("ecor\x06\0\0\0" "CASIO\0", 14);
    exif.write ("emdl\x0a\0\0\0" "EX-Z1050\0\0", 18);
    const test::Chunk exifList { "LIST", exif.getMemoryBlock() };
    const test::Chunk dataInList { "LIST", juce::MemoryBlock ("INFOdata\0\0\0\0", 12) };
    juce::MemoryBlock cuePoint (28, true);
    cuePoint[3] = 1;   // one cue point, the count big-endian
    const test::Chunk cue { "cue ", cuePoint };
    const test::Chunk cart { "cart", juce::MemoryBlock (2048, true) };
    const auto withoutDs64 = [] (juce::int64 dataSize)
    {
        return [dataSize] (std::vector<test::Chunk>& chunks)
        {
            for (auto& c : chunks)
                if (c.id == "ds64")
                    c.id = "JUNK";
                else if (c.id == "data")
                    c.claimed = dataSize;
        };
    };
    const auto unknownLayout = test::dawChannelLayout (0x670002);   // matrix stereo, not in libsndfile's table
    const int wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16, rifx = wav | SF_ENDIAN_BIG, rf64 = SF_FORMAT_RF64 | SF_FORMAT_PCM_16;
    const int rifx8 = SF_FORMAT_WAV | SF_FORMAT_PCM_U8 | SF_ENDIAN_BIG, aiff = SF_FORMAT_AIFF | SF_FORMAT_PCM_16;

    struct Case
    {
        const char* name;
        int format;
        int channels;
        std::function<void (std::vector<test::Chunk>&)> edit;
        bool loads;
    };
    const Case cases[] = {
        // An exif list ends where libsndfile has read to, even where it counts past its end.
        { "exif before fmt.wav", wav, 2, putFirst (exifList), true },
        { "exif.rf64", rf64, 2, putAfter ("fmt ", exifList), true },
        // A marker named data inside a list is taken for the sound's chunk: before fmt, libsndfile fails.
        { "data marker in a list before fmt.wav", wav, 2, putFirst (dataInList), false },
        // A cart chunk or a cue point switches libsndfile to little-endian for the rest of a RIFX header and
        // for its samples: before fmt it misreads the fmt chunk, after it the samples, but for samples of one
        // byte, which read alike.
        { "cue before fmt.rifx", rifx, 2, putFirst (cue), false },
        { "cart before fmt.rifx", rifx, 2, putFirst (cart), false },
        { "cart after fmt.rifx", rifx, 2, putAfter ("fmt ", cart), false },
        { "8-bit, cart after fmt.rifx", rifx8, 2, putAfter ("fmt ", cart), true },
        // RF64 without a ds64 chunk: the data chunk's size holds where it gives one; where it gives none,
        // libsndfile fails.
        { "no ds64.rf64", rf64, 1, withoutDs64 (-1), true },
        { "no ds64, no data size.rf64", rf64, 1, withoutDs64 (0xffffffff), false },
        // After a channel layout not in its table, libsndfile reads the next chunk header 12 bytes into the
        // CHAN chunk: the zeros there end its walk, which finds the sound only where it came before.
        { "unknown layout after the sound.aiff", aiff, 2, putLast (unknownLayout), true },
        { "unknown layout before the sound.aiff", aiff, 2, putAfter ("COMM", unknownLayout), false },
    };
    for (const auto& c : cases)
    {
        const auto file = fileOf (scratch[c.name], edited (c.format, c.channels, c.edit));
        const int bits = (c.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_U8 ? 8 : 16;
        std::vector<float> expected ((size_t) (n * c.channels));
        for (int i = 0; i < n; ++i)
            for (int ch = 0; ch < c.channels; ++ch)
                expected[(size_t) (i * c.channels + ch)] = sample (ch, i, bits);

        EXPECT_EQ (test::sndfileSamples (file, 2 * n).samples == expected, c.loads) << c.name << ": libsndfile reads the samples written";
        SoundFileReader reader (file);
        EXPECT_EQ (reader.opened(), c.loads) << c.name;
        if (c.loads && reader.opened())
        {
            EXPECT_TRUE (test::sameSamples (reader.read (2 * n), expected, c.channels)) << c.name;
        }
    }
}

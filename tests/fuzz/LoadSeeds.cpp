// The load fuzz target's seeds for the mutation driver and libFuzzer's corpora: small files of each kind
// that libsndfile writes, named by kind (wav, aiff, flac, ogg, opus, mp3, caf) so that each kind can be
// fuzzed from a corpus of its own.

#include "FlacFrames.h"
#include "FuzzTarget.h"
#include "HeaderEdits.h"
#include "Mp3Files.h"
#include "SoundFileWriter.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace obt::fuzz
{
const char* const crashFileName = "load-fuzz-crash.bin";

std::vector<Seed> seeds()
{
    struct Kind
    {
        const char* name;
        int format;
        int rate;
        int channels;
    };
    const Kind kinds[] = {
        { "wav-u8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8000, 1 },
        { "wav-16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2 },
        { "wav-24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 44100, 1 },
        { "wav-32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 48000, 2 },
        { "wav-float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16000, 2 },
        { "wav-double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 8000, 1 },
        { "wav-ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1 },
        { "wav-alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000, 2 },
        { "wav-ima", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050, 2 },
        { "wav-msadpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 11025, 1 },
        { "wav-gsm", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000, 1 },
        { "wav-extensible", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 16000, 3 },
        { "wav-rifx", SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 8000, 2 },
        { "wav-rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 8000, 1 },
        { "aiff-16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 2 },
        { "aiff-24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 8000, 1 },
        { "aiff-s8", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8000, 1 },
        { "aiff-alaw", SF_FORMAT_AIFF | SF_FORMAT_ALAW, 8000, 1 },
        { "aiff-ulaw", SF_FORMAT_AIFF | SF_FORMAT_ULAW, 16000, 2 },
        { "aiff-float", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 8000, 2 },
        { "aiff-double", SF_FORMAT_AIFF | SF_FORMAT_DOUBLE, 8000, 1 },
        { "aiff-ima", SF_FORMAT_AIFF | SF_FORMAT_IMA_ADPCM, 22050, 1 },
        { "flac-16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 22050, 2 },
        { "flac-24", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 8000, 1 },
        { "flac-s8", SF_FORMAT_FLAC | SF_FORMAT_PCM_S8, 16000, 3 },
        { "ogg-stereo", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 2 },
        { "ogg-mono", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 8000, 1 },
        { "opus-mono", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 1 },
        { "opus-stereo", SF_FORMAT_OGG | SF_FORMAT_OPUS, 16000, 2 },
        { "mp3-stereo", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 2 },
        { "mp3-mono", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 8000, 1 },
        { "caf-16", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 8000, 2 },
        { "caf-float", SF_FORMAT_CAF | SF_FORMAT_FLOAT, 16000, 1 },
        { "caf-alac", SF_FORMAT_CAF | SF_FORMAT_ALAC_16, 22050, 2 },
        { "caf-ulaw", SF_FORMAT_CAF | SF_FORMAT_ULAW, 8000, 1 },
    };

    // A tenth of a second of decaying tone bursts: enough for a few frames of every codec.
    std::vector<Seed> made;
    for (const auto& kind : kinds)
    {
        const auto tone = [&] (int c, int i)
        {
            const double t = (double) i / kind.rate;
            return (float) ((0.6 - 0.1 * c) * std::exp (-30.0 * std::fmod (t, 0.05)) * std::sin (2000.0 * (1 + c) * t));
        };
        if (const auto bytes = test::soundFileBytes (kind.format, kind.rate, kind.channels, kind.rate / 10, tone); ! bytes.isEmpty())
            made.push_back ({ kind.name, bytes });
        else
            std::fprintf (stderr, "load fuzz: libsndfile did not write the seed %s\n", kind.name);
    }

    // Kinds made from those: an Ogg Vorbis stream in a RIFF file, 20 bits claimed in 4-byte containers, and
    // ID3 tags before an MP3 and a FLAC stream.
    const auto bytesOf = [&] (const char* name)
    {
        for (const auto& seed : made)
            if (seed.name == name)
                return seed.bytes;
        return juce::MemoryBlock();
    };
    if (const auto ogg = bytesOf ("ogg-stereo"); ! ogg.isEmpty())
        made.push_back ({ "wav-vorbis-acm", test::oggInRiff (ogg, 0x674f, 2, 22050) });
    if (auto wide = bytesOf ("wav-32"); wide.getSize() > 36)
    {
        wide[34] = 20;   // the fmt chunk's bits per sample, right after RIFF/WAVE and the chunk's 22 bytes
        made.push_back ({ "wav-20-in-32", wide });
    }
    for (const char* name : { "mp3-stereo", "flac-16" })
        if (const auto sound = bytesOf (name); ! sound.isEmpty())
        {
            juce::MemoryBlock tagged ("ID3\x03\x00\x00\x00\x00\x00\x0a\0\0\0\0\0\0\0\0\0\0", 20);
            tagged.append (sound.getData(), sound.getSize());
            made.push_back ({ juce::String (name).upToFirstOccurrenceOf ("-", false, false) + "-id3", tagged });
        }

    // Headers the kinds check walks as libsndfile does: AIFC of either byte order, chunks libsndfile reads
    // before a WAV file's fmt chunk, an MP3 whose first frame follows padding, junk or zeros, MP3s as other
    // programs leave them, and chained Ogg streams, whose links of another channel count end the sound.
    {
        const auto joined = [] (std::initializer_list<juce::MemoryBlock> parts)
        {
            juce::MemoryBlock all;
            for (const auto& part : parts)
                all.append (part.getData(), part.getSize());
            return all;
        };
        for (const auto& [name, format] : { std::pair { "aiff-le24", SF_FORMAT_AIFF | SF_FORMAT_PCM_24 | SF_ENDIAN_LITTLE },
                                            std::pair { "aiff-le16", SF_FORMAT_AIFF | SF_FORMAT_PCM_16 | SF_ENDIAN_LITTLE },
                                            std::pair { "aiff-be32", SF_FORMAT_AIFF | SF_FORMAT_PCM_32 | SF_ENDIAN_BIG } })
        {
            if (const auto bytes = test::soundFileBytes (format, 8000, 2, 800, [] (int c, int i) { return 0.3f * std::sin (0.1f * (float) (i + c)); });
                ! bytes.isEmpty())
                made.push_back ({ name, bytes });
        }
        // An AIFF file as DAWs save it, with a 32-byte CHAN chunk after its COMM chunk.
        if (const auto aiff = bytesOf ("aiff-24"); ! aiff.isEmpty())
            made.push_back ({ "aiff-daw-chan", test::joinChunks (aiff, test::withChunkAfter (test::chunksOf (aiff, true), "COMM",
                                                                                              test::dawChannelLayout (0x640001)),
                                                                 true) });
        if (const auto wav = bytesOf ("wav-16"); ! wav.isEmpty())
        {
            // A broadcast chunk, strings, a cue point, a sampler and an acid chunk, all before the fmt chunk.
            auto chunks = test::chunksOf (wav, false);
            const juce::MemoryBlock list ("INFOINAM\x02\0\0\0x\0", 14);
            juce::MemoryBlock cue (28, true), smpl (36, true), acid (24, true);
            cue[0] = 1;
            chunks.insert (chunks.begin(), { test::Chunk { "JUNK", juce::MemoryBlock (28, true) }, test::Chunk { "bext", juce::MemoryBlock (602, true) },
                                             test::Chunk { "LIST", list }, test::Chunk { "cue ", cue }, test::Chunk { "smpl", smpl },
                                             test::Chunk { "acid", acid } });
            made.push_back ({ "wav-chunks-before-fmt", test::joinChunks (wav, chunks, false) });
        }
        juce::MemoryBlock junk (500);
        juce::Random (3).fillBitsRandomly (junk.getData(), junk.getSize());
        if (const auto mp3 = bytesOf ("mp3-stereo"); ! mp3.isEmpty())
        {
            made.push_back ({ "mp3-padded", joined ({ test::id3Tag (64), juce::MemoryBlock (1000, true), mp3 }) });
            made.push_back ({ "mp3-junk", joined ({ test::id3Tag (64), junk, mp3 }) });
            made.push_back ({ "mp3-zeros", joined ({ juce::MemoryBlock (700, true), mp3 }) });
        }
        // MP3s for mpg123 as other programs leave them: at a variable bitrate without the Xing frame that gives
        // their length, bare and behind the tag ffmpeg writes to a pipe; and in free format.
        for (const int mode : { SF_BITRATE_MODE_VARIABLE, SF_BITRATE_MODE_CONSTANT })
        {
            const auto written = test::soundFileBytes (SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 22050, 2, 2205,
                                                       [] (int c, int i) { return 0.4f * std::sin (0.07f * (float) (i + 9 * c)); }, mode);
            if (written.isEmpty())
                continue;
            if (mode == SF_BITRATE_MODE_CONSTANT)
            {
                made.push_back ({ "mp3-free-format", test::asFreeFormat (written) });
                continue;
            }
            const auto bare = test::withoutInfoFrame (written);
            made.push_back ({ "mp3-vbr-no-xing", bare });
            made.push_back ({ "mp3-ffmpeg-pipe", joined ({ test::ffmpegPipeTag(), bare }) });
        }
        if (const auto stereo = bytesOf ("ogg-stereo"), mono = bytesOf ("ogg-mono"); ! stereo.isEmpty() && ! mono.isEmpty())
            made.push_back ({ "ogg-chained", joined ({ stereo, stereo, mono }) });
        if (const auto opus = bytesOf ("opus-stereo"); ! opus.isEmpty())
            made.push_back ({ "opus-chained", joined ({ opus, opus }) });
    }

    // FLAC streams numbered past 0, as a piece cut from a longer stream or a capture of a running one: frame
    // numbers from 1000, and sample numbers (the variable block size flag set) from 12345.
    if (const auto flac = bytesOf ("flac-16"); ! flac.isEmpty())
    {
        for (const bool sampleNumbered : { false, true })
        {
            auto parts = test::splitFlac (flac);
            test::renumberFlac (parts, sampleNumbered ? 12345u : 1000u, sampleNumbered);
            made.push_back ({ sampleNumbered ? "flac-samples-from-12345" : "flac-frames-from-1000", test::joinFlac (parts) });
        }
    }

    // A FLAC stream numbered by frame whose header gives its last block's size as the smallest, as some
    // encoders write it: a few blocks of libsndfile's writer.
    {
        if (const auto bytes = test::soundFileBytes (SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8000, 1, 10000,
                                                     [] (int, int i) { return 0.4f * std::sin (0.03f * (float) i); });
            ! bytes.isEmpty())
        {
            auto parts = test::splitFlac (bytes);
            flac::FrameHeader last;
            if (parts.frames.size() > 1
                && flac::readFrameHeader (test::bytesAt (parts.frames.back()), (juce::int64) parts.frames.back().getSize(), parts.layout, last)
                       == flac::HeaderRead::valid)
            {
                test::setFlacMinBlockSize (parts, last.blockSize);
                made.push_back ({ "flac-smallest-block-last", test::joinFlac (parts) });
            }
        }
    }
    return made;
}

// Chunk and page names of every kind, and numbers at the limits, both byte orders.
std::vector<juce::MemoryBlock> tokens()
{
    std::vector<juce::MemoryBlock> pieces;
    for (const char* name : { "RIFF", "RIFX", "RF64", "WAVE", "fmt ", "data", "fact", "LIST", "INFO", "bext", "cue ",
                              "smpl", "inst", "iXML", "adtl", "labl", "PEAK", "ds64", "FORM", "AIFF", "AIFC", "COMM",
                              "SSND", "MARK", "INST", "APPL", "COMT", "NAME", "CHAN", "exif", "fLaC", "OggS", "\x01vorbis", "\x03vorbis",
                              "\x05vorbis", "OpusHead", "OpusTags", "ID3", "Xing", "Info", "LAME", "caff", "desc",
                              "pakt", "kuki", "chan", "lpcm", "alac", "ulaw", "fl32", "sowt", "ima4" })
        pieces.emplace_back (name, std::strlen (name));

    for (const juce::uint32 value : { 0u, 1u, 2u, 64u, 65u, 7999u, 8000u, 192000u, 192001u, 0x7fffu, 0x8000u, 0xffffu,
                                      0x7fffffffu, 0x80000000u, 0xfffffffeu, 0xffffffffu })
    {
        const auto little = juce::ByteOrder::swapIfBigEndian (value);
        const auto big = juce::ByteOrder::swapIfLittleEndian (value);
        pieces.emplace_back (&little, 4);
        pieces.emplace_back (&big, 4);
        if (value <= 0xffffu)
        {
            pieces.emplace_back (&little, 2);
            pieces.emplace_back (reinterpret_cast<const char*> (&big) + 2, 2);
        }
    }
    return pieces;
}

std::string characters() { return std::string ("\x00\x01\x02\x03\x04\x08\x10\x18\x20\x7f\x80\xfe\xff", 13); }

void mend (juce::MemoryBlock&, juce::Random&) {}
} // namespace obt::fuzz

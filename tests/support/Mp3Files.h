#pragma once

// MP3 files as other programs leave them, made from what libsndfile's MP3 writer (lame) writes: a stream
// without its Xing/Info frame (the frame that gives the frame count, encoder delay and padding), as lame and
// ffmpeg write one to a pipe; the ID3v2.4 tag ffmpeg puts before it; and a free-format stream, whose frame
// headers give no bitrate. And hostile ones of any size: frame headers over and over, frames of noise, one
// frame repeated, and frames among headers that would send mpg123 searching. The tests, the benchmarks and the
// load fuzzer's seed writer make them.

#include "SoundFileSource.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

namespace obt::test
{
/** The length of the MPEG layer III frame whose header is `head`, header included; 0 where it is none. */
inline int layer3FrameLength (juce::uint32 head)
{
    constexpr int kbps[2][16] = { { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0 },
                                  { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0 } };
    constexpr int rates[4][3] = { { 11025, 12000, 8000 }, { 0, 0, 0 }, { 22050, 24000, 16000 }, { 44100, 48000, 32000 } };
    const auto version = (int) (head >> 19) & 3, index = (int) (head >> 12) & 15, rate = (int) (head >> 10) & 3;
    const int lsf = version == 3 ? 0 : 1;
    if ((head & 0xffe60000) != 0xffe20000 || version == 1 || rate == 3 || kbps[lsf][index] == 0)
        return 0;
    return 144000 * kbps[lsf][index] / (rates[version][rate] << lsf) + (int) ((head >> 9) & 1);
}

inline juce::uint32 headerAt (const juce::MemoryBlock& bytes, size_t at)
{
    return word32 (static_cast<const unsigned char*> (bytes.getData()) + at, true);
}

/** An MP3 stream as libsndfile writes it (its Xing/Info frame first) without that frame; empty where the
    stream does not start with one. */
inline juce::MemoryBlock withoutInfoFrame (const juce::MemoryBlock& mp3)
{
    const auto length = mp3.getSize() > 4 ? (size_t) layer3FrameLength (headerAt (mp3, 0)) : 0;
    const auto* bytes = static_cast<const char*> (mp3.getData());
    const auto* end = bytes + length;
    const auto tagged = [&] (const char* marker) { return std::search (bytes, end, marker, marker + 4) != end; };
    if (length == 0 || length >= mp3.getSize() || ! (tagged ("Xing") || tagged ("Info")))
        return {};
    return juce::MemoryBlock (bytes + length, mp3.getSize() - length);
}

/** A stream of layer III frames of one bitrate, from its first byte on, with the bitrate taken out of every
    frame header: a free-format stream of the same frames. */
inline juce::MemoryBlock asFreeFormat (juce::MemoryBlock mp3)
{
    auto* bytes = static_cast<unsigned char*> (mp3.getData());
    for (size_t at = 0; at + 4 <= mp3.getSize();)
    {
        const int length = layer3FrameLength (headerAt (mp3, at));
        if (length == 0)
            break;
        bytes[at + 2] &= 0x0f;
        at += (size_t) length;
    }
    return mp3;
}

/** The frames of a stream of layer III frames, from its first byte on, each with its header. */
inline std::vector<juce::MemoryBlock> framesOf (const juce::MemoryBlock& mp3)
{
    std::vector<juce::MemoryBlock> frames;
    for (size_t at = 0; at + 4 <= mp3.getSize();)
    {
        const auto length = (size_t) layer3FrameLength (headerAt (mp3, at));
        if (length == 0 || at + length > mp3.getSize())
            break;
        frames.emplace_back (static_cast<const char*> (mp3.getData()) + at, length);
        at += length;
    }
    return frames;
}

/** `unit` again and again, to `bytes` in all. */
inline juce::MemoryBlock repeated (const juce::MemoryBlock& unit, size_t bytes)
{
    juce::MemoryBlock all (bytes, true);
    for (size_t at = 0; at < bytes; at += unit.getSize())
        all.copyFrom (unit.getData(), (int) at, std::min (unit.getSize(), bytes - at));
    return all;
}

/** A layer III frame header of MPEG-1 at 48 kHz and 128 kbit/s, joint stereo: its frames take 384 bytes. */
constexpr juce::uint32 header48k128 = 0xfffb9464;

inline juce::MemoryBlock bigEndian (juce::uint32 word)
{
    const auto big = juce::ByteOrder::swapIfLittleEndian (word);
    return { &big, 4 };
}

/** Nothing but one frame header, over and over: every 384 bytes a frame starts at a copy, and mpg123 reads each
    as a frame whose side information and samples are the copies after it. */
inline juce::MemoryBlock falseMp3Headers (size_t bytes) { return repeated (bigEndian (header48k128), bytes); }

/** Frames of MPEG-1 at 48 kHz and 320 kbit/s whose bodies are noise: mpg123 decodes what it can of each from
    side information and Huffman codes of chance. */
inline juce::MemoryBlock noiseMp3Frames (size_t bytes)
{
    const auto header = bigEndian (0xfffbe464);
    juce::MemoryBlock all (bytes);
    juce::Random (5).fillBitsRandomly (all.getData(), all.getSize());
    for (size_t at = 0; at + 4 <= bytes; at += 960)
        all.copyFrom (header.getData(), (int) at, 4);
    return all;
}

/** One frame of `stream` (a layer III stream as libsndfile writes it, its Info frame first), repeated. */
inline juce::MemoryBlock repeatedMp3Frame (const juce::MemoryBlock& stream, size_t bytes)
{
    const auto frames = framesOf (stream);
    return frames.size() > 2 ? repeated (frames[frames.size() / 2], bytes) : juce::MemoryBlock();
}

/** Silent frames each followed by five headers of free-format frames (no bitrate), every one of another kind
    than the 143 before it: for each, mpg123 searches the longest frame's length ahead for a header of its kind
    (guessing the length of a free-format frame), finds none and passes over it, five times a frame. */
inline juce::MemoryBlock freeFormatLures (size_t bytes)
{
    std::vector<juce::uint32> lures;
    for (juce::uint32 version : { 0u, 1u, 2u, 3u })
        for (juce::uint32 layer : { 1u, 2u, 3u })
            for (juce::uint32 rate : { 0u, 1u, 2u })
                for (juce::uint32 mode : { 0u, 1u, 2u, 3u })
                    lures.push_back (0xffe00000 | version << 19 | layer << 17 | 0x10000 | rate << 10 | mode << 6);

    juce::MemoryOutputStream out;
    juce::MemoryBlock frame (384, true);
    frame.copyFrom (bigEndian (header48k128).getData(), 0, 4);
    out << frame << frame;   // the first frame, and a header of its kind where it ends
    for (size_t next = 0; out.getDataSize() < bytes;)
    {
        out << frame;
        for (int i = 0; i < 5; ++i)
            out << bigEndian (lures[next++ % lures.size()]);
    }
    auto all = out.getMemoryBlock();
    all.setSize (bytes);
    return all;
}

/** The tag ffmpeg writes before an MP3 stream it writes to a pipe: ID3v2.4 with the encoding software's name
    in a TSSE text frame, and ten bytes of padding. */
inline juce::MemoryBlock ffmpegPipeTag()
{
    const char text[] = "\x03Lavf59.27.100";   // UTF-8, and the closing zero
    juce::MemoryOutputStream tag;
    tag.write ("ID3\x04\x00\x00\x00\x00\x00\x23", 10);
    tag.write ("TSSE\x00\x00\x00\x0f\x00\x00", 10);
    tag.write (text, sizeof (text));
    tag.writeRepeatedByte (0, 10);
    return tag.getMemoryBlock();
}
} // namespace obt::test

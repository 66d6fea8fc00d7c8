#pragma once

// MP3 files as other programs leave them, made from what libsndfile's MP3 writer (lame) writes: a stream
// without its Xing/Info frame (the frame that gives the frame count, encoder delay and padding), as lame and
// ffmpeg write one to a pipe; the ID3v2.4 tag ffmpeg puts before it; and a free-format stream, whose frame
// headers give no bitrate. The tests, the benchmarks and the load fuzzer's seed writer make them.

#include <juce_core/juce_core.h>

#include <algorithm>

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
    const auto* b = static_cast<const unsigned char*> (bytes.getData()) + at;
    return (juce::uint32) b[0] << 24 | (juce::uint32) b[1] << 16 | (juce::uint32) b[2] << 8 | b[3];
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

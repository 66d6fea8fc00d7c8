#pragma once

// A FLAC stream taken apart into its stream header and its frames, and put together again with frames
// renumbered, repeated, reordered or damaged, each frame's two checksums made right again: libsndfile's writer
// numbers frames from 0 only. And hostile streams built on a stream header: nothing but frame headers, one
// frame repeated, frames in reverse order. For the tests, the load fuzzer's seeds and the reader's benchmark.

#include "FlacFrameHeader.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace obt::test
{
struct FlacParts
{
    juce::MemoryBlock head;   // "fLaC" and every metadata block
    flac::StreamLayout layout;
    std::vector<juce::MemoryBlock> frames;   // each whole, from its sync code to its CRC-16
};

inline const unsigned char* bytesAt (const juce::MemoryBlock& block, size_t at = 0)
{
    return static_cast<const unsigned char*> (block.getData()) + at;
}

/** The stream header's sample count (STREAMINFO, 36 bits from byte 21 of the file). */
inline juce::uint64 flacTotalSamples (const juce::MemoryBlock& head)
{
    const auto* p = bytesAt (head);
    juce::uint64 total = p[21] & 15u;
    for (int i = 22; i < 26; ++i)
        total = total << 8 | p[i];
    return total;
}

inline void setFlacTotalSamples (juce::MemoryBlock& head, juce::uint64 total)
{
    auto* p = static_cast<unsigned char*> (head.getData());
    p[21] = (unsigned char) ((p[21] & 0xf0) | ((total >> 32) & 15));
    for (int i = 25; i >= 22; --i, total >>= 8)
        p[i] = (unsigned char) (total & 0xff);
}

/** Gives the stream header's smallest block size as `size` (STREAMINFO, 16 bits from byte 8 of the file). */
inline void setFlacMinBlockSize (FlacParts& parts, unsigned size)
{
    auto* p = static_cast<unsigned char*> (parts.head.getData());
    p[8] = (unsigned char) (size >> 8);
    p[9] = (unsigned char) (size & 0xff);
    parts.layout.minBlockSize = size;
}

/** Takes a stream that holds whole frames back to back apart; no frames where it does not begin with "fLaC". */
inline FlacParts splitFlac (const juce::MemoryBlock& file)
{
    FlacParts parts;
    const auto* p = bytesAt (file);
    const auto size = (juce::int64) file.getSize();
    if (size < 42 || std::memcmp (p, "fLaC", 4) != 0)
        return parts;
    parts.layout.minBlockSize = (unsigned) (p[8] << 8 | p[9]);
    parts.layout.maxBlockSize = (unsigned) (p[10] << 8 | p[11]);
    parts.layout.bitsPerSample = (unsigned) (((p[20] & 1) << 4 | p[21] >> 4) + 1);

    juce::int64 at = 4;
    for (bool last = false; ! last && at + 4 <= size;)
    {
        last = (p[at] & 0x80) != 0;
        at += 4 + (p[at + 1] << 16 | p[at + 2] << 8 | p[at + 3]);
    }
    parts.head.append (p, (size_t) at);

    // A frame ends where the next header or the stream begins and its CRC-16 holds there.
    flac::FrameHeader header;
    while (at < size && flac::readFrameHeader (p + at, size - at, parts.layout, header) == flac::HeaderRead::valid)
    {
        auto end = at + header.length + 2;
        for (; end <= size; ++end)
            if ((end == size || flac::readFrameHeader (p + end, size - end, parts.layout, header) == flac::HeaderRead::valid)
                && flac::crc16 (p + at, (size_t) (end - at - 2)) == (unsigned) (p[end - 2] << 8 | p[end - 1]))
                break;
        if (end > size)
            break;
        parts.frames.emplace_back (p + at, (size_t) (end - at));
        at = end;
    }
    return parts;
}

/** The pieces one after another, in one block made at its full size (growing it piece by piece would copy it
    over and over where the allocator cannot grow it in place, as under AddressSanitizer). */
inline juce::MemoryBlock joined (const juce::MemoryBlock& head, const std::vector<const juce::MemoryBlock*>& pieces)
{
    size_t size = head.getSize();
    for (const auto* piece : pieces)
        size += piece->getSize();
    juce::MemoryBlock file (size);
    file.copyFrom (head.getData(), 0, head.getSize());
    size = head.getSize();
    for (const auto* piece : pieces)
    {
        file.copyFrom (piece->getData(), (int) size, piece->getSize());
        size += piece->getSize();
    }
    return file;
}

inline juce::MemoryBlock joinFlac (const FlacParts& parts)
{
    std::vector<const juce::MemoryBlock*> frames;
    for (const auto& frame : parts.frames)
        frames.push_back (&frame);
    return joined (parts.head, frames);
}

/** `frame` with the number `number` coded in its header, as a sample number (the variable block size flag
    set) or a frame number, and both its checksums made right. */
inline juce::MemoryBlock renumberedFrame (const juce::MemoryBlock& frame, const flac::StreamLayout& layout, juce::uint64 number,
                                          bool sampleNumbered)
{
    flac::FrameHeader header;
    const auto* p = bytesAt (frame);
    if (flac::readFrameHeader (p, (juce::int64) frame.getSize(), layout, header) != flac::HeaderRead::valid)
        return frame;

    // The number coded like UTF-8, up to 36 bits.
    std::vector<unsigned char> coded;
    if (number < 0x80)
        coded.push_back ((unsigned char) number);
    else
    {
        int more = 1;
        while (more < 6 && number >= (1ull << (6 * more + 6 - more)))
            ++more;
        const unsigned lead = more == 6 ? 0xfe : (0xff00u >> (more + 1)) & 0xff;
        coded.push_back ((unsigned char) (lead | (number >> (6 * more))));
        for (int i = more - 1; i >= 0; --i)
            coded.push_back ((unsigned char) (0x80 | ((number >> (6 * i)) & 0x3f)));
    }

    std::vector<unsigned char> out (p, p + 4);
    out[1] = (unsigned char) (sampleNumbered ? 0xf9 : 0xf8);
    out.insert (out.end(), coded.begin(), coded.end());
    out.insert (out.end(), p + 4 + header.numberLength, p + header.length - 1);   // the block size and rate that follow
    out.push_back ((unsigned char) flac::crc8 (out.data(), out.size()));
    out.insert (out.end(), p + header.length, p + frame.getSize() - 2);
    const auto crc = flac::crc16 (out.data(), out.size());
    out.push_back ((unsigned char) (crc >> 8));
    out.push_back ((unsigned char) (crc & 0xff));
    return { out.data(), out.size() };
}

/** Numbers the frames from `first` on: frame numbers first, first + 1, ..., or, `sampleNumbered`, the sample
    numbers first, first + the first frame's block size, ... */
inline void renumberFlac (FlacParts& parts, juce::uint64 first, bool sampleNumbered)
{
    auto number = first;
    for (auto& frame : parts.frames)
    {
        flac::FrameHeader header;
        flac::readFrameHeader (bytesAt (frame), (juce::int64) frame.getSize(), parts.layout, header);
        frame = renumberedFrame (frame, parts.layout, number, sampleNumbered);
        number += sampleNumbered ? header.blockSize : 1;
    }
}

/** The header of a stereo 16-bit frame at 44.1 kHz numbered 0, with its checksum: `blockCode` as coded (12 for
    4096 samples), and with 7 the block size less one in the two bytes `blockHint`. */
inline juce::MemoryBlock flacFrameHeader (unsigned blockCode, unsigned blockHint = 0)
{
    std::vector<unsigned char> h { 0xff, 0xf8, (unsigned char) (blockCode << 4 | 9), 0x18, 0x00 };
    if (blockCode == 7)
    {
        h.push_back ((unsigned char) (blockHint >> 8));
        h.push_back ((unsigned char) (blockHint & 0xff));
    }
    h.push_back ((unsigned char) flac::crc8 (h.data(), h.size()));
    return { h.data(), h.size() };
}

/** `head` followed by `unit` again and again, to `bytes` in all. */
inline juce::MemoryBlock repeatedAfter (const juce::MemoryBlock& head, const juce::MemoryBlock& unit, size_t bytes)
{
    const auto copies = bytes > head.getSize() ? (bytes - head.getSize()) / unit.getSize() : 0;
    return joined (head, std::vector<const juce::MemoryBlock*> (copies, &unit));
}

/** Nothing but valid-looking frame headers of 4096 samples after `head`: sync code, fields and checksum right,
    and not one frame that decodes. */
inline juce::MemoryBlock falseFrameHeaders (const juce::MemoryBlock& head, size_t bytes)
{
    return repeatedAfter (head, flacFrameHeader (12), bytes);
}

/** Frame headers of 4096 samples, each followed by a subframe header for samples stored plainly and 200 bytes
    that hold no sync code: libFLAC reads on through the headers after it as samples. */
inline juce::MemoryBlock falseFramesWithBodies (const juce::MemoryBlock& head, size_t bytes)
{
    auto unit = flacFrameHeader (12);
    const unsigned char verbatim = 0x02;
    unit.append (&verbatim, 1);
    juce::Random rng (11);
    for (int i = 0; i < 200; ++i)
    {
        const auto b = (unsigned char) rng.nextInt (255);
        unit.append (&b, 1);
    }
    return repeatedAfter (head, unit, bytes);
}

/** One frame of 65535 silent samples (a constant subframe per channel, 16 bytes in all) numbered 0, repeated
    after `head`. */
inline juce::MemoryBlock repeatedSilentFrames (const juce::MemoryBlock& head, size_t bytes)
{
    auto frame = flacFrameHeader (7, 65534);
    const unsigned char constantZero[] = { 0x00, 0x00, 0x00, 0x00, 0x00, 0x00 };
    frame.append (constantZero, sizeof (constantZero));
    const auto crc = flac::crc16 (bytesAt (frame), frame.getSize());
    const unsigned char footer[] = { (unsigned char) (crc >> 8), (unsigned char) (crc & 0xff) };
    frame.append (footer, 2);
    return repeatedAfter (head, frame, bytes);
}

/** A stream's frames in reverse order, each keeping its number: every frame after the first is behind it. */
inline juce::MemoryBlock backwardFrames (const juce::MemoryBlock& stream)
{
    auto parts = splitFlac (stream);
    std::reverse (parts.frames.begin(), parts.frames.end());
    return joinFlac (parts);
}
} // namespace obt::test

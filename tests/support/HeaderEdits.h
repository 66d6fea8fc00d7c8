#pragma once

// Edits of sound files made by the tests and the load fuzzer's seed writer: the chunks of a RIFF or IFF file
// taken apart and joined again, other chunks put among them, and an ID3 tag to put before a stream.

#include "SoundFileSource.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <vector>

namespace obt::test
{
/** A chunk of a RIFF or IFF file; `claimed`, where not negative, the size its header gives instead of its
    body's (and then no pad byte is added). */
struct Chunk
{
    juce::String id;
    juce::MemoryBlock body;
    juce::int64 claimed = -1;
};

/** The chunks of a RIFF or IFF file after its 12-byte header. */
inline std::vector<Chunk> chunksOf (const juce::MemoryBlock& file, bool big)
{
    std::vector<Chunk> chunks;
    const auto* bytes = static_cast<const unsigned char*> (file.getData());
    for (size_t at = 12; at + 8 <= file.getSize();)
    {
        const size_t size = word32 (bytes + at + 4, big);
        const auto length = std::min (size, file.getSize() - at - 8);
        chunks.push_back ({ juce::String::createStringFromData (bytes + at, 4), juce::MemoryBlock (bytes + at + 8, length) });
        at += 8 + size + (size & 1);
    }
    return chunks;
}

/** A RIFF or IFF file of the 12-byte header of `like` and `chunks`, its outer size made to fit. */
inline juce::MemoryBlock joinChunks (const juce::MemoryBlock& like, const std::vector<Chunk>& chunks, bool big)
{
    juce::MemoryOutputStream out;
    const auto put32 = [&] (juce::uint32 value)
    {
        if (big)
            out.writeIntBigEndian ((int) value);
        else
            out.writeInt ((int) value);
    };
    out.write (like.getData(), 4);
    put32 (0);
    out.write (static_cast<const char*> (like.getData()) + 8, 4);
    for (const auto& chunk : chunks)
    {
        out.write (chunk.id.toRawUTF8(), 4);
        put32 ((juce::uint32) (chunk.claimed >= 0 ? chunk.claimed : (juce::int64) chunk.body.getSize()));
        out << chunk.body;
        if (chunk.claimed < 0 && (chunk.body.getSize() & 1) != 0)
            out.writeByte (0);
    }
    auto bytes = out.getMemoryBlock();
    const auto outer = (juce::uint32) bytes.getSize() - 8;
    const auto stored = big ? juce::ByteOrder::swapIfLittleEndian (outer) : juce::ByteOrder::swapIfBigEndian (outer);
    bytes.copyFrom (&stored, 4, 4);
    return bytes;
}

/** `chunks` with `count` empty chunks of a printable, unknown name put before the first one named `before`. */
inline std::vector<Chunk> withEmptyChunksBefore (std::vector<Chunk> chunks, const char* before, int count)
{
    const auto at = std::find_if (chunks.begin(), chunks.end(), [&] (const Chunk& c) { return c.id == before; });
    chunks.insert (at, (size_t) count, Chunk { "abcd", {} });
    return chunks;
}

/** `chunks` with `chunk` put after the first one named `after`. */
inline std::vector<Chunk> withChunkAfter (std::vector<Chunk> chunks, const char* after, Chunk chunk)
{
    const auto at = std::find_if (chunks.begin(), chunks.end(), [&] (const Chunk& c) { return c.id == after; });
    chunks.insert (at == chunks.end() ? at : at + 1, std::move (chunk));
    return chunks;
}

/** A CHAN chunk as DAWs save it in AIFF files: the layout tag (0x640001 mono, 0x650002 stereo), an empty
    bitmap and room for one channel description, 32 bytes in all. */
inline Chunk dawChannelLayout (juce::uint32 tag)
{
    juce::MemoryBlock body (32, true);
    const auto big = juce::ByteOrder::swapIfLittleEndian (tag);
    body.copyFrom (&big, 0, 4);
    return { "CHAN", body };
}

/** An ID3v2.3 tag with no frames and `padding` bytes of padding. */
inline juce::MemoryBlock id3Tag (int padding)
{
    const char head[10] = { 'I', 'D', '3', 3, 0, 0, (char) ((padding >> 21) & 0x7f), (char) ((padding >> 14) & 0x7f),
                            (char) ((padding >> 7) & 0x7f), (char) (padding & 0x7f) };
    juce::MemoryBlock tag (head, 10);
    tag.ensureSize (10 + (size_t) padding, true);
    return tag;
}

} // namespace obt::test

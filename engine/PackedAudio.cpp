#include "PackedAudio.h"

#include "Kit.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace obt
{
namespace
{
constexpr int headerBytes = 16;
constexpr int compressionLevel = 6;

// Two channels of the longest sound at the highest rate, behind the header: the most a packed sound holds.
constexpr juce::int64 largestPacked = headerBytes + 2 * 2 * longestSoundSamples (highestSoundRate);
// Deflate grows data that does not compress by a few bytes per block at most; anything beyond this margin
// is not a packed sound.
constexpr juce::int64 largestCompressed = largestPacked + largestPacked / 100 + 4096;

juce::int16 toInt16 (float x) noexcept
{
    if (! std::isfinite (x))
        return 0;
    // Limited before rounding: lroundf of a value beyond the range of long gives nonsense, often of the
    // wrong sign.
    return (juce::int16) std::lroundf (juce::jlimit (-1.0f, 1.0f, x) * 32767.0f);
}

/** JUCE's base-64 reader allocates whatever byte count the text begins with; check it first. */
std::optional<juce::MemoryBlock> decodeBase64 (const juce::String& text)
{
    const int dot = text.indexOfChar ('.');
    if (dot <= 0 || dot > 12)
        return {};
    const auto countText = text.substring (0, dot);
    if (! countText.containsOnly ("0123456789"))
        return {};

    const auto count = countText.getLargeIntValue();
    const auto characters = (juce::int64) text.length() - dot - 1;
    if (count < 1 || count > largestCompressed || (count * 8 + 5) / 6 > characters)
        return {};

    auto block = fromBase64 (text, largestCompressed);
    if (! block || (juce::int64) block->getSize() != count)
        return {};
    return block;
}
} // namespace

std::optional<juce::MemoryBlock> fromBase64 (const juce::String& text, juce::int64 maxBytes)
{
    // JUCE's table for the characters '+' (43) to 'z' (122); what is not in the alphabet reads as 0.
    static constexpr char table[] = {
        63, 0, 0, 0, 0, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 0, 0, 0, 0, 0, 0, 0,
        1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
        0, 0, 0, 0, 0, 0, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52
    };

    // A "." is never part of a longer UTF-8 sequence, so it can be looked for byte by byte.
    const char* raw = text.toRawUTF8();
    const char* dot = std::strchr (raw, '.');
    if (dot == nullptr)
        return {};
    const int count = juce::String (juce::CharPointer_UTF8 (raw), juce::CharPointer_UTF8 (dot)).getIntValue();
    if ((juce::int64) count > maxBytes)
        return {};

    juce::MemoryBlock block ((size_t) std::max (count, 0), true);
    auto* out = static_cast<juce::uint8*> (block.getData());
    const auto size = block.getSize();

    // Byte by byte: every byte of a character beyond ASCII is 128 or more, outside the table, and so is
    // skipped like the character JUCE skips.
    const auto* c = reinterpret_cast<const juce::uint8*> (dot + 1);
    juce::uint32 bits = 0;
    int held = 0;
    size_t written = 0;
    for (; *c != 0 && written < size; ++c)
    {
        const int index = (int) *c - 43;
        if (index < 0 || index >= (int) sizeof (table))
            continue;
        bits |= (juce::uint32) table[index] << held;
        held += 6;
        if (held >= 8)
        {
            out[written++] = (juce::uint8) (bits & 0xff);
            bits >>= 8;
            held -= 8;
        }
    }
    if (held > 0 && written < size)
        out[written] = (juce::uint8) bits;
    return block;
}

juce::String packAudio (const juce::AudioBuffer<float>& audio, double sampleRate)
{
    const int channels = juce::jmin (2, audio.getNumChannels());
    const int n = audio.getNumSamples();

    juce::MemoryOutputStream raw ((size_t) (headerBytes + 2 * (juce::int64) channels * n));
    raw.writeDouble (sampleRate);
    raw.writeInt (channels);
    raw.writeInt (n);

    std::vector<juce::int16> line ((size_t) n);
    for (int ch = 0; ch < channels; ++ch)
    {
        const float* src = audio.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
            line[(size_t) i] = (juce::int16) juce::ByteOrder::swapIfBigEndian ((juce::uint16) toInt16 (src[i]));
        raw.write (line.data(), line.size() * sizeof (juce::int16));
    }

    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zip (compressed, compressionLevel);
        zip.write (raw.getData(), raw.getDataSize());
    }
    return compressed.getMemoryBlock().toBase64Encoding();
}

std::optional<UnpackedAudio> unpackAudio (const juce::String& text)
{
    const auto block = decodeBase64 (text);
    if (! block)
        return {};

    juce::MemoryInputStream compressed (*block, false);
    juce::GZIPDecompressorInputStream zip (compressed);

    char header[headerBytes];
    if (zip.read (header, headerBytes) != headerBytes)
        return {};

    juce::MemoryInputStream fields (header, headerBytes, false);
    const double rate = fields.readDouble();
    const auto channels = fields.readInt();
    const auto n = (juce::int64) fields.readInt();

    if (! isUsableSoundRate (rate) || (channels != 1 && channels != 2) || n < 1 || n > longestSoundSamples (rate))
        return {};

    UnpackedAudio result;
    result.sampleRate = rate;
    result.audio.setSize (2, (int) n);

    // Read only what the header announces, in pieces: the stream may end early or go on for ever.
    constexpr int piece = 16384;
    std::vector<juce::int16> line (piece);
    bool sawLowest = false;
    for (int ch = 0; ch < channels; ++ch)
    {
        float* dest = result.audio.getWritePointer (ch);
        for (juce::int64 done = 0; done < n;)
        {
            const int count = (int) juce::jmin ((juce::int64) piece, n - done);
            const int bytes = count * (int) sizeof (juce::int16);
            if (zip.read (line.data(), bytes) != bytes)
                return {};
            for (int i = 0; i < count; ++i)
            {
                const auto v = (juce::int16) juce::ByteOrder::swapIfBigEndian ((juce::uint16) line[(size_t) i]);
                sawLowest = sawLowest || v == -32768;
                dest[done + i] = (float) v / 32767.0f;
            }
            done += count;
        }
    }
    if (channels == 1)
    {
        result.audio.copyFrom (1, 0, result.audio, 0, 0, (int) n);
    }
    else
    {
        char beyond;
        result.packsAsRead = zip.read (&beyond, 1) == 0 && ! sawLowest;
    }
    return result;
}
} // namespace obt

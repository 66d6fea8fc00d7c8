#include "PackedAudio.h"

#include "Kit.h"

#include <cmath>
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

    juce::MemoryBlock block;
    if (! block.fromBase64Encoding (text) || (juce::int64) block.getSize() != count)
        return {};
    return block;
}
} // namespace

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
                dest[done + i] = (float) (juce::int16) juce::ByteOrder::swapIfBigEndian ((juce::uint16) line[(size_t) i]) / 32767.0f;
            done += count;
        }
    }
    if (channels == 1)
        result.audio.copyFrom (1, 0, result.audio, 0, 0, (int) n);
    return result;
}
} // namespace obt

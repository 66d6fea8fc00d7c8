#include "OggPages.h"

#include <array>
#include <cstring>

namespace obt
{
namespace
{
constexpr int headerBytes = 27;
} // namespace

juce::uint32 oggChecksum (const unsigned char* bytes, size_t count)
{
    static const auto table = []
    {
        std::array<juce::uint32, 256> t {};
        for (juce::uint32 i = 0; i < 256; ++i)
        {
            juce::uint32 r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) != 0 ? (r << 1) ^ 0x04c11db7u : r << 1;
            t[i] = r;
        }
        return t;
    }();

    juce::uint32 crc = 0;
    for (size_t i = 0; i < count; ++i)
        crc = (crc << 8) ^ table[((crc >> 24) ^ bytes[i]) & 0xff];
    return crc;
}

OggPage oggPageAt (const SoundFileSource& file, juce::int64 at, juce::int64 end)
{
    unsigned char head[headerBytes + 255];
    const int got = file.readAt (at, head, (int) juce::jmin<juce::int64> (sizeof (head), juce::jmax<juce::int64> (0, end - at)));
    if (got < headerBytes || std::memcmp (head, "OggS", 4) != 0 || got < headerBytes + head[26])
        return {};

    OggPage page;
    page.headerLength = headerBytes + head[26];
    page.length = page.headerLength;
    for (int i = 0; i < head[26]; ++i)
        page.length += head[headerBytes + i];
    if (at + page.length > end)
        return {};
    page.bos = (head[5] & 0x02) != 0;
    page.eos = (head[5] & 0x04) != 0;
    page.serial = word32 (head + 14, false);
    return page;
}

bool readWholeOggPage (const SoundFileSource& file, juce::int64 at, const OggPage& page, std::vector<unsigned char>& bytes)
{
    bytes.resize ((size_t) page.length);
    if (page.length == 0 || file.readAt (at, bytes.data(), (int) page.length) != (int) page.length)
        return false;
    // The checksum is taken with its own four bytes as zeros.
    unsigned char stored[4];
    std::memcpy (stored, bytes.data() + 22, 4);
    std::memset (bytes.data() + 22, 0, 4);
    const auto crc = oggChecksum (bytes.data(), bytes.size());
    std::memcpy (bytes.data() + 22, stored, 4);
    return crc == word32 (stored, false);
}

juce::int64 nextOggLink (const SoundFileSource& file, juce::int64 link, juce::int64 end, juce::int64 readUpTo)
{
    const auto first = oggPageAt (file, link, end);
    if (first.length == 0)
        return -1;

    // Pages of other streams grouped with the first one are stepped over, as the decoder steps over them.
    for (auto at = link; at < readUpTo;)
    {
        const auto page = oggPageAt (file, at, end);
        if (page.length == 0)
            return -1;
        at += page.length;
        if (page.serial == first.serial && page.eos)
        {
            const auto next = oggPageAt (file, at, end);
            return next.length > 0 && next.bos ? at : -1;
        }
    }
    return -1;
}

bool keptOggStream (const SoundFileSource& file, const ByteRange& bytes)
{
    // libsndfile classifies a stream by the start of its first page's body (ogg.c), the page libogg finds
    // first; a stream that begins with a whole, sound page of Vorbis or Opus is taken for that.
    const auto page = oggPageAt (file, bytes.begin, bytes.end);
    std::vector<unsigned char> whole;
    if (page.length == 0 || ! page.bos || ! readWholeOggPage (file, bytes.begin, page, whole) || whole[4] != 0)
        return false;
    const auto* body = whole.data() + page.headerLength;
    const auto bodyLength = page.length - page.headerLength;
    return (bodyLength >= 7 && std::memcmp (body, "\x01vorbis", 7) == 0) || (bodyLength >= 8 && std::memcmp (body, "OpusHead", 8) == 0);
}
} // namespace obt

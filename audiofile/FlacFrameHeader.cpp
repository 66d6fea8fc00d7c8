#include "FlacFrameHeader.h"

#include <array>

namespace obt::flac
{
namespace
{
template <int bits, unsigned polynomial>
constexpr std::array<unsigned, 256> crcTable()
{
    std::array<unsigned, 256> table {};
    constexpr unsigned top = 1u << (bits - 1), mask = (1u << bits) - 1;
    for (unsigned i = 0; i < 256; ++i)
    {
        unsigned crc = i << (bits - 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = ((crc & top) != 0 ? (crc << 1) ^ polynomial : crc << 1) & mask;
        table[i] = crc;
    }
    return table;
}

constexpr auto crc8Table = crcTable<8, 0x07> ();
constexpr auto crc16Table = crcTable<16, 0x8005> ();

inline unsigned crc8Of (const unsigned char* bytes, size_t n)
{
    unsigned crc = 0;
    for (size_t i = 0; i < n; ++i)
        crc = crc8Table[crc ^ bytes[i]];
    return crc;
}

/** The frame or sample number, coded like UTF-8, as libFLAC's bit reader takes it: it reads the lead byte's
    length by testing its bits one at a time, so that a lead byte 10xxxxxx counts as one of two bytes. Up to
    six bytes for a frame number, seven for a sample number. */
HeaderRead readNumber (const unsigned char* p, juce::int64 available, bool wide, juce::uint64& value, int& length)
{
    if (available < 1)
        return HeaderRead::cut;
    const unsigned x = p[0];
    int more = 0;
    if ((x & 0x80) == 0)
        value = x;
    else if ((x & 0xc0) != 0 && (x & 0x20) == 0)
        value = x & 0x1f, more = 1;
    else if ((x & 0xe0) != 0 && (x & 0x10) == 0)
        value = x & 0x0f, more = 2;
    else if ((x & 0xf0) != 0 && (x & 0x08) == 0)
        value = x & 0x07, more = 3;
    else if ((x & 0xf8) != 0 && (x & 0x04) == 0)
        value = x & 0x03, more = 4;
    else if ((x & 0xfc) != 0 && (x & 0x02) == 0)
        value = x & 0x01, more = 5;
    else if (wide && (x & 0xfe) != 0 && (x & 0x01) == 0)
        value = 0, more = 6;
    else
        return HeaderRead::invalid;

    for (int i = 1; i <= more; ++i)
    {
        if (i >= available)
            return HeaderRead::cut;
        if ((p[i] & 0x80) == 0 || (p[i] & 0x40) != 0)
            return HeaderRead::invalid;
        value = (value << 6) | (p[i] & 0x3f);
    }
    length = 1 + more;
    return HeaderRead::valid;
}
} // namespace

unsigned crc8 (const unsigned char* bytes, size_t n) { return crc8Of (bytes, n); }

unsigned crc16 (const unsigned char* bytes, size_t n)
{
    unsigned crc = 0;
    for (size_t i = 0; i < n; ++i)
        crc = ((crc << 8) & 0xffff) ^ crc16Table[(crc >> 8) ^ bytes[i]];
    return crc;
}

juce::int64 checksumEnd (const unsigned char* frame, juce::int64 shortest, juce::int64 n)
{
    // The CRC-16 of bytes followed by that CRC (high byte first) is 0.
    if (shortest < 2 || shortest > n)
        return -1;
    unsigned crc = crc16 (frame, (size_t) shortest);
    for (auto length = shortest;; ++length)
    {
        if (crc == 0)
            return length;
        if (length == n)
            return -1;
        crc = ((crc << 8) & 0xffff) ^ crc16Table[(crc >> 8) ^ frame[length]];
    }
}

HeaderRead readFrameHeader (const unsigned char* p, juce::int64 available, const StreamLayout& layout, FrameHeader& header)
{
    // libFLAC takes a header up to its checksum even where a field is one it cannot decode, and only then
    // refuses the frame; here such a header is simply not one.
    if (available < 1 || p[0] != 0xff)
        return HeaderRead::invalid;
    if (available < 2)
        return HeaderRead::cut;
    if ((p[1] >> 1) != 0x7c)
        return HeaderRead::invalid;
    if (available < 4)
        return available == 3 && p[2] == 0xff ? HeaderRead::invalid : HeaderRead::cut;
    // A sync code cannot stand inside a header.
    if (p[2] == 0xff || p[3] == 0xff)
        return HeaderRead::invalid;

    auto& h = header;
    h = {};
    bool parseable = true;
    const unsigned blockCode = p[2] >> 4, rateCode = p[2] & 15;
    if (blockCode == 0)
        parseable = false;
    else if (blockCode == 1)
        h.blockSize = 192;
    else if (blockCode <= 5)
        h.blockSize = 576u << (blockCode - 2);
    else if (blockCode >= 8)
        h.blockSize = 256u << (blockCode - 8);
    if (rateCode == 15)
        return HeaderRead::invalid;

    const unsigned channelCode = p[3] >> 4;
    if ((channelCode & 8) != 0)
    {
        h.channels = 2;
        h.sideChannel = true;
        parseable = parseable && (channelCode & 7) <= 2;
    }
    else
    {
        h.channels = channelCode + 1;
    }

    static constexpr unsigned sampleBits[] = { 0, 8, 12, 0, 16, 20, 24, 32 };
    const unsigned bitsCode = (p[3] >> 1) & 7;
    h.bitsPerSample = bitsCode == 0 ? layout.bitsPerSample : sampleBits[bitsCode];
    parseable = parseable && bitsCode != 3 && (p[3] & 1) == 0;

    // libFLAC reads the number as a sample number where the frame says its stream's block size varies, and
    // also where the stream header gives two block sizes (a concession it makes to an old encoder).
    h.sampleNumbered = (p[1] & 1) != 0 || layout.minBlockSize != layout.maxBlockSize;
    const auto numberRead = readNumber (p + 4, available - 4, h.sampleNumbered, h.number, h.numberLength);
    if (numberRead != HeaderRead::valid)
        return numberRead;
    int at = 4 + h.numberLength;

    const int blockBytes = blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
    const int rateBytes = rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    if (at + blockBytes + rateBytes >= available)
        return HeaderRead::cut;
    if (blockBytes == 1)
        h.blockSize = p[at] + 1u;
    else if (blockBytes == 2)
        h.blockSize = ((unsigned) p[at] << 8 | p[at + 1]) + 1u;
    at += blockBytes + rateBytes;

    if (! parseable || crc8Of (p, (size_t) at) != p[at])
        return HeaderRead::invalid;
    h.length = at + 1;

    // A frame whose blocking bit is clear is numbered by frame, whatever libFLAC reads: it starts that many
    // blocks in, of the size all blocks but the last share, which is the stream header's largest. Encoders
    // that give the last block's size as the smallest make libFLAC take the number for a sample number; it
    // decodes the frame all the same, and gives it that number.
    const bool frameNumbered = (p[1] & 1) == 0;
    h.firstSample = frameNumbered ? h.number * layout.maxBlockSize : h.number;
    h.decodedAt = h.sampleNumbered ? h.number : h.firstSample;
    return HeaderRead::valid;
}

bool subframeHeaderTaken (unsigned char byte, const FrameHeader& header)
{
    const unsigned type = byte & 0xfe;   // the last bit flags wasted bits
    if ((type & 0x80) != 0)
        return false;
    if (type == 0 || type == 2)
        return true;   // constant, verbatim
    if (type >= 16 && type <= 24)
        return header.blockSize > ((type >> 1) & 7);   // fixed predictor
    if (type >= 64)
        return header.blockSize > ((type >> 1) & 31) + 1;   // linear prediction
    return false;
}

juce::int64 largestFrameBytes (const FrameHeader& h)
{
    // Per channel: its subframe's header byte, the unary count of wasted bits, and its samples plainly.
    juce::int64 bits = 0;
    for (unsigned c = 0; c < h.channels; ++c)
    {
        const juce::int64 sampleBits = h.bitsPerSample + (h.sideChannel && c == 1 ? 1 : 0);
        bits += 8 + sampleBits + (juce::int64) h.blockSize * sampleBits;
    }
    return h.length + (bits + 7) / 8 + 2;
}
} // namespace obt::flac

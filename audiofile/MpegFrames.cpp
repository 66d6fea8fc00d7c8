#include "MpegFrames.h"

#include <vector>

namespace obt
{
namespace
{
// mpg123 gives up its search for a first frame after 64 KiB of junk (skip_junk); no frame is longer than
// MAXFRAMESIZE, header included.
constexpr int mostJunk = 64 * 1024;
constexpr int mostFrame = 3456 + 4;

// mpg123's tables (parse.c): kbit/s by [MPEG 1 or not][layer - 1][index], and the sampling rates.
constexpr int bitrates[2][3][16] = {
    { { 0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448 },
      { 0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384 },
      { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 } },
    { { 0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 },
      { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 } }
};
constexpr long rates[9] = { 44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000 };

/** mpg123's head_check: a sync, a layer, a bitrate and a sampling rate that are not reserved. */
bool headCheck (juce::uint32 head)
{
    return (head & 0xffe00000) == 0xffe00000 && ((head >> 17) & 3) != 0 && ((head >> 12) & 0xf) != 0xf
           && ((head >> 10) & 3) != 3;
}

bool mono (juce::uint32 head) { return ((head >> 6) & 3) == 3; }

/** mpg123's head_compatible: the same MPEG version, layer and sampling rate, and both mono or neither. */
bool sameKind (juce::uint32 a, juce::uint32 b)
{
    constexpr juce::uint32 mask = 0xffe00000 | 0x00180000 | 0x00060000 | 0x00000c00;
    return (a & mask) == (b & mask) && mono (a) == mono (b);
}

/** Whether a header gives no bitrate: a free-format frame, whose length only the next header tells. */
bool freeFormat (juce::uint32 head) { return ((head >> 12) & 0xf) == 0; }

/** Where the header after a free-format frame at `at` stands, as mpg123 guesses the frame's length
    (guess_freeformat_framesize): the first header within the longest frame that matches this one in its
    version, layer, bitrate, sampling rate and channel mode; -1 where there is none in `got` bytes. */
int freeFormatEnd (const unsigned char* bytes, int at, int got)
{
    constexpr juce::uint32 sameMask = 0xffe00000 | 0x00180000 | 0x00060000 | 0x0000f000 | 0x00000c00 | 0x000000c0;
    const auto head = word32 (bytes + at, true);
    for (int next = at + 5; next <= at + mostFrame && next + 4 <= got; ++next)
        if ((word32 (bytes + next, true) & sameMask) == (head & sameMask))
            return next;
    return -1;
}

struct Frame
{
    int layer = 0;    // 0: no frame mpg123 and libsndfile both take
    int length = 0;   // header included
};

/** The frame a header at `at` begins, as mpg123's decode_header sizes it, where libsndfile's identify_mpeg
    takes the header too (it also refuses the reserved MPEG version). */
Frame frameAt (const unsigned char* bytes, int at, int got)
{
    const auto head = word32 (bytes + at, true);
    const int version = (int) (head >> 19) & 3;
    const int bitrate = (int) (head >> 12) & 0xf;
    if (! headCheck (head) || version == 1)
        return {};

    const int layer = 4 - (int) ((head >> 17) & 3);
    const int lsf = (version & 2) != 0 ? 1 - (version & 1) : 1;
    const int rate = (version & 2) != 0 ? (int) ((head >> 10) & 3) + 3 * lsf : 6 + (int) ((head >> 10) & 3);
    const int padding = (int) (head >> 9) & 1;

    long body = 0;   // mpg123's framesize: the frame after its four header bytes
    if (bitrate == 0)
    {
        const int next = freeFormatEnd (bytes, at, got);
        if (next < 0)
            return {};
        body = next - at - 4;
    }
    else if (layer == 1)
        body = (((long) bitrates[lsf][0][bitrate] * 12000 / rates[rate] + padding) << 2) - 4;
    else if (layer == 2)
        body = (long) bitrates[lsf][1][bitrate] * 144000 / rates[rate] + padding - 4;
    else
        body = (long) bitrates[lsf][2][bitrate] * 144000 / (rates[rate] << lsf) + padding - 4;
    if (layer == 3)
    {
        const int sideInfo = (lsf != 0 ? (mono (head) ? 9 : 17) : (mono (head) ? 17 : 32)) + ((head >> 16 & 1) == 0 ? 2 : 0);
        if (body < sideInfo)
            return {};
    }
    if (body + 4 > mostFrame)
        return {};
    return { layer, (int) body + 4 };
}
} // namespace

MpegStart findMpegStart (const SoundFileSource& file, juce::int64 from, juce::int64 end, bool junk)
{
    // The search and the frame after the last place searched, read in one go.
    std::vector<unsigned char> bytes ((size_t) juce::jmax<juce::int64> (0, juce::jmin<juce::int64> (end - from, mostJunk + mostFrame + 4)));
    const int got = bytes.empty() ? 0 : file.readAt (from, bytes.data(), (int) bytes.size());

    // mpg123 guesses the length of no more than five free-format frames in one search for a header ("You
    // fooled me too often"); it searches afresh after a header whose next one does not follow.
    constexpr int mostGuesses = 5;
    int guesses = 0;
    for (int i = 0; i < mostJunk && i + 4 <= got; ++i)
    {
        if (! junk && bytes[(size_t) i] == 0)
            continue;
        const auto head = word32 (bytes.data() + i, true);
        const bool guessed = headCheck (head) && freeFormat (head);
        const auto frame = guessed && guesses++ >= mostGuesses ? Frame {} : frameAt (bytes.data(), i, got);
        const int next = i + frame.length;
        if (frame.layer != 0 && next + 4 <= got)
        {
            const auto following = word32 (bytes.data() + next, true);
            if (headCheck (following) && sameKind (head, following))
                return { from + i, frame.layer };
            guesses = 0;
        }
        if (! junk)
            break;
    }
    return {};
}

int freeFormatSize (const SoundFileSource& file, juce::int64 at)
{
    unsigned char bytes[mostFrame + 4] = {};
    const int got = file.readAt (at, bytes, (int) sizeof (bytes));
    const auto head = got >= 4 ? word32 (bytes, true) : 0;
    const auto frame = headCheck (head) && freeFormat (head) ? frameAt (bytes, 0, got) : Frame {};
    return frame.layer != 0 ? frame.length - 4 - (int) ((head >> 9) & 1) : -1;
}

SoundFileKind mpegKind (const SoundFileSource& file, juce::int64 start, bool tagged)
{
    // From its first frame: after a tag, wherever a decoder finds it.
    const auto mpeg = findMpegStart (file, start, file.size(), tagged);
    if (mpeg.layer != 3)
        return {};
    return { SoundContainer::mp3, { mpeg.at, file.size() } };
}
} // namespace obt

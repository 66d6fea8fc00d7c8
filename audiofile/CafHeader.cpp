// CAF headers (caf.c): the desc chunk, first after the file header, names the codec, and decode_desc_chunk
// decides.

#include "CafHeader.h"

#include "HeaderWalk.h"

namespace obt
{
using headers::is;

SoundFileKind cafKind (const SoundFileSource& file, juce::int64 start)
{
    // The file header, then the desc chunk: its size, the sampling rate, and the fields of the codec.
    unsigned char head[52];
    if (file.readAt (start, head, (int) sizeof (head)) != (int) sizeof (head) || ! is (head + 8, "desc"))
        return {};
    const auto descSize = (juce::int64) ((juce::uint64) word32 (head + 12, true) << 32 | word32 (head + 16, true));
    const auto* type = head + 28;
    const auto flags = word32 (head + 32, true);
    const auto packetBytes = word32 (head + 36, true);
    const auto channels = word32 (head + 44, true);
    const auto bits = word32 (head + 48, true);
    if (descSize < 32 || channels > 1024)
        return {};

    bool kept = false;
    if (is (type, "alac"))
        kept = flags >= 1 && flags <= 4;
    else if (is (type, "lpcm"))   // floats of 32 or 64 bits, integers of 8 to 32, each in whole bytes
        kept = bits % 8 == 0 && packetBytes == bits / 8 * channels && ((flags & 1) != 0 ? bits == 32 || bits == 64 : bits >= 8 && bits <= 32);
    else if (is (type, "ulaw") || is (type, "alaw"))
        kept = bits == 8;
    if (! kept)
        return {};
    return { SoundContainer::caf, { start, file.size() } };
}
} // namespace obt

#include "SndfileHeader.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace obt
{
namespace
{
// psf_bump_header_allocation: the buffer starts at 256 bytes and is refused a size over 100 KiB.
constexpr juce::int64 firstAllocation = 256;
constexpr juce::int64 mostAllocation = 100 * 1024;
// Header fields are read a window at a time; after a jump over a chunk's body a new one is read, so it is
// small enough that thousands of jumps cost no more than the chunks' headers.
constexpr int windowBytes = 4096;
} // namespace

SndfileHeader::SndfileHeader (const SoundFileSource& source, const ByteRange& bytes)
    : file (source), begin (bytes.begin), size (bytes.end - bytes.begin)
{
}

bool SndfileHeader::grow (juce::int64 needed)
{
    const auto bigger = needed > allocated ? 2 * std::max (needed, firstAllocation) : 2 * allocated;
    if (bigger > mostAllocation)
        return false;
    allocated = bigger;
    return true;
}

bool SndfileHeader::letter() { return kept + 16 < allocated || grow (16); }

bool SndfileHeader::fetch (juce::int64 from, int count, unsigned char* dest)
{
    if (from < windowAt || from + count > windowAt + (juce::int64) window.size())
    {
        window.resize ((size_t) std::max (count, windowBytes));
        windowAt = from;
        window.resize ((size_t) std::max (0, file.readAt (begin + from, window.data(), (int) window.size())));
        if (count > (int) window.size())
            return false;
    }
    std::memcpy (dest, window.data() + (from - windowAt), (size_t) count);
    return true;
}

bool SndfileHeader::read (int count, void* dest)
{
    if (count < 0 || ! letter())
        return false;
    if (kept + count >= allocated && ! grow (count))
        return false;
    if (count > size - at)
        return false;
    // Bytes nobody looks at are known to be there from the file's size.
    if (dest != nullptr && count > 0 && ! fetch (at, count, static_cast<unsigned char*> (dest)))
        return false;
    kept += count;
    at += count;
    return true;
}

bool SndfileHeader::readWord (juce::uint32& value, int count, bool big)
{
    unsigned char bytes[4];
    if (! read (count, bytes))
        return false;
    value = count == 2 ? word16 (bytes, big) : word32 (bytes, big);
    return true;
}

bool SndfileHeader::skip (juce::int64 count)
{
    if (count < 0 || count > INT_MAX || ! letter())
        return false;
    // header_seek: a jump that fits the buffer is read into it, a longer one is a seek past it.
    if (kept + count >= allocated)
        grow (count);
    if (kept + count <= allocated)
        kept += count;
    at += count;
    return true;
}
} // namespace obt

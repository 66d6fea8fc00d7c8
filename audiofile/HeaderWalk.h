#pragma once

// What the walks of the containers' headers share: markers, and the ways libsndfile's header reader ends a
// chunk (SndfileHeader.h). Each container's walk has a file of its own: WavHeader, AiffHeader, CafHeader,
// OggPages and MpegFrames.

#include "SndfileHeader.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

namespace obt::headers
{
// A header of more chunks than this is no sound of anyone's, and one whose chunks cannot be walked to the
// end is refused rather than handed to libsndfile.
constexpr int mostChunks = 4096;

inline bool is (const unsigned char* at, const char* marker) { return std::memcmp (at, marker, 4) == 0; }

inline bool oneOf (int value, std::initializer_list<int> values)
{
    return std::find (values.begin(), values.end(), value) != values.end();
}

/** psf_isprint on each of a marker's four bytes. */
inline bool printable (const unsigned char* marker)
{
    return std::all_of (marker, marker + 4, [] (unsigned char c) { return c >= ' ' && c <= '~'; });
}

inline bool zero (const unsigned char* marker) { return (marker[0] | marker[1] | marker[2] | marker[3]) == 0; }

// How a chunk of a header walk ends, as libsndfile's header reader ends it: on to the next chunk, the end of
// libsndfile's walk, or a place it reads that the walk cannot follow, which is refused.
enum class Step
{
    next,
    end,
    refused
};

/** A plain jump over a chunk's body. libsndfile takes a jump past an int as one backwards, and ends its walk
    after a chunk as long as the file or longer, so such a chunk ends it. */
inline Step skipBody (SndfileHeader& h, juce::uint32 size)
{
    if (size >= h.length())
        return Step::end;
    return h.skip (size) ? Step::next : Step::refused;
}

/** An unknown chunk, as wav.c and rf64.c take it; `trailer`: the chunk is an ID3v1 tag at the file's end. */
inline Step readUnknownChunk (SndfileHeader& h, const unsigned char* id, juce::uint32 size, bool trailer)
{
    if (size >= 0xffff0000 || trailer)
        return Step::end;
    if (printable (id))
        return skipBody (h, size);
    // libsndfile steps back three bytes to resynchronise where the marker is not four-byte aligned.
    return (h.position() & 3) != 0 ? Step::refused : Step::end;
}
} // namespace obt::headers

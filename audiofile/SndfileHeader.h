#pragma once

// libsndfile's reading of a header, step for step as its psf_binheader_readf takes it (common.c), so that a
// check can walk a header exactly where libsndfile will and know which chunk it takes a codec from.
//
// libsndfile keeps what it reads of a header, and what it steps over in small jumps, in a buffer that grows
// to 100 KiB at most. A read that no longer fits there fails without moving on, and so does every format
// letter once the buffer is nearly full; libsndfile then goes on reading somewhere else than its chunk sizes
// say. A check cannot follow it there, so each step here answers whether libsndfile's own step lands where
// this one does: false is a header that is refused. Reads that run past the end of the file are refused too
// (libsndfile reads zeros there and keeps its place while the file's moves on).

#include "SoundFileSource.h"

#include <vector>

namespace obt
{
class SndfileHeader
{
public:
    /** The bytes libsndfile is handed, from their start. */
    SndfileHeader (const SoundFileSource& file, const ByteRange& bytes);

    /** The length libsndfile takes for the file's. */
    juce::int64 length() const { return size; }

    /** Where libsndfile reads next, from the start of the bytes. */
    juce::int64 position() const { return at; }

    /** A format letter that reads nothing ('E', 'e'). */
    bool letter();

    /** A format letter that reads `count` bytes ('m', '2', '4', 'b' and the like), into `dest` if given. */
    bool read (int count, void* dest = nullptr);

    /** Reads a 16- or 32-bit integer of the given byte order. */
    bool read16 (juce::uint32& value, bool big) { return readWord (value, 2, big); }
    bool read32 (juce::uint32& value, bool big) { return readWord (value, 4, big); }

    /** 'j': steps `count` bytes on. libsndfile takes the count as an int, so a larger one goes backwards:
        refused, as is a negative one. */
    bool skip (juce::int64 count);

    /** psf_fseek: moves to `to` past the buffer, as libsndfile does over sound data. */
    void seek (juce::int64 to) { at = to; }

private:
    bool readWord (juce::uint32& value, int count, bool big);
    bool grow (juce::int64 needed);
    bool fetch (juce::int64 from, int count, unsigned char* dest);

    const SoundFileSource& file;
    juce::int64 begin, size;
    juce::int64 at = 0;

    // The buffer: how much of it holds header bytes, and how long it is allocated.
    juce::int64 kept = 0, allocated = 256;

    // The file's bytes around the position, read in one go rather than field by field.
    std::vector<unsigned char> window;
    juce::int64 windowAt = 0;
};

} // namespace obt

#pragma once

// The bytes of a user's sound file. Only a regular file is read: a named pipe or a device named like a sound
// file would block the message thread in open or read, or never end. The file is opened once, and everything
// read from it, its kind as well as its sound, comes through that one descriptor, so nothing can be swapped
// in under its name between the check and the reading. Message thread.

#include <juce_core/juce_core.h>

#include <array>

namespace obt
{
class SoundFileSource
{
public:
    /** Opens `file` without waiting on anything; `opened` is false for whatever is not a regular file. */
    explicit SoundFileSource (const juce::File& file);
    ~SoundFileSource();

    SoundFileSource (const SoundFileSource&) = delete;
    SoundFileSource& operator= (const SoundFileSource&) = delete;

    bool opened() const { return fd >= 0; }

    /** The file's size when it was opened. */
    juce::int64 size() const { return bytes; }

    /** Up to `count` bytes from offset `at`; how many were read, fewer only where the file ends. */
    int readAt (juce::int64 at, void* dest, int count) const;

    /** How many bytes were read from the file so far, all reads counted. */
    juce::int64 bytesRead() const { return readSoFar; }

private:
    int fd = -1;
    juce::int64 bytes = 0;
    mutable juce::int64 readSoFar = 0;
};

/** The part of a file that a decoder reads as a file of its own, from `begin` to `end`, and two bytes of it
    shown changed where `patchAt` (an offset in the file) is not negative. */
struct ByteRange
{
    juce::int64 begin = 0, end = 0;
    juce::int64 patchAt = -1;
    std::array<unsigned char, 2> patch {};
};

/** A decoder's reading position in the bytes of a ByteRange. Positions count from the range's begin; reads
    end at `stop`, which is the range's end unless a decoder is held to a part of it. */
struct SourceView
{
    SourceView (const SoundFileSource& source, const ByteRange& bytes);

    juce::int64 length() const { return range.end - range.begin; }

    /** Reads up to `count` bytes at the position and moves on; how many were read. */
    juce::int64 read (void* dest, juce::int64 count);

    /** Moves to `to` (from the begin); a position past the end reads nothing. False, not moved, when `to`
        is negative. */
    bool seek (juce::int64 to);

    const SoundFileSource& file;
    ByteRange range;
    juce::int64 position = 0;
    juce::int64 stop = 0;
};

/** A 32- or 16-bit integer of a file's bytes, big- or little-endian. */
inline juce::uint32 word32 (const unsigned char* p, bool big)
{
    return big ? (juce::uint32) p[0] << 24 | (juce::uint32) p[1] << 16 | (juce::uint32) p[2] << 8 | p[3]
               : (juce::uint32) p[3] << 24 | (juce::uint32) p[2] << 16 | (juce::uint32) p[1] << 8 | p[0];
}

inline juce::uint32 word16 (const unsigned char* p, bool big) { return big ? (juce::uint32) (p[0] << 8 | p[1]) : (juce::uint32) (p[1] << 8 | p[0]); }
} // namespace obt

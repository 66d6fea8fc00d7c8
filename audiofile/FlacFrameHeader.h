#pragma once

// A FLAC frame header read as libFLAC's stream decoder reads it (read_frame_header_), byte for byte and with
// the same verdicts, so that a frame's place in the stream is known before any of its body is decoded; and
// the two checksums of a frame. Any thread.

#include <juce_core/juce_core.h>

#include <cstddef>

namespace obt::flac
{
/** What the reading of a frame header takes from the stream header (STREAMINFO). */
struct StreamLayout
{
    unsigned minBlockSize = 0, maxBlockSize = 0, bitsPerSample = 0;
};

struct FrameHeader
{
    int length = 0;            // bytes, the checksum included
    int numberLength = 0;      // bytes of the coded frame or sample number, which starts at byte 4
    bool sampleNumbered = false;    // libFLAC reads the number as a sample number, not a frame number
    juce::uint64 number = 0;        // as coded
    juce::uint64 firstSample = 0;   // the stream's sample the frame starts at
    juce::uint64 decodedAt = 0;     // the sample number libFLAC gives the frame it decodes from this header
    unsigned blockSize = 0, channels = 0, bitsPerSample = 0;
    bool sideChannel = false;   // one of two channels is coded as a difference, one bit wider
};

/** The most bytes a frame header takes, its checksum included. */
constexpr int longestFrameHeader = 16;

enum class HeaderRead
{
    valid,
    invalid,   // not a header libFLAC decodes a frame from
    cut        // a sync code whose header runs past the bytes there are
};

/** Reads the header at `bytes`, of which `available` are there, into `header` (which holds nothing of use
    unless it is valid). */
HeaderRead readFrameHeader (const unsigned char* bytes, juce::int64 available, const StreamLayout& layout, FrameHeader& header);

/** Whether libFLAC (read_subframe_) takes `byte` as the header of a subframe of a frame with this header: its
    first bit clear, its type not a reserved one, its predictor's order below the block size. */
bool subframeHeaderTaken (unsigned char byte, const FrameHeader& header);

/** The most bytes a frame with this header takes as an encoder writes it: every encoder stores a channel's
    samples plainly where its prediction would take more, so no frame it writes is longer. */
juce::int64 largestFrameBytes (const FrameHeader& header);

/** The header's checksum (CRC-8, x^8 + x^2 + x + 1) and the frame's (CRC-16, x^16 + x^15 + x^2 + 1). */
unsigned crc8 (const unsigned char* bytes, size_t n);
unsigned crc16 (const unsigned char* bytes, size_t n);

/** The first length from `shortest` up to `n` at which the bytes at `frame` end in their own CRC-16, as a
    whole frame does; -1 where there is none. */
juce::int64 checksumEnd (const unsigned char* frame, juce::int64 shortest, juce::int64 n);
} // namespace obt::flac

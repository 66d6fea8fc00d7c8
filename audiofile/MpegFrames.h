#pragma once

// MPEG audio frames as mpg123, which decodes MP3 (Mp3Stream.h), finds them. A frame header is one that
// libsndfile takes for MPEG too (sndfile.c, identify_mpeg), and mpg123 takes a header for the first frame only
// when another header of the same kind stands where that frame ends (parse.c, do_readahead); the layer of that
// first frame is the stream's. So a stream whose first frame is found the same way is known, layer and all,
// before mpg123 reads a byte of it.

#include "SoundFileKinds.h"

namespace obt
{
/** Where the first frame of an MPEG audio stream begins between `from` and `end`, and its layer (1 to 3).
    `junk`: any bytes may stand before it, as a decoder resyncs after a tag (within 64 KiB); otherwise only
    zero bytes may. at is -1 where no frame is found. */
struct MpegStart
{
    juce::int64 at = -1;
    int layer = 0;
};

MpegStart findMpegStart (const SoundFileSource& file, juce::int64 from, juce::int64 end, bool junk);

/** The length mpg123 keeps for the frames of a free-format stream whose first frame begins at `at`, as it
    guesses it there (MPG123_FREEFORMAT_SIZE: the frame after its header, less its padding); -1 where that
    frame gives its bitrate. */
int freeFormatSize (const SoundFileSource& file, juce::int64 at);

/** The kind of an MPEG stream whose bytes start at `start`, from its first frame on; `tagged`: ID3 tags
    stand before it. Only layer III is kept. */
SoundFileKind mpegKind (const SoundFileSource& file, juce::int64 start, bool tagged);
} // namespace obt

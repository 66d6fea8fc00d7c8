#pragma once

// Ogg streams: pages as libogg frames them (framing.c). The kinds check reads the first page of a stream, whose
// first packet names the codec for libsndfile (ogg.c), and the reader finds where one link of a chained stream
// ends and the next begins.

#include "SoundFileSource.h"

#include <vector>

namespace obt
{
struct OggPage
{
    juce::int64 length = 0;   // header, segment table and body; 0 where no page stands
    int headerLength = 0;
    bool bos = false, eos = false;
    juce::uint32 serial = 0;
};

/** libogg's page checksum: CRC-32 of polynomial 0x04c11db7, not reflected, from 0, over the page with its
    own checksum field as zeros. */
juce::uint32 oggChecksum (const unsigned char* bytes, size_t count);

/** The page that begins at `at`, from its header: none where no capture pattern stands there or the page
    runs past `end`. Its body is neither read nor checked. */
OggPage oggPageAt (const SoundFileSource& file, juce::int64 at, juce::int64 end);

/** The whole page at `at` into `bytes`, true when its checksum is right, as libogg takes a page. */
bool readWholeOggPage (const SoundFileSource& file, juce::int64 at, const OggPage& page, std::vector<unsigned char>& bytes);

/** Where the link after the one that begins at `link` begins: right after the end-of-stream page of that
    link's first stream, when a page that begins a stream stands there; -1 where none does. Only pages that
    begin before `readUpTo` are walked, so that nothing is read past what the decoder has read of the link. */
juce::int64 nextOggLink (const SoundFileSource& file, juce::int64 link, juce::int64 end, juce::int64 readUpTo);

/** Whether `bytes` begin an Ogg stream of Vorbis or Opus: the first page whole, sound and beginning a
    stream whose first packet is the one of those codecs, as libsndfile classifies a stream. */
bool keptOggStream (const SoundFileSource& file, const ByteRange& bytes);
} // namespace obt

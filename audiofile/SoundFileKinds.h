#pragma once

// The kinds of sound file a user of the plug-in loads, and nothing else: WAV (also WAVE_FORMAT_EXTENSIBLE,
// big-endian RIFX and RF64) and AIFF/AIFC of either byte order with PCM of 8 to 32 bits, float, double,
// u-law, A-law and IMA ADPCM (and in WAV MS ADPCM); FLAC; Ogg Vorbis and Opus, also an Ogg Vorbis stream
// inside a RIFF file; MP3; CAF with PCM, float, double, u-law, A-law or ALAC.
//
// libsndfile parses many more containers and codecs than these, any of them whatever the file's name, and
// code that nobody here needs is code that a crafted file can reach. So the container is recognised from
// the file's first bytes before libsndfile sees any of it, and the codec twice: from the header, read where
// libsndfile will take it from (its codecs decode their first block, some the whole file, while it opens),
// and from what libsndfile reports once open, before any sample is read (for an MP3, which libmpg123 decodes
// itself, what it reports of the first frame). A header that cannot be walked as libsndfile walks it, to its
// end, is refused (SndfileHeader.h).

#include "SoundFileSource.h"

namespace obt
{
enum class SoundContainer
{
    none,   // refused
    wav,
    aiff,
    flac,
    ogg,
    mp3,
    caf
};

struct SoundFileKind
{
    SoundContainer container = SoundContainer::none;

    /** The bytes its decoder reads: after any ID3 tags, and of an MP3 from its first frame; of an Ogg
        stream inside a RIFF file, its data chunk; a WAV's sample width as its block size gives it, where
        its header claims another. */
    ByteRange bytes;

    /** A big-endian WAV (RIFX) header, whose samples libsndfile is to read big-endian too. */
    bool bigEndian = false;
};

/** What kind of sound file `file` holds, from its header; none when it is no kind the plug-in loads. */
SoundFileKind probeSoundFile (const SoundFileSource& file);

/** Whether libsndfile's format (major and sub type), as it reports it for a file of `container`, is a
    kind the plug-in loads. */
bool keptCodec (SoundContainer container, int sndfileFormat);

/** Whether libsndfile, which opened a file of `kind` as `sndfileFormat`, reads its samples in the byte order
    of its header. From a cart chunk or a cue point on it reads a RIFX header little-endian, and then the
    samples too: those wider than a byte come out as noise. */
bool readInItsByteOrder (const SoundFileKind& kind, int sndfileFormat);
} // namespace obt

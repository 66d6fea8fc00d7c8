// The kinds check: picks the container from a file's first bytes and hands its header to that container's
// walk (WavHeader, AiffHeader, CafHeader, OggPages, MpegFrames).

#include "SoundFileKinds.h"

#include "AiffHeader.h"
#include "CafHeader.h"
#include "HeaderWalk.h"
#include "MpegFrames.h"
#include "OggPages.h"
#include "WavHeader.h"

#include <sndfile.h>

namespace obt
{
namespace
{
using namespace headers;

constexpr int mostId3Tags = 16;

/** An ID3v2 tag's whole length, footer included; 0 when `head` starts no such tag. */
juce::int64 id3Length (const unsigned char* head, int got)
{
    if (got < 10 || std::memcmp (head, "ID3", 3) != 0 || ((head[6] | head[7] | head[8] | head[9]) & 0x80) != 0)
        return 0;
    const juce::int64 size = head[6] << 21 | head[7] << 14 | head[8] << 7 | head[9];
    return 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);
}

SoundFileKind kindAt (const SoundFileSource& file, juce::int64 start, const unsigned char* head, int got, bool tagged)
{
    const ByteRange rest { start, file.size() };
    if (got >= 12 && is (head + 8, "WAVE") && (is (head, "RIFF") || is (head, "RIFX") || is (head, "RF64")))
        return wavKind (file, start, is (head, "RIFX"), is (head, "RIFF"), is (head, "RF64"));
    if (got >= 12 && is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC")))
        return aiffKind (file, start);
    if (got >= 4 && is (head, "fLaC"))
        return { SoundContainer::flac, rest };
    if (got >= 4 && is (head, "OggS"))
        return keptOggStream (file, rest) ? SoundFileKind { SoundContainer::ogg, rest } : SoundFileKind {};
    if (got >= 4 && is (head, "caff"))
        return cafKind (file, start);
    return mpegKind (file, start, tagged);
}
} // namespace

SoundFileKind probeSoundFile (const SoundFileSource& file)
{
    // ID3 tags may stand before an MP3 or a FLAC stream; the decoder is given the bytes after them, so it
    // reads exactly what was recognised here.
    juce::int64 at = 0;
    for (int tags = 0; tags <= mostId3Tags; ++tags)
    {
        unsigned char head[12] = {};
        const int got = file.readAt (at, head, (int) sizeof (head));
        if (const auto tag = id3Length (head, got); tag > 0)
        {
            at += tag;
            continue;
        }
        return kindAt (file, at, head, got, tags > 0);
    }
    return {};
}

bool keptCodec (SoundContainer container, int sndfileFormat)
{
    const int major = sndfileFormat & SF_FORMAT_TYPEMASK;
    const int sub = sndfileFormat & SF_FORMAT_SUBMASK;
    const bool pcm = oneOf (sub, { SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24,
                                   SF_FORMAT_PCM_32, SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE });
    const bool companded = sub == SF_FORMAT_ULAW || sub == SF_FORMAT_ALAW;

    switch (container)
    {
        case SoundContainer::wav:
            return oneOf (major, { SF_FORMAT_WAV, SF_FORMAT_WAVEX, SF_FORMAT_RF64 })
                   && (pcm || companded || sub == SF_FORMAT_IMA_ADPCM || sub == SF_FORMAT_MS_ADPCM);
        case SoundContainer::aiff:
            return major == SF_FORMAT_AIFF && (pcm || companded || sub == SF_FORMAT_IMA_ADPCM);
        case SoundContainer::caf:
            return major == SF_FORMAT_CAF
                   && (pcm || companded || oneOf (sub, { SF_FORMAT_ALAC_16, SF_FORMAT_ALAC_20, SF_FORMAT_ALAC_24, SF_FORMAT_ALAC_32 }));
        case SoundContainer::ogg:
            return major == SF_FORMAT_OGG && (sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS);
        case SoundContainer::flac:   // read by libFLAC, never by libsndfile
        case SoundContainer::mp3:    // read by libmpg123, never by libsndfile
        case SoundContainer::none:
            break;
    }
    return false;
}

bool readInItsByteOrder (const SoundFileKind& kind, int sndfileFormat)
{
    const bool wide = oneOf (sndfileFormat & SF_FORMAT_SUBMASK, { SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32,
                                                                 SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE });
    return ! (kind.bigEndian && wide && (sndfileFormat & SF_FORMAT_ENDMASK) != SF_ENDIAN_BIG);
}
} // namespace obt

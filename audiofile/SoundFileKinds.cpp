#include "SoundFileKinds.h"

#include <sndfile.h>

#include <cstring>
#include <initializer_list>

namespace obt
{
namespace
{
// A header that names more chunks than this before its format is no sound of anyone's; what is not found
// by then is left to libsndfile, whose report is checked all the same.
constexpr int mostChunks = 4096;
constexpr int mostId3Tags = 16;

bool is (const unsigned char* at, const char* marker) { return std::memcmp (at, marker, 4) == 0; }

juce::uint32 word32 (const unsigned char* p, bool big)
{
    return big ? (juce::uint32) p[0] << 24 | (juce::uint32) p[1] << 16 | (juce::uint32) p[2] << 8 | p[3]
               : (juce::uint32) p[3] << 24 | (juce::uint32) p[2] << 16 | (juce::uint32) p[1] << 8 | p[0];
}

int word16 (const unsigned char* p, bool big) { return big ? p[0] << 8 | p[1] : p[1] << 8 | p[0]; }

bool oneOf (int value, std::initializer_list<int> values)
{
    for (const int v : values)
        if (v == value)
            return true;
    return false;
}

/** The format tags of the old Vorbis ACM codecs, which store a whole Ogg Vorbis stream in a RIFF file's
    data chunk. */
bool vorbisTag (int tag) { return oneOf (tag, { 0x674f, 0x6750, 0x6751, 0x676f, 0x6770, 0x6771 }); }

/** An ID3v2 tag's whole length, footer included; 0 when `head` starts no such tag. */
juce::int64 id3Length (const unsigned char* head, int got)
{
    if (got < 10 || std::memcmp (head, "ID3", 3) != 0 || ((head[6] | head[7] | head[8] | head[9]) & 0x80) != 0)
        return 0;
    const juce::int64 size = head[6] << 21 | head[7] << 14 | head[8] << 7 | head[9];
    return 10 + size + ((head[5] & 0x10) != 0 ? 10 : 0);
}

/** An MPEG audio frame's sync and a layer; which layer libsndfile reports is checked once it is open. */
bool mpegSync (const unsigned char* head, int got)
{
    return got >= 2 && head[0] == 0xff && (head[1] & 0xe0) == 0xe0 && (head[1] & 0x06) != 0;
}

/** Calls `visit (id, bodyOffset, size)` for the chunks of a RIFF or IFF file from `from` on, until it
    returns false, the chunks leave the file, or there were too many of them. */
template <typename Visit>
void walkChunks (const SoundFileSource& file, juce::int64 from, bool big, Visit&& visit)
{
    auto at = from;
    for (int n = 0; n < mostChunks && at + 8 <= file.size(); ++n)
    {
        unsigned char head[8];
        if (file.readAt (at, head, 8) != 8)
            return;
        const juce::int64 size = word32 (head + 4, big);
        if (! visit (head, at + 8, size))
            return;
        at += 8 + size + (size & 1);
    }
}

/** `riff`: a plain little-endian RIFF file, not RIFX or RF64. */
SoundFileKind wavKind (const SoundFileSource& file, juce::int64 start, bool big, bool riff)
{
    SoundFileKind kind { SoundContainer::wav, { start, file.size() } };
    bool refused = false, haveFormat = false;
    int tag = 0, channels = 0, blockAlign = 0, bits = 0, subFormat = 0;
    juce::int64 bitsAt = -1, dataAt = -1, dataSize = 0;

    walkChunks (file, start + 12, big, [&] (const unsigned char* id, juce::int64 body, juce::int64 size)
    {
        if (is (id, "fmt ") && size >= 16)
        {
            unsigned char fmt[26] = {};
            const int got = file.readAt (body, fmt, (int) juce::jmin<juce::int64> (size, (juce::int64) sizeof (fmt)));
            const int thisTag = word16 (fmt, big);
            // An Ogg Vorbis stream, read from the data chunk below; PCM, MS ADPCM, IEEE float, A-law, u-law,
            // IMA ADPCM, and WAVE_FORMAT_EXTENSIBLE, whose sub-formats libsndfile reads are all of these kinds.
            refused = refused || ! ((riff && vorbisTag (thisTag)) || oneOf (thisTag, { 0x0001, 0x0002, 0x0003, 0x0006, 0x0007, 0x0011, 0xfffe }));
            if (! haveFormat)
            {
                haveFormat = true;
                tag = thisTag;
                channels = word16 (fmt + 2, big);
                blockAlign = word16 (fmt + 12, big);
                bits = word16 (fmt + 14, big);
                bitsAt = body + 14;
                subFormat = got >= 26 ? word16 (fmt + 24, big) : 0;
            }
        }
        else if (is (id, "data") && dataAt < 0)
        {
            dataAt = body;
            dataSize = size;
        }
        return ! refused;
    });

    if (refused)
        return {};

    if (haveFormat && vorbisTag (tag))
    {
        // The data chunk holds a whole Ogg stream: that is the file libsndfile reads.
        unsigned char page[4];
        if (dataAt < 0 || file.readAt (dataAt, page, 4) != 4 || ! is (page, "OggS"))
            return {};
        return { SoundContainer::ogg, { dataAt, juce::jmin (file.size(), dataAt + dataSize) } };
    }

    // libsndfile takes a PCM sample's size from the bits it claims, not from the block size: 20 bits in
    // 4-byte containers would load as noise at 4/3 of its length. Samples fill their containers from the
    // top, so the container read whole gives each sample's value.
    const bool pcm = tag == 0x0001 || (tag == 0xfffe && subFormat == 0x0001);
    if (pcm && channels > 0 && blockAlign % channels == 0)
    {
        const int container = blockAlign / channels;
        if (container >= 1 && container <= 4 && bits >= 1 && bits <= 32 && (bits + 7) / 8 != container)
        {
            kind.bytes.patchAt = bitsAt;
            const auto width = (unsigned char) (8 * container);
            kind.bytes.patch = big ? std::array<unsigned char, 2> { 0, width } : std::array<unsigned char, 2> { width, 0 };
        }
    }
    return kind;
}

SoundFileKind aiffKind (const SoundFileSource& file, juce::int64 start, bool compressed)
{
    bool refused = false;
    if (compressed)
        walkChunks (file, start + 12, true, [&] (const unsigned char* id, juce::int64 body, juce::int64 size)
        {
            unsigned char comm[22];
            if (is (id, "COMM") && size >= 22 && file.readAt (body, comm, 22) == 22)
            {
                // Uncompressed integers of either byte order, floats, u-law, A-law and IMA ADPCM.
                const unsigned char* type = comm + 18;
                refused = refused || ! (is (type, "NONE") || is (type, "twos") || is (type, "sowt") || is (type, "raw ")
                                        || is (type, "in24") || is (type, "42ni") || is (type, "in32") || is (type, "23ni")
                                        || is (type, "fl32") || is (type, "FL32") || is (type, "fl64") || is (type, "FL64")
                                        || is (type, "ulaw") || is (type, "ULAW") || is (type, "alaw") || is (type, "ALAW")
                                        || is (type, "ima4"));
            }
            return ! refused;
        });
    if (refused)
        return {};
    return { SoundContainer::aiff, { start, file.size() } };
}

SoundFileKind kindAt (const SoundFileSource& file, juce::int64 start, const unsigned char* head, int got)
{
    const ByteRange rest { start, file.size() };
    if (got >= 12 && is (head + 8, "WAVE") && (is (head, "RIFF") || is (head, "RF64") || is (head, "RIFX")))
        return wavKind (file, start, is (head, "RIFX"), is (head, "RIFF"));
    if (got >= 12 && is (head, "FORM") && (is (head + 8, "AIFF") || is (head + 8, "AIFC")))
        return aiffKind (file, start, is (head + 8, "AIFC"));
    if (got >= 4 && is (head, "fLaC"))
        return { SoundContainer::flac, rest };
    if (got >= 4 && is (head, "OggS"))
        return { SoundContainer::ogg, rest };
    if (got >= 4 && is (head, "caff"))
        return { SoundContainer::caf, rest };
    if (mpegSync (head, got))
        return { SoundContainer::mp3, rest };
    return {};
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
        return kindAt (file, at, head, got);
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
        case SoundContainer::mp3:
            return major == SF_FORMAT_MPEG && sub == SF_FORMAT_MPEG_LAYER_III;
        case SoundContainer::flac:   // read by libFLAC, never by libsndfile
        case SoundContainer::none:
            break;
    }
    return false;
}
} // namespace obt

#include "SoundFileKinds.h"

#include "MpegFrames.h"
#include "OggPages.h"
#include "SndfileHeader.h"

#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <limits>

namespace obt
{
namespace
{
// A header of more chunks than this is no sound of anyone's, and one whose chunks cannot be walked to the
// end is refused rather than handed to libsndfile.
constexpr int mostChunks = 4096;
constexpr int mostId3Tags = 16;

bool is (const unsigned char* at, const char* marker) { return std::memcmp (at, marker, 4) == 0; }

bool oneOf (int value, std::initializer_list<int> values)
{
    return std::find (values.begin(), values.end(), value) != values.end();
}

/** psf_isprint on each of a marker's four bytes. */
bool printable (const unsigned char* marker)
{
    return std::all_of (marker, marker + 4, [] (unsigned char c) { return c >= ' ' && c <= '~'; });
}

bool zero (const unsigned char* marker) { return (marker[0] | marker[1] | marker[2] | marker[3]) == 0; }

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

/** Calls `visit (id, bodyOffset, size)` for the chunks of a RIFF or IFF file from `from` on, until it
    returns false or the chunks leave the file; false when there were more than `most` of them. */
template <typename Visit>
bool walkChunks (const SoundFileSource& file, juce::int64 from, bool big, int most, Visit&& visit)
{
    auto at = from;
    for (int n = 0; at + 8 <= file.size(); ++n)
    {
        if (n >= most)
            return false;
        unsigned char head[8];
        if (file.readAt (at, head, 8) != 8)
            break;
        const juce::int64 size = word32 (head + 4, big);
        if (! visit (head, at + 8, size))
            break;
        at += 8 + size + (size & 1);
    }
    return true;
}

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
Step skipBody (SndfileHeader& h, juce::uint32 size)
{
    if (size >= h.length())
        return Step::end;
    return h.skip (size) ? Step::next : Step::refused;
}

//==============================================================================
// WAV and RF64 (wav.c, rf64.c, wavlike.c). The codec is in the fmt chunk: the first one of a WAV file, the
// last one of an RF64 file.

struct WavFormat
{
    bool found = false;
    int tag = 0, channels = 0, blockAlign = 0, bits = 0;
    bool pcm = false;            // integer samples, plain or in WAVE_FORMAT_EXTENSIBLE
    juce::int64 bitsAt = -1;     // the bits-per-sample field, from the start of the bytes
    juce::int64 next = -1;       // the chunk after the fmt chunk of a WAV file
};

/** A WAVE_FORMAT_EXTENSIBLE sub-format GUID as libsndfile reads it (in the header's byte order) against the
    ones it decodes: PCM, MS ADPCM, IEEE float, A-law, u-law and the Ambisonic B-format PCM and float. */
bool keptSubFormat (juce::uint32 first, juce::uint32 second, juce::uint32 third, const unsigned char* rest, bool& pcm)
{
    static const unsigned char plain[8] = { 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    static const unsigned char ambisonic[8] = { 0x86, 0x44, 0xc8, 0xc1, 0xca, 0x00, 0x00, 0x00 };
    const bool isPlain = second == 0x0000 && third == 0x0010 && std::memcmp (rest, plain, 8) == 0;
    const bool isAmbisonic = second == 0x0721 && third == 0x11d3 && std::memcmp (rest, ambisonic, 8) == 0;
    pcm = first == 1;
    return (isPlain && oneOf ((int) first, { 1, 2, 3, 6, 7 })) || (isAmbisonic && oneOf ((int) first, { 1, 3 }));
}

/** wavlike_read_fmt_chunk: refused unless it names a kept codec and reads no more than the chunk holds. */
Step readFormat (SndfileHeader& h, juce::uint32 size, bool big, bool riff, WavFormat& format)
{
    if ((juce::int32) size < 16)   // libsndfile takes the size as an int
        return Step::refused;
    unsigned char f[16];
    if (! (h.read (2, f) && h.read (2, f + 2) && h.read (4, f + 4) && h.read (4, f + 8) && h.read (2, f + 12) && h.read (2, f + 14)))
        return Step::refused;

    format.found = true;
    format.tag = (int) word16 (f, big);
    format.channels = (int) word16 (f + 2, big);
    format.blockAlign = (int) word16 (f + 12, big);
    format.bits = (int) word16 (f + 14, big);
    format.bitsAt = h.position() - 2;
    format.pcm = format.tag == 0x0001;

    // Ogg Vorbis in the data chunk: libsndfile reads that stream, never this header.
    if (riff && vorbisTag (format.tag))
        return Step::next;

    juce::uint32 consumed = 16, value = 0;
    switch (format.tag)
    {
        case 0x0001: case 0x0003:   // PCM, IEEE float
            break;
        case 0x0006: case 0x0007:   // A-law, u-law
            if (size >= 18)
            {
                if (! h.read16 (value, big))
                    return Step::refused;
                consumed += 2;
            }
            break;
        case 0x0011:   // IMA ADPCM
            if (! (h.read (2) && h.read (2)))
                return Step::refused;
            consumed += 4;
            break;
        case 0x0002:   // MS ADPCM, with at most seven coefficient pairs read
        {
            juce::uint32 coefficients = 0;
            if (! (h.read (2) && h.read (2) && h.read16 (coefficients, big)))
                return Step::refused;
            consumed += 6;
            for (juce::uint32 k = 0; k < std::min (coefficients, 7u); ++k, consumed += 4)
                if (! (h.read (2) && h.read (2)))
                    return Step::refused;
            break;
        }
        case 0xfffe:   // WAVE_FORMAT_EXTENSIBLE, its codec in the sub-format GUID
        {
            juce::uint32 first = 0, second = 0, third = 0;
            unsigned char rest[8];
            if (! (h.read (2) && h.read (2) && h.read (4) && h.read32 (first, big) && h.read16 (second, big) && h.read16 (third, big)))
                return Step::refused;
            for (auto& b : rest)
                if (! h.read (1, &b))
                    return Step::refused;
            consumed += 24;
            if (! keptSubFormat (first, second, third, rest, format.pcm))
                return Step::refused;
            break;
        }
        default:
            return Step::refused;
    }
    if (consumed > size)
        return Step::refused;
    return h.skip (size - consumed) ? Step::next : Step::refused;
}

/** wavlike_subchunk_parse, for a LIST or INFO chunk: on only where it ends where the chunk does. */
Step readList (SndfileHeader& h, juce::uint32 length, bool big)
{
    const auto body = h.position();
    if (length <= 8)
        return length >= 4 && h.read (4) && h.skip (length - 4) ? Step::next : Step::refused;
    if (body + length > h.length())
        length = (juce::uint32) (h.length() - body);

    juce::uint32 done = 0;
    while (done < length)
    {
        unsigned char id[4];
        if (! h.read (4, id))
            return Step::refused;
        done += 4;
        if (is (id, "adtl") || is (id, "INFO"))
            continue;
        if (is (id, "exif") || is (id, "data"))   // counted wrongly, or backed out of: elsewhere
            return Step::refused;
        if (zero (id))
            break;

        juce::uint32 size = 0;
        const bool text = is (id, "ISFT") || is (id, "ICOP") || is (id, "IARL") || is (id, "IART") || is (id, "ICMT")
                          || is (id, "ICRD") || is (id, "IENG") || is (id, "IGNR") || is (id, "INAM") || is (id, "IPRD")
                          || is (id, "ISBJ") || is (id, "ISRC") || is (id, "IAUT") || is (id, "ITRK");
        if (is (id, "labl"))
        {
            if (! (h.read32 (size, big) && h.read (4)))
                return Step::refused;
            done += 8;
            size -= 4;
            size += size & 1;
            if (size < 1 || size >= 2048 || done + size > length)
                break;
            if (! h.read ((int) size))
                return Step::refused;
            done += size;
            continue;
        }
        if (! h.read32 (size, big))
            return Step::refused;
        done += 4;
        size += size & 1;
        if (text)
        {
            if (size >= 2048 || done + size > length)
                break;
            if (! h.read ((int) size))
                return Step::refused;
            done += size;
        }
        else if (is (id, "DISP") || is (id, "ltxt") || is (id, "note") || done + size > length)
            break;
        else
        {
            if (! h.skip (size))
                return Step::refused;
            done += size;
        }
    }
    if (done > length)
        return Step::refused;
    return done == length || h.skip (length - done) ? Step::next : Step::refused;
}

/** wavlike_read_bext_chunk: the fields of a broadcast chunk are read where its size is a usual one. */
Step readBroadcast (SndfileHeader& h, juce::uint32 size)
{
    if (size < 602 || size > 10 * 1024)
        return skipBody (h, size);
    for (const int field : { 256, 32, 32, 10, 8 })
        if (! h.read (field))
            return Step::refused;
    const bool read = h.read (4) && h.read (4) && h.read (2) && h.read (64) && h.read (2) && h.read (2) && h.read (2)
                      && h.read (2) && h.read (2) && h.skip (180) && (size == 602 || h.read ((int) size - 602));
    return read ? Step::next : Step::refused;
}

/** wavlike_read_cart_chunk: read whole where its size is a usual one. Its reading switches libsndfile to
    little-endian numbers for the rest of the header, which a big-endian (RIFX) file does not survive. */
Step readCart (SndfileHeader& h, juce::uint32 size, bool big)
{
    if (size < 2048 || size >= 18432)
        return skipBody (h, size);
    if (big)
        return Step::refused;
    for (const int field : { 4, 64, 64, 64, 64, 64, 64, 64, 10, 8, 10, 8, 64, 64, 64 })
        if (! h.read (field))
            return Step::refused;
    if (! (h.letter() && h.read (4)))
        return Step::refused;
    for (int k = 0; k < 8; ++k)
        if (! (h.read (4) && h.read (4)))
            return Step::refused;
    return h.read (276) && h.read (1024) && (size == 2048 || h.read ((int) size - 2048)) ? Step::next : Step::refused;
}

/** The cue chunk: each point is read whatever the chunk's size says, and with little-endian numbers, which
    also a big-endian (RIFX) file's remaining header is then read in. */
Step readCues (SndfileHeader& h, juce::uint32 size, bool big)
{
    juce::uint32 count = 0;
    if (! h.read32 (count, big))
        return Step::refused;
    if (count > 2500)
        return size >= 4 && h.skip (size - 4) ? Step::next : Step::refused;
    if (big && count > 0)
        return Step::refused;
    for (juce::uint32 k = 0; k < count; ++k)
        if (! (h.letter() && h.read (4) && h.read (4) && h.read (4) && h.read (4) && h.read (4) && h.read (4)))
            return Step::refused;
    const auto consumed = 4 + 24 * (juce::int64) count;
    return consumed <= size && (consumed == size || h.skip (size - consumed)) ? Step::next : Step::refused;
}

/** wav_read_smpl_chunk: it counts its reads against the size rounded up to even, and reads the loops and
    sampler data the size leaves room for, byte by byte. */
Step readSampler (SndfileHeader& h, juce::uint32 size, bool big)
{
    // Its rounding and the walk's pad byte would both be stepped over.
    if ((size & 1) != 0)
        return Step::refused;
    juce::uint32 loops = 0;
    for (int k = 0; k < 7; ++k)
        if (! h.read (4))
            return Step::refused;
    if (! h.read32 (loops, big))
        return Step::refused;
    if (loops == 0 && size == 32)
        return Step::next;
    if (size < 36 || ! h.read (4))
        return Step::refused;
    juce::uint32 done = 36;
    if (loops > 0)
        for (; size - done >= 24; done += 24)
            for (int k = 0; k < 6; ++k)
                if (! h.read (4))
                    return Step::refused;
    for (; done < size; ++done)
        if (! h.read (1))
            return Step::refused;
    return Step::next;
}

/** wav_read_acid_chunk: 24 bytes and a jump to the size rounded up to even. */
Step readAcid (SndfileHeader& h, juce::uint32 size)
{
    if ((size & 1) != 0 || size < 24)
        return Step::refused;
    for (int k = 0; k < 2; ++k)
        if (! (h.read (4) && h.read (2) && h.read (2) && h.read (4)))
            return Step::refused;
    return h.skip (size - 24) ? Step::next : Step::refused;
}

/** The chunks libsndfile reads in a WAV file before its fmt chunk and in any RF64 file, besides the ones
    that hold the sound. */
Step readOtherChunk (SndfileHeader& h, const unsigned char* id, juce::uint32 size, bool big)
{
    if (is (id, "LIST") || is (id, "INFO"))
        return readList (h, size, big);
    if (is (id, "bext"))
        return readBroadcast (h, size);
    if (is (id, "cart"))
        return readCart (h, size, big);
    return skipBody (h, size);
}

/** An unknown chunk, as wav.c and rf64.c take it; `trailer`: the chunk is an ID3v1 tag at the file's end. */
Step readUnknownChunk (SndfileHeader& h, const unsigned char* id, juce::uint32 size, bool trailer)
{
    if (size >= 0xffff0000 || trailer)
        return Step::end;
    if (printable (id))
        return skipBody (h, size);
    // libsndfile steps back three bytes to resynchronise where the marker is not four-byte aligned.
    return (h.position() & 3) != 0 ? Step::refused : Step::end;
}

/** wav_read_header as far as its first fmt chunk, the one it takes the codec from (it skips any other). */
WavFormat wavFormat (SndfileHeader& h, bool big, bool riff, int& chunks)
{
    WavFormat format;
    juce::uint32 size = 0;
    for (chunks = 0; ! format.found; ++chunks)
    {
        unsigned char id[4];
        if (chunks > mostChunks || ! (h.skip (size & 1) && h.read (4, id) && h.read32 (size, big)) || zero (id))
            return {};

        const auto body = h.position();
        Step step = Step::refused;
        if (is (id, "RIFF") || is (id, "RIFX"))
        {
            if (chunks == 0 && h.read (4))
                step = Step::next;
            size = 0;
        }
        else if (is (id, "fmt "))
        {
            step = readFormat (h, size, big, riff, format);
            format.next = body + size + (size & 1);
        }
        else if (is (id, "data") || is (id, "PEAK"))   // before the fmt chunk: libsndfile fails
            step = Step::refused;
        else if (is (id, "fact"))
            step = size >= 4 && h.read (4) && (size == 4 || h.skip (size - 4)) ? Step::next : Step::refused;
        else if (is (id, "cue "))
            step = readCues (h, size, big);
        else if (is (id, "smpl"))
            step = readSampler (h, size, big);
        else if (is (id, "acid"))
            step = readAcid (h, size);
        else if (is (id, "LIST") || is (id, "INFO") || is (id, "bext") || is (id, "cart"))
            step = readOtherChunk (h, id, size, big);
        else
            step = readUnknownChunk (h, id, size, std::memcmp (id, "TAG", 3) == 0 && body - 8 + 128 == h.length());

        // Before the fmt chunk, any end of libsndfile's walk leaves it without a codec.
        if (step != Step::next || (! format.found && (size >= h.length() || h.position() >= h.length() - 4)))
            return {};
    }
    return format;
}

/** rf64_read_header walks every chunk and takes its codec from the last fmt chunk; it steps over no pad
    bytes, and over the sound data by the size its ds64 chunk gives. */
WavFormat rf64Format (SndfileHeader& h, int& chunks)
{
    WavFormat format;
    bool haveSizes = false;
    juce::int64 dataSize = 0, riffSize = 0;
    if (! (h.letter() && h.read (4) && h.read (4) && h.read (4)))
        return {};
    for (chunks = 0; h.position() + 8 <= h.length(); ++chunks)
    {
        unsigned char id[4];
        juce::uint32 size = 0;
        if (chunks > mostChunks || ! (h.letter() && h.read (4, id) && h.read32 (size, false)))
            return {};
        if (zero (id))
            break;

        Step step = Step::refused;
        if (is (id, "ds64"))
        {
            unsigned char sizes[16];
            juce::uint32 table = 0;
            if (! haveSizes && h.read (8, sizes) && h.read (8, sizes + 8) && h.read (8) && h.read32 (table, false) && h.skip (table))
            {
                riffSize = (juce::int64) ((juce::uint64) word32 (sizes, false) | (juce::uint64) word32 (sizes + 4, false) << 32);
                dataSize = (juce::int64) ((juce::uint64) word32 (sizes + 8, false) | (juce::uint64) word32 (sizes + 12, false) << 32);
                const juce::int64 read = 28 + (juce::int64) table;
                // A size that is not the chunk's own is mended by a look at the next marker: refused.
                if (size == read)
                    step = Step::next;
                else if (size >= read + 4)
                    step = h.read (4, sizes) && ! is (sizes, "fmt ") && h.skip (size - read - 4) ? Step::next : Step::refused;
            }
            haveSizes = true;
        }
        else if (is (id, "fmt "))
        {
            // The last one counts, and the sample width shown to libsndfile is the first one's: one only.
            step = format.found ? Step::refused : readFormat (h, size, false, false, format);
        }
        else if (is (id, "PEAK"))
        {
            const bool fits = haveSizes && format.found && size == 8 + 8 * (juce::uint32) format.channels;
            step = fits && h.read (4) && h.read (4) ? Step::next : Step::refused;
            for (int k = 0; k < format.channels && step == Step::next; ++k)
                step = h.read (4) && h.read (4) ? Step::next : Step::refused;
        }
        else if (is (id, "data"))
        {
            const auto body = h.position();
            juce::int64 length = haveSizes ? dataSize : size;
            if (! haveSizes && size == 0xffffffff)   // no length at all: the walk would go on inside the sound
                length = -1;
            if (size == 0 && riffSize == 8 && h.length() > 44)
                length = h.length() - body;
            // A seek that cannot be made leaves libsndfile reading the sound as chunks.
            if (length >= 0 && length <= std::numeric_limits<juce::int64>::max() - body)
            {
                h.seek (body + juce::jmin (length, h.length() - body));
                step = Step::next;
            }
        }
        else if (is (id, "LIST") || is (id, "INFO") || is (id, "bext") || is (id, "cart") || is (id, "JUNK") || is (id, "PAD "))
            step = readOtherChunk (h, id, size, false);
        else
            step = readUnknownChunk (h, id, size, false);

        if (step == Step::refused)
            return {};
        if (step == Step::end || (! is (id, "data") && size >= h.length()) || h.position() >= h.length() - 4)
            break;
    }
    return format;
}

SoundFileKind wavKind (const SoundFileSource& file, juce::int64 start, bool big, bool riff, bool rf64)
{
    SoundFileKind kind { SoundContainer::wav, { start, file.size() } };
    SndfileHeader h (file, kind.bytes);
    int chunks = 0;
    const auto format = rf64 ? rf64Format (h, chunks) : wavFormat (h, big, riff, chunks);
    if (! format.found)
        return {};

    // The rest of the chunks, for an Ogg Vorbis stream in the data chunk, and to know that the header ends.
    juce::int64 dataAt = -1, dataSize = 0;
    const auto walked = rf64 || walkChunks (file, start + format.next, big, mostChunks - chunks,
                                            [&] (const unsigned char* id, juce::int64 body, juce::int64 size)
                                            {
                                                if (is (id, "data") && dataAt < 0)
                                                {
                                                    dataAt = body;
                                                    dataSize = size;
                                                }
                                                return true;
                                            });
    if (! walked)
        return {};

    if (vorbisTag (format.tag) && riff)
    {
        // The data chunk holds a whole Ogg stream: that is the file libsndfile reads.
        const ByteRange stream { dataAt, juce::jmin (file.size(), dataAt + dataSize) };
        if (dataAt < 0 || ! keptOggStream (file, stream))
            return {};
        return { SoundContainer::ogg, stream };
    }

    // libsndfile takes a PCM sample's size from the bits it claims, not from the block size: 20 bits in
    // 4-byte containers would load as noise at 4/3 of its length. Samples fill their containers from the
    // top, so the container read whole gives each sample's value.
    if (format.pcm && format.channels > 0 && format.blockAlign % format.channels == 0)
    {
        const int container = format.blockAlign / format.channels;
        if (container >= 1 && container <= 4 && format.bits >= 1 && format.bits <= 32 && (format.bits + 7) / 8 != container)
        {
            kind.bytes.patchAt = start + format.bitsAt;
            const auto width = (unsigned char) (8 * container);
            kind.bytes.patch = big ? std::array<unsigned char, 2> { 0, width } : std::array<unsigned char, 2> { width, 0 };
        }
    }
    return kind;
}

//==============================================================================
// AIFF and AIFC (aiff.c). libsndfile reads every COMM chunk it meets, in AIFF as in AIFC, and the last one
// names the codec; so the whole header is walked as libsndfile walks it, and every COMM chunk must name a
// kept one.

/** The compression types aiff_read_comm_chunk reads as uncompressed integers of either byte order, floats,
    u-law, A-law and IMA ADPCM. */
bool keptAiffType (const unsigned char* type)
{
    for (const char* kept : { "NONE", "twos", "in24", "in32", "sowt", "42n1", "23ni", "fl32", "FL32", "fl64", "FL64",
                              "ulaw", "ULAW", "alaw", "ALAW", "raw ", "ima4" })
        if (is (type, kept))
            return true;
    return false;
}

/** aiff_read_comm_chunk, with the chunk's size rounded up to even as libsndfile rounds it. */
Step readComm (SndfileHeader& h, juce::uint32 size, int& channels)
{
    // A size of the other byte order is mended; sizes that leave libsndfile elsewhere than the chunk's end.
    if ((size > 0x10000 && (size & 0xffff) == 0) || ! (size == 18 || size == 22 || (size >= 24 && size <= 8192)))
        return Step::refused;
    unsigned char comm[18];
    unsigned char type[4] = { 'N', 'O', 'N', 'E' };
    if (! (h.letter() && h.read (2, comm) && h.read (4, comm + 2) && h.read (2, comm + 6) && h.read (10, comm + 8)))
        return Step::refused;
    if (size == 22 && ! (h.letter() && h.read (4, type)))
        return Step::refused;
    if (size >= 24 && ! (h.letter() && h.read (4, type) && h.read (1) && h.read ((int) size - 23)))
        return Step::refused;
    channels = (int) word16 (comm, true);
    return channels >= 1 && channels <= 1024 && keptAiffType (type) ? Step::next : Step::refused;
}

/** A text chunk: read whole with its pad byte, where it fits libsndfile's buffer of `most` bytes. */
Step readText (SndfileHeader& h, juce::uint32& size, juce::uint32 most)
{
    if (size == 0)
        return Step::next;
    if (size >= most || ! h.read ((int) (size + (size & 1))))
        return Step::refused;
    size += size & 1;
    return Step::next;
}

/** The COMT chunk: its comments are read whatever the chunk's size says. */
Step readComments (SndfileHeader& h, juce::uint32 size)
{
    if (size == 0)
        return Step::next;
    juce::uint32 count = 0, length = 0;
    if (! (h.letter() && h.read16 (count, true)))
        return Step::refused;
    juce::int64 consumed = 2;
    for (juce::uint32 k = 0; k < count; ++k)
    {
        if (! (h.letter() && h.read (4) && h.read (2) && h.read16 (length, true)) || length + 1 > 8192 || ! h.read ((int) length))
            return Step::refused;
        if ((consumed += 8 + length) > size)
            return Step::refused;
    }
    return consumed == size || h.skip (size - consumed) ? Step::next : Step::refused;
}

/** The MARK chunk: markers are read while the count and the size leave room, the last one whole. */
Step readMarkers (SndfileHeader& h, juce::uint32 size)
{
    juce::uint32 count = 0;
    if (! (h.letter() && h.read16 (count, true)))
        return Step::refused;
    juce::int64 consumed = 2;
    if (count <= 2500)
        for (juce::uint32 k = 0; k < count && consumed < size; ++k)
        {
            unsigned char name = 0;
            if (! (h.letter() && h.read (2) && h.read (4) && h.read (1, &name)))
                return Step::refused;
            const int text = (name & 1) != 0 ? name : name + 1;
            if (! h.read (text))
                return Step::refused;
            consumed += 7 + text;
        }
    return consumed <= size && h.skip (size - consumed) ? Step::next : Step::refused;
}

SoundFileKind aiffKind (const SoundFileSource& file, juce::int64 start)
{
    const ByteRange bytes { start, file.size() };
    SndfileHeader h (file, bytes);
    int channels = 0;
    bool haveComm = false;
    juce::uint32 size = 0;
    for (int chunks = 0;; ++chunks)
    {
        unsigned char id[4];
        if (chunks > mostChunks || ! (h.letter() && h.skip (size & 1) && h.read (4, id) && h.read32 (size, true)))
            return {};
        if (zero (id))
            break;

        const auto body = h.position();
        Step step = Step::next;
        if (is (id, "FORM"))
        {
            step = chunks == 0 && h.read (4) ? Step::next : Step::refused;
            size = 0;
        }
        else if (is (id, "COMM"))
        {
            size += size & 1;
            step = readComm (h, size, channels);
            haveComm = true;
        }
        else if (is (id, "PEAK"))
        {
            step = haveComm && size == 8 + 8 * (juce::uint32) channels && h.letter() && h.read (4) && h.read (4) ? Step::next : Step::refused;
            for (int k = 0; k < channels && step == Step::next; ++k)
                step = h.letter() && h.read (4) && h.read (4) ? Step::next : Step::refused;
        }
        else if (is (id, "SSND"))
        {
            // Its offset and block size, then a seek past the sound, or to the end of a file cut short.
            static_cast<void> (h.letter() && h.read (4) && h.read (4));
            h.seek (size < 8 || body + size > h.length() ? h.length() : body + size);
        }
        else if (is (id, "(c) "))
            step = readText (h, size, 8192);
        else if (is (id, "AUTH"))
            step = readText (h, size, 8191);
        else if (is (id, "NAME") || is (id, "ANNO"))
            step = readText (h, size, 8190);
        else if (is (id, "COMT"))
            step = readComments (h, size);
        else if (is (id, "APPL"))
        {
            if (size >= 8191 || (size > 0 && size < 4))
                // Stepped over with its pad byte, and the pad byte once more after it.
                step = (size & 1) == 0 ? skipBody (h, size) : Step::refused;
            else if (size > 0)
            {
                step = h.read (4) && h.read ((int) (size + (size & 1) - 4)) ? Step::next : Step::refused;
                size += size & 1;
            }
        }
        else if (is (id, "INST") && size == 20)
            step = h.read (6) && h.letter() && h.read (2) && h.letter() && h.read (2) && h.read (2) && h.read (2) && h.letter()
                           && h.read (2) && h.read (2) && h.read (2) ? Step::next : Step::refused;
        else if (is (id, "basc"))
            step = size >= 20 && h.letter() && h.read (4) && h.read (4) && h.read (2) && h.letter() && h.read (2) && h.read (2)
                           && h.read (2) && h.letter() && h.read (2) && h.skip (size - 20) && h.skip (2) ? Step::next : Step::refused;
        else if (is (id, "MARK"))
            step = readMarkers (h, size);
        else if (is (id, "NONE"))   // libsndfile's mending of a COMM chunk of the wrong size
            step = Step::refused;
        else if (is (id, "CHAN") && size >= 12)
        {
            // Past its first 12 bytes only where libsndfile knows the layout; for the two that carry more.
            juce::uint32 layout = 0;
            step = h.read32 (layout, true) && h.read (4) && h.read (4) ? Step::next : Step::refused;
            if (step == Step::next && size > 12)
                step = (layout == 0 || layout == 0x10000) && h.skip (size - 12) ? Step::next : Step::refused;
        }
        else if (is (id, "INST") || is (id, "CHAN") || is (id, "FVER") || is (id, "SFX!"))
            step = skipBody (h, size);
        else
            step = readUnknownChunk (h, id, size, false);

        if (step == Step::refused)
            return {};
        if (step == Step::end || size >= h.length() || h.position() >= h.length() - 8)
            break;
    }
    if (! haveComm)
        return {};
    return { SoundContainer::aiff, bytes };
}

//==============================================================================
// CAF (caf.c): the desc chunk, first after the file header, names the codec, and decode_desc_chunk decides.

SoundFileKind cafKind (const SoundFileSource& file, juce::int64 start)
{
    // The file header, then the desc chunk: its size, the sampling rate, and the fields of the codec.
    unsigned char head[52];
    if (file.readAt (start, head, (int) sizeof (head)) != (int) sizeof (head) || ! is (head + 8, "desc"))
        return {};
    const auto descSize = (juce::int64) ((juce::uint64) word32 (head + 12, true) << 32 | word32 (head + 16, true));
    const auto* type = head + 28;
    const auto flags = word32 (head + 32, true);
    const auto packetBytes = word32 (head + 36, true);
    const auto channels = word32 (head + 44, true);
    const auto bits = word32 (head + 48, true);
    if (descSize < 32 || channels > 1024)
        return {};

    bool kept = false;
    if (is (type, "alac"))
        kept = flags >= 1 && flags <= 4;
    else if (is (type, "lpcm"))   // floats of 32 or 64 bits, integers of 8 to 32, each in whole bytes
        kept = bits % 8 == 0 && packetBytes == bits / 8 * channels && ((flags & 1) != 0 ? bits == 32 || bits == 64 : bits >= 8 && bits <= 32);
    else if (is (type, "ulaw") || is (type, "alaw"))
        kept = bits == 8;
    if (! kept)
        return {};
    return { SoundContainer::caf, { start, file.size() } };
}

//==============================================================================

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

    // An MPEG stream, from its first frame: after a tag, wherever a decoder finds it.
    const auto mpeg = findMpegStart (file, start, file.size(), tagged);
    if (mpeg.layer != 3)
        return {};
    // libsndfile takes a file of this length whose third word is this for an HTK file before it looks for MPEG.
    unsigned char frame[12] = {};
    if (file.readAt (mpeg.at, frame, 12) == 12 && word32 (frame + 8, true) == 0x00020000
        && 2 * (juce::int64) word32 (frame, true) + 12 == file.size() - mpeg.at)
        return {};
    return { SoundContainer::mp3, { mpeg.at, file.size() } };
}
} // namespace

bool keptOggStream (const SoundFileSource& file, const ByteRange& bytes)
{
    // libsndfile classifies a stream by the start of its first page's body (ogg.c), the page libogg finds
    // first; a stream that begins with a whole, sound page of Vorbis or Opus is taken for that.
    const auto page = oggPageAt (file, bytes.begin, bytes.end);
    std::vector<unsigned char> whole;
    if (page.length == 0 || ! page.bos || ! readWholeOggPage (file, bytes.begin, page, whole) || whole[4] != 0)
        return false;
    const auto* body = whole.data() + page.headerLength;
    const auto bodyLength = page.length - page.headerLength;
    return (bodyLength >= 7 && std::memcmp (body, "\x01vorbis", 7) == 0) || (bodyLength >= 8 && std::memcmp (body, "OpusHead", 8) == 0);
}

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
        case SoundContainer::mp3:
            return major == SF_FORMAT_MPEG && sub == SF_FORMAT_MPEG_LAYER_III;
        case SoundContainer::flac:   // read by libFLAC, never by libsndfile
        case SoundContainer::none:
            break;
    }
    return false;
}
} // namespace obt

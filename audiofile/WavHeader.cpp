// WAV and RF64 headers (wav.c, rf64.c, wavlike.c). The codec is in the fmt chunk: the first one of a WAV file, the
// last one of an RF64 file.

#include "WavHeader.h"

#include "HeaderWalk.h"
#include "OggPages.h"

#include <limits>

namespace obt
{
namespace
{
using namespace headers;

/** The format tags of the old Vorbis ACM codecs, which store a whole Ogg Vorbis stream in a RIFF file's
    data chunk. */
bool vorbisTag (int tag) { return oneOf (tag, { 0x674f, 0x6750, 0x6751, 0x676f, 0x6770, 0x6771 }); }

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

/** exif_subchunk_parse, over `length` bytes of a LIST chunk: how many bytes it counts, -1 where its reading
    cannot be followed. It counts the size of each text entry twice, so it may stop before the list's end, or
    count past it while reading to it; libsndfile goes on from where it has read to, and so does the walk. */
juce::int64 readExif (SndfileHeader& h, juce::uint32 length, bool big)
{
    juce::uint32 done = 0;
    while (done < length)
    {
        unsigned char id[4];
        juce::uint32 size = 0;
        if (! h.read (4, id))
            return -1;
        done += 4;
        if (is (id, "ever"))   // a size, not looked at, and the version
        {
            if (! (h.skip (4) && h.read32 (size, big)))
                return -1;
            done += 8;
        }
        else if (is (id, "olym"))
        {
            if (! h.read32 (size, big))
                return -1;
            done += 4;
            if (size > length || done + size > length)
                continue;
            size += size & 1;
            if (! h.skip (size))
                return -1;
            done += size;
        }
        else if (is (id, "emnt") || is (id, "emdl") || is (id, "ecor") || is (id, "etim") || is (id, "erel") || is (id, "eucm"))
        {
            if (! h.read32 (size, big))
                return -1;
            done += 8;
            size += size & 1;
            if (size >= 4096)
                return done;
            unsigned char text[4096];
            if (! h.read ((int) size, text))
                return -1;
            done += size;
            // A model name that fills its size without a terminating zero is taken to have two bytes after it.
            if (is (id, "emdl") && std::find (text, text + size, 0) == text + size)
            {
                if (! h.skip (2))
                    return -1;
                done += 2;
            }
            if (size > length)
                return done;
        }
        // Any other marker, zeros among them, is passed over by its four bytes.
    }
    return done;
}

/** wavlike_subchunk_parse, for a LIST or INFO chunk. */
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
        if (is (id, "exif"))
        {
            const auto counted = done < length ? readExif (h, length - done, big) : 0;
            if (counted < 0)
                return Step::refused;
            done += (juce::uint32) counted;
            continue;
        }
        // libsndfile backs out to this marker and takes it for the sound's chunk, inside the list: before a
        // WAV file's fmt chunk it fails, and an RF64 file's sound it reads from there.
        if (is (id, "data"))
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
    // Counted past the chunk's end, libsndfile goes on from where it has read to.
    return done >= length || h.skip (length - done) ? Step::next : Step::refused;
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
} // namespace

SoundFileKind wavKind (const SoundFileSource& file, juce::int64 start, bool big, bool riff, bool rf64)
{
    SoundFileKind kind { SoundContainer::wav, { start, file.size() }, big };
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

    // libsndfile takes a PCM sample's size from the bits it claims, in whole bytes, not from the block size:
    // 20 bits in 4-byte containers would load as noise at 4/3 of its length. Samples fill their containers
    // from the top, so the container read whole gives each sample's value. A block size narrower than the
    // samples is a wrong one, and libsndfile, which ignores it, reads the samples right.
    if (format.pcm && format.channels > 0 && format.blockAlign % format.channels == 0)
    {
        const int container = format.blockAlign / format.channels;
        if (container <= 4 && format.bits >= 1 && format.bits <= 32 && container > (format.bits + 7) / 8)
        {
            kind.bytes.patchAt = start + format.bitsAt;
            const auto width = (unsigned char) (8 * container);
            kind.bytes.patch = big ? std::array<unsigned char, 2> { 0, width } : std::array<unsigned char, 2> { width, 0 };
        }
    }
    return kind;
}
} // namespace obt

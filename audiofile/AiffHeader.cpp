// AIFF and AIFC headers (aiff.c). libsndfile reads every COMM chunk it meets, in AIFF as in AIFC, and the last one
// names the codec; so the whole header is walked as libsndfile walks it, and every COMM chunk must name a
// kept one.

#include "AiffHeader.h"

#include "HeaderWalk.h"

#include <iterator>

namespace obt
{
namespace
{
using namespace headers;

/** aiff_caf_of_channel_layout_tag: whether a CHAN chunk's layout tag is in libsndfile's own table (chanmap.c),
    which holds the two that point elsewhere (to the channel descriptions or the bitmap) and, for one to eight
    channels, the layouts it knows; the low 16 bits of a tag count its channels. */
bool knownLayout (juce::uint32 tag)
{
    static constexpr juce::uint32 known[] = {
        0, 1 << 16,
        100 << 16 | 1,
        101 << 16 | 2, 102 << 16 | 2,
        113 << 16 | 3, 114 << 16 | 3, 131 << 16 | 3, 133 << 16 | 3,
        107 << 16 | 4, 108 << 16 | 4, 115 << 16 | 4, 116 << 16 | 4, 132 << 16 | 4, 134 << 16 | 4, 136 << 16 | 4,
        109 << 16 | 5, 117 << 16 | 5, 118 << 16 | 5, 119 << 16 | 5, 120 << 16 | 5, 135 << 16 | 5, 137 << 16 | 5, 138 << 16 | 5,
        110 << 16 | 6, 121 << 16 | 6, 122 << 16 | 6, 123 << 16 | 6, 124 << 16 | 6, 139 << 16 | 6, 141 << 16 | 6,
        125 << 16 | 7, 140 << 16 | 7, 142 << 16 | 7, 143 << 16 | 7,
        111 << 16 | 8, 112 << 16 | 8, 126 << 16 | 8, 127 << 16 | 8, 128 << 16 | 8, 129 << 16 | 8, 130 << 16 | 8, 144 << 16 | 8,
    };
    return std::find (std::begin (known), std::end (known), tag) != std::end (known);
}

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
} // namespace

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
            // aiff_read_chanmap reads the layout tag, the bitmap and the count of channel descriptions. For a
            // layout of its table it steps to the chunk's end, past the descriptions (one in a DAW's 32-byte
            // chunk); after any other it reads its next chunk header right there, and so does the walk.
            juce::uint32 layout = 0;
            step = h.read32 (layout, true) && h.read (4) && h.read (4) ? Step::next : Step::refused;
            if (step == Step::next && size > 12 && knownLayout (layout))
                step = skipBody (h, size - 12);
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
} // namespace obt

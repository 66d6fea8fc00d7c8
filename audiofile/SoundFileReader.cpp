// libsndfile reads the file through its virtual IO, so that it sees only the bytes recognised as a kind the
// plug-in loads and recognises them by their content alone: given a path, it would take a file it cannot
// recognise for headerless audio when its name ends in .au, .snd, .vox or .gsm, and load a text file as noise.

#include "SoundFileReader.h"

#include "DecodedStream.h"
#include "FlacStream.h"
#include "Mp3Stream.h"
#include "OggPages.h"
#include "SoundFileKinds.h"
#include "SoundFileSource.h"

#include <sndfile.h>

#include <climits>
#include <vector>

namespace obt
{
namespace
{
constexpr int mostChannels = 64;

// Links enough for any stream of a few songs, or of speech cut at each pause, within 30 seconds; a file of
// more is no stream anybody recorded, and each link opens a decoder anew.
constexpr int mostLinks = 1024;

SourceView& viewOf (void* user) { return *static_cast<SourceView*> (user); }

sf_count_t sfLength (void* user) { return viewOf (user).length(); }

sf_count_t sfSeek (sf_count_t offset, int whence, void* user)
{
    auto& view = viewOf (user);
    const juce::int64 base = whence == SEEK_CUR ? view.position : whence == SEEK_END ? view.length() : 0;
    // A damaged header can ask for any offset; one outside what a file can have is refused.
    if ((offset > 0 && base > LLONG_MAX - offset) || ! view.seek (base + offset))
        return -1;
    return view.position;
}

sf_count_t sfRead (void* dest, sf_count_t bytes, void* user) { return viewOf (user).read (dest, bytes); }
sf_count_t sfWrite (const void*, sf_count_t, void*) { return 0; }
sf_count_t sfTell (void* user) { return viewOf (user).position; }

/** libsndfile on `view`'s bytes, closed again unless it finds a codec of the kind's container the plug-in
    loads and reads it in the header's byte order: the codec, as libsndfile found it, before a single sample
    is decoded. */
SNDFILE* openSndfile (SourceView& view, const SoundFileKind& kind, SF_INFO& info)
{
    SF_VIRTUAL_IO io { sfLength, sfSeek, sfRead, sfWrite, sfTell };
    auto* sound = sf_open_virtual (&io, SFM_READ, &info, &view);
    if (sound != nullptr && ! (keptCodec (kind.container, info.format) && readInItsByteOrder (kind, info.format)))
    {
        sf_close (sound);
        return nullptr;
    }
    return sound;
}
} // namespace

SoundFileReader::SoundFileReader (const juce::File& file) : source (std::make_unique<SoundFileSource> (file))
{
    if (! source->opened())
        return;
    const auto kind = probeSoundFile (*source);
    if (kind.container == SoundContainer::none)
        return;
    view = std::make_unique<SourceView> (*source, kind.bytes);

    if (kind.container == SoundContainer::flac || kind.container == SoundContainer::mp3)
    {
        if (kind.container == SoundContainer::flac)
            decoded = std::make_unique<FlacStream> (*view);
        else
            decoded = std::make_unique<Mp3Stream> (*view);
        if (! decoded->opened())
        {
            decoded.reset();
            return;
        }
        rate = decoded->sampleRate();
        fileChannels = decoded->channels();
        claimedFrames = decoded->claimedFrames();
        return;
    }

    SF_INFO info {};
    sound = openSndfile (*view, kind, info);
    if (sound == nullptr)
        return;
    rate = info.samplerate;
    fileChannels = info.channels;
    claimedFrames = info.frames;
    if (kind.container == SoundContainer::ogg)
        oggEnd = kind.bytes.end;
}

SoundFileReader::~SoundFileReader()
{
    if (sound != nullptr)
        sf_close (sound);
}

bool SoundFileReader::readable() const { return opened() && fileChannels >= 1 && fileChannels <= mostChannels; }

int SoundFileReader::readFrames (float* const* to, int count, int frames)
{
    auto got = decoded != nullptr ? decoded->read (to, count, frames) : readSndfile (to, count, frames);
    // libsndfile ends an Ogg stream at the end of its first link; the sound goes on in the next one.
    while (got == 0 && nextLink())
        got = readSndfile (to, count, frames);
    framesRead += juce::jmax (0, got);
    return got;
}

int SoundFileReader::readSndfile (float* const* to, int count, int frames)
{
    interleaved.resize ((size_t) frames * (size_t) fileChannels);
    const auto got = (int) sf_readf_float (sound, interleaved.data(), frames);
    for (int c = 0; c < count; ++c)
        takeChannel (interleaved.data(), fileChannels, c, to[c], juce::jmax (0, got));
    return got;
}

bool SoundFileReader::nextLink()
{
    if (oggEnd < 0 || partLeftOut)
        return false;
    // The link that follows the one read, looked for only in what its decoder has read of the file.
    const auto next = nextOggLink (*source, view->range.begin, oggEnd, view->range.begin + view->position);
    if (next < 0)
        return false;

    auto linkView = std::make_unique<SourceView> (*source, ByteRange { next, oggEnd });
    SF_INFO info {};
    auto* link = ++links <= mostLinks && keptOggStream (*source, linkView->range)
                     ? openSndfile (*linkView, { SoundContainer::ogg, linkView->range }, info)
                     : nullptr;
    if (link == nullptr || info.samplerate != (int) rate || info.channels != fileChannels)
    {
        if (link != nullptr)
            sf_close (link);
        partLeftOut = true;
        return false;
    }
    sf_close (sound);
    sound = link;
    view = std::move (linkView);
    return true;
}

juce::AudioBuffer<float> SoundFileReader::read (juce::int64 most)
{
    if (! readable() || most < 1)
        return {};

    // Nothing beyond these frames and the one that tells a longer file is decoded.
    if (decoded != nullptr)
        decoded->endAt (framesRead + most + 1);

    // Frames are read a block at a time, straight into the buffer while it has room.
    constexpr int blockFrames = 4096;

    // The header's length sizes the buffer only as far as `most`; a file that holds more than it claims
    // makes it grow, one that holds less leaves it cut to what it held. Frames past the room land in a block
    // of their own first, so that the buffer grows only for frames the file holds.
    const int kept = juce::jmin (fileChannels, 2);
    const auto limit = (int) juce::jmin<juce::int64> (most, INT_MAX);
    int capacity = (int) juce::jmin<juce::int64> (limit, juce::jmax<juce::int64> (blockFrames, claimedFrames));
    juce::AudioBuffer<float> out (kept, capacity), overflow (kept, blockFrames);
    int held = 0;
    while (held < limit)
    {
        const int room = capacity - held;
        auto& into = room > 0 ? out : overflow;
        float* to[2] = {};
        for (int ch = 0; ch < kept; ++ch)
            to[ch] = into.getWritePointer (ch, room > 0 ? held : 0);
        const int got = readFrames (to, kept, juce::jmin (blockFrames, limit - held, room > 0 ? room : blockFrames));
        if (got <= 0)
            break;
        if (room <= 0)
        {
            capacity = (int) juce::jmin<juce::int64> (limit, juce::jmax<juce::int64> ((juce::int64) capacity * 2, held + got));
            out.setSize (kept, capacity, true);
            for (int ch = 0; ch < kept; ++ch)
                out.copyFrom (ch, held, overflow, ch, 0, got);
        }
        held += got;
    }
    out.setSize (kept, held, true);
    return out;
}

bool SoundFileReader::holdsMore()
{
    if (! readable())
        return false;
    float frame[2] = {};
    float* to[2] = { frame, frame + 1 };
    return readFrames (to, juce::jmin (fileChannels, 2), 1) == 1;
}
} // namespace obt

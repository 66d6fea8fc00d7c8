// libsndfile reads the file through its virtual IO, so that it sees only the bytes recognised as a kind the
// plug-in loads and recognises them by their content alone: given a path, it would take a file it cannot
// recognise for headerless audio when its name ends in .au, .snd, .vox or .gsm, and load a text file as noise.

#include "SoundFileReader.h"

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

/** libsndfile on `view`'s bytes, closed again unless it finds a codec of `container` the plug-in loads:
    the codec, as libsndfile found it, before a single sample is decoded. */
SNDFILE* openSndfile (SourceView& view, SoundContainer container, SF_INFO& info)
{
    SF_VIRTUAL_IO io { sfLength, sfSeek, sfRead, sfWrite, sfTell };
    auto* sound = sf_open_virtual (&io, SFM_READ, &info, &view);
    if (sound != nullptr && ! keptCodec (container, info.format))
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
    sound = openSndfile (*view, kind.container, info);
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

int SoundFileReader::readFrames (float* interleaved, int frames)
{
    auto got = decoded != nullptr ? decoded->read (interleaved, frames) : (int) sf_readf_float (sound, interleaved, frames);
    // libsndfile ends an Ogg stream at the end of its first link; the sound goes on in the next one.
    while (got == 0 && nextLink())
        got = (int) sf_readf_float (sound, interleaved, frames);
    framesRead += juce::jmax (0, got);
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
    auto* link = ++links <= mostLinks && keptOggStream (*source, linkView->range) ? openSndfile (*linkView, SoundContainer::ogg, info)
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

    // Whole frames of every channel pass through a block of fixed size.
    constexpr int blockFrames = 4096;
    std::vector<float> block ((size_t) blockFrames * (size_t) fileChannels);

    // The header's length sizes the buffer only as far as `most`; a file that holds more than it claims
    // makes it grow, one that holds less leaves it cut to what it held.
    const int kept = juce::jmin (fileChannels, 2);
    const auto limit = (int) juce::jmin<juce::int64> (most, INT_MAX);
    int capacity = (int) juce::jmin<juce::int64> (limit, juce::jmax<juce::int64> (blockFrames, claimedFrames));
    juce::AudioBuffer<float> out (kept, capacity);
    int held = 0;
    while (held < limit)
    {
        const int wanted = juce::jmin (blockFrames, limit - held);
        const int got = readFrames (block.data(), wanted);
        if (got <= 0)
            break;
        if (held + got > capacity)
        {
            capacity = (int) juce::jmin<juce::int64> (limit, juce::jmax<juce::int64> ((juce::int64) capacity * 2, held + got));
            out.setSize (kept, capacity, true);
        }
        for (int ch = 0; ch < kept; ++ch)
        {
            float* to = out.getWritePointer (ch, held);
            for (int i = 0; i < got; ++i)
                to[i] = block[(size_t) (i * fileChannels + ch)];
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
    std::vector<float> frame ((size_t) fileChannels);
    return readFrames (frame.data(), 1) == 1;
}
} // namespace obt

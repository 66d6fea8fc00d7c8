// libsndfile reads the file through a JUCE stream of our own (its virtual IO), so that it recognises the
// file by its content alone: given a path, it would take a file it cannot recognise for headerless audio
// when its name ends in .au, .snd, .vox or .gsm, and load a text file as noise.

#include "SoundFileReader.h"

#include <sndfile.h>

#include <climits>
#include <vector>

namespace obt
{
namespace
{
constexpr int mostChannels = 64;
}

struct SoundFileReader::Source
{
    explicit Source (const juce::File& file) : stream (file) {}

    static juce::InputStream& of (void* user) { return static_cast<Source*> (user)->stream; }

    static sf_count_t length (void* user) { return of (user).getTotalLength(); }

    static sf_count_t seek (sf_count_t offset, int whence, void* user)
    {
        auto& in = of (user);
        const juce::int64 base = whence == SEEK_CUR ? in.getPosition() : whence == SEEK_END ? in.getTotalLength() : 0;
        // A damaged header can ask for any offset; one outside what a file can have is refused.
        if ((offset > 0 && base > LLONG_MAX - offset) || base + offset < 0)
            return -1;
        in.setPosition (base + offset);
        return in.getPosition();
    }

    static sf_count_t read (void* dest, sf_count_t bytes, void* user)
    {
        const auto got = of (user).read (dest, (int) juce::jlimit<sf_count_t> (0, INT_MAX, bytes));
        return juce::jmax (0, got);
    }

    static sf_count_t write (const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell (void* user) { return of (user).getPosition(); }

    juce::FileInputStream stream;
};

SoundFileReader::SoundFileReader (const juce::File& file) : source (std::make_unique<Source> (file))
{
    if (source->stream.failedToOpen())
        return;

    SF_VIRTUAL_IO io { Source::length, Source::seek, Source::read, Source::write, Source::tell };
    SF_INFO info {};
    sound = sf_open_virtual (&io, SFM_READ, &info, source.get());
    if (sound == nullptr)
        return;
    rate = info.samplerate;
    fileChannels = info.channels;
    claimedFrames = info.frames;
}

SoundFileReader::~SoundFileReader()
{
    if (sound != nullptr)
        sf_close (sound);
}

bool SoundFileReader::readable() const { return sound != nullptr && fileChannels >= 1 && fileChannels <= mostChannels; }

juce::AudioBuffer<float> SoundFileReader::read (juce::int64 most)
{
    if (! readable() || most < 1)
        return {};

    // libsndfile gives whole frames of every channel; they pass through a block of fixed size.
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
        const auto got = (int) sf_readf_float (sound, block.data(), wanted);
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
    return sf_readf_float (sound, frame.data(), 1) == 1;
}
} // namespace obt

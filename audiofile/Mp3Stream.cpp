// mpg123 reads a seekable stream a header or a frame at a time, and a byte at a time while it searches for a
// header, each through the reader's callback; here those reads are served from blocks of the file, each read
// once. mpg123 stops where a frame cannot be read or no longer matches the first one's kind, and after an
// error (as libsndfile does, the sound ends there); a frame it reads is always given in full, as silence where
// it does not decode, so its work is bounded by the sound wanted and by the bytes it searches.
//
// Left to itself, mpg123 reads ahead twice: past its first frame, for a header of the same kind (which the
// kinds check has found already, where mpg123 would), and past every header of a free-format frame, up to the
// longest frame's length, for the next one of its kind, to guess the frame's length; in a stream whose frames
// give their bitrate, such a header is damage or a lure, and each would cost a search of 3.5 KiB, five times a
// frame. So it is told not to read ahead, and given the length of a free-format stream's frames as it would
// have guessed them at the first frame (MpegFrames.h): a free-format stream decodes as it would, and a
// free-format header in another stream is passed over at once, as mpg123 passes over any header it cannot use.

#include "Mp3Stream.h"

#include "MpegFrames.h"

#include <mpg123.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

namespace obt
{
namespace
{
/** The file is read in blocks of this size. */
constexpr juce::int64 blockBytes = 1 << 16;

/** Not looking ahead, mpg123 steps back only a few bytes: over a header while it searches, over the 32 bytes of
    an APE tag's header it does not take. This much before where it reads on is kept, and more than enough. */
constexpr juce::int64 lookBack = 4 << 10;

/** The stream's bytes as mpg123 asks for them: read from the file in blocks, each byte once while mpg123 reads
    on, with the bytes just before the next block kept for its look back. */
class ByteBlocks
{
public:
    explicit ByteBlocks (SourceView& v) : view (v) {}

    juce::int64 length() const { return view.length(); }

    /** Up to `count` bytes at `position`, which moves on; how many there were. */
    size_t read (unsigned char* dest, size_t count)
    {
        size_t done = 0;
        while (done < count)
        {
            if ((position < base || position >= base + held) && ! fill())
                break;
            const auto n = (size_t) std::min<juce::int64> ((juce::int64) (count - done), base + held - position);
            std::memcpy (dest + done, bytes.data() + (position - base), n);
            done += n;
            position += (juce::int64) n;
        }
        return done;
    }

    juce::int64 position = 0;

private:
    /** Makes the block at `position` held: the one after those held, keeping their last bytes, or a fresh one
        where mpg123 jumped (to check the file's end for a tag, or over a tag). False at the stream's end. */
    bool fill()
    {
        if (position < 0 || position >= view.length())
            return false;
        const bool onward = position >= base + held && position - lookBack <= base + held;
        const auto from = onward ? std::max (base, position - lookBack) : position;
        const auto kept = onward ? base + held - from : 0;
        if (kept > 0)
            std::memmove (bytes.data(), bytes.data() + (from - base), (size_t) kept);
        const auto want = std::min (blockBytes, view.length() - (from + kept));
        bytes.resize ((size_t) (kept + want));
        view.seek (from + kept);
        const auto got = want > 0 ? view.read (bytes.data() + kept, want) : 0;
        base = from;
        held = kept + got;
        bytes.resize ((size_t) held);
        return position < base + held;
    }

    SourceView& view;
    std::vector<unsigned char> bytes;
    juce::int64 base = 0, held = 0;
};

/** libmpg123 before 1.27 filled its tables in mpg123_init, to be called once before any handle, and a build
    that computes its tables at run time fills them in the first mpg123_new, unguarded. The plug-in may be
    loaded many times in one host process and load files on several message threads, so both happen once,
    under C++'s guarded initialisation of a static. */
bool mpg123Ready()
{
    static const bool ready = []
    {
        if (mpg123_init() != MPG123_OK)
            return false;
        mpg123_delete (mpg123_new (nullptr, nullptr));
        return true;
    }();
    return ready;
}
} // namespace

struct Mp3Stream::Decoder
{
    explicit Decoder (SourceView& v) : bytes (v), view (v) {}

    ~Decoder()
    {
        if (handle != nullptr)
        {
            mpg123_close (handle);
            mpg123_delete (handle);
        }
    }

    static Decoder& of (void* user) { return *static_cast<Decoder*> (user); }

    static ssize_t readBytes (void* user, void* dest, size_t count)
    {
        auto& d = of (user);
        const auto got = d.bytes.read (static_cast<unsigned char*> (dest), count);
        d.handed += (juce::int64) got;
        return (ssize_t) got;
    }

    static off_t seek (void* user, off_t offset, int whence)
    {
        auto& b = of (user).bytes;
        const juce::int64 from = whence == SEEK_CUR ? b.position : whence == SEEK_END ? b.length() : 0;
        if ((offset > 0 && from > std::numeric_limits<juce::int64>::max() - offset) || from + offset < 0)
            return -1;
        b.position = from + offset;
        return (off_t) b.position;
    }

    bool open()
    {
        int error = MPG123_OK;
        handle = mpg123Ready() ? mpg123_new (nullptr, &error) : nullptr;
        if (handle == nullptr)
            return false;

        // libsndfile's settings (mpeg_decode.c), and quiet: mpg123 would tell stderr of every damaged frame.
        // Its ID3v2 parser is left out: no tag is read, and one inside the stream is stepped over unread.
        mpg123_param (handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
        mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_NO_FRANKENSTEIN | MPG123_QUIET | MPG123_SKIP_ID3V2, 0.0);
        mpg123_param (handle, MPG123_ADD_FLAGS, MPG123_NO_READAHEAD, 0.0);
        mpg123_param (handle, MPG123_FREEFORMAT_SIZE, freeFormatSize (view.file, view.range.begin), 0.0);
        // 32-bit float at any rate, in the stream's own channels.
        if (mpg123_format_none (handle) != MPG123_OK
            || mpg123_format2 (handle, 0, MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32) != MPG123_OK
            || mpg123_replace_reader_handle (handle, readBytes, seek, nullptr) != MPG123_OK
            || mpg123_open_handle (handle, this) != MPG123_OK)
            return false;

        long frameRate = 0;
        int encoding = 0;
        mpg123_frameinfo info {};
        if (mpg123_getformat (handle, &frameRate, &channels, &encoding) != MPG123_OK || encoding != MPG123_ENC_FLOAT_32
            || channels < 1 || channels > 2 || mpg123_info (handle, &info) != MPG123_OK || info.layer != 3)
            return false;
        rate = (double) frameRate;
        claimed = std::max<juce::int64> (0, (juce::int64) mpg123_length (handle));
        return true;
    }

    /** mpg123 decodes a frame at a time into a buffer of its own; the frames are taken apart from there into
        the channels read, with no copy between. */
    int read (float* const* to, int count, int frames)
    {
        int done = 0;
        while (done < frames)
        {
            if (waiting == 0)
            {
                unsigned char* audio = nullptr;
                size_t size = 0;
                // The end, an error, or a change of format (which the first frame's kind rules out): the sound
                // ends, as libsndfile's read ends it.
                if (ended || mpg123_decode_frame (handle, nullptr, &audio, &size) != MPG123_OK)
                {
                    ended = true;
                    break;
                }
                decoded = reinterpret_cast<const float*> (audio);
                waiting = (int) (size / (sizeof (float) * (size_t) channels));
                continue;
            }
            const int n = std::min (waiting, frames - done);
            for (int c = 0; c < count; ++c)
                takeChannel (decoded, channels, c, to[c] + done, n);
            decoded += (size_t) n * (size_t) channels;
            waiting -= n;
            done += n;
        }
        return done;
    }

    ByteBlocks bytes;
    const SourceView& view;
    mpg123_handle* handle = nullptr;
    bool isOpen = false;
    bool ended = false;
    const float* decoded = nullptr;   // in mpg123's buffer: the frames of its last frame not yet read
    int waiting = 0;
    double rate = 0.0;
    int channels = 0;
    juce::int64 claimed = 0;
    juce::int64 handed = 0;
};

Mp3Stream::Mp3Stream (SourceView& bytes) : decoder (std::make_unique<Decoder> (bytes))
{
    decoder->isOpen = decoder->open();
}

Mp3Stream::~Mp3Stream() = default;

bool Mp3Stream::opened() const { return decoder->isOpen; }
double Mp3Stream::sampleRate() const { return decoder->rate; }
int Mp3Stream::channels() const { return decoder->channels; }
juce::int64 Mp3Stream::claimedFrames() const { return decoder->claimed; }
int Mp3Stream::read (float* const* to, int count, int frames) { return opened() ? decoder->read (to, count, frames) : 0; }
juce::int64 Mp3Stream::bytesDecoded() const { return decoder->handed; }
} // namespace obt

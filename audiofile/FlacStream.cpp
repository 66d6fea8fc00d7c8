// libFLAC left to itself places each frame at its header's number, and after a damaged frame searches on from
// inside it, often losing the next one as well. Here the stream is searched for frame headers once, in order,
// with libFLAC's own reading of a header (FlacFrameHeader.h); a header whose frame is not wanted where it
// places it, or whose first subframe libFLAC would refuse, is passed over there. Each other frame is handed to
// libFLAC on its own, from its header to no further than the third header after it or than the most bytes a
// frame of its kind takes, and, unless it follows a frame that decoded, only where its checksum can hold in
// those bytes. libFLAC is stopped the moment it wants more or finds damage, so it never searches by itself,
// and no byte is handed to it more than three times whatever the file holds.

#include "FlacStream.h"

#include "FlacFrameHeader.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

namespace obt
{
namespace
{
/** A frame is handed to libFLAC up to the header this many headers after it at most. A false header inside a
    valid frame (a sync code and a checksum that hold by chance, about once in 16 MiB of samples) costs that
    frame nothing unless this many fall inside it. */
constexpr size_t headersAhead = 3;

/** The file is read in blocks of this size, each once; libFLAC's own buffer holds as much. */
constexpr juce::int64 blockBytes = 1 << 16;

/** libFLAC is given a frame in pieces: the first as long as the last frame that decoded, each further one
    twice the one before, so that it is given little more than the frame however short frames are. */
constexpr juce::int64 shortestPiece = 256;

/** The stream's bytes, read from the file once and in order, kept from the oldest still needed on. */
class ByteWindow
{
public:
    explicit ByteWindow (SourceView& v) : view (v) {}

    /** Where the stream ends: where its range ends, or sooner where the file turned out to be shorter. */
    juce::int64 end() const { return ended ? reach() : view.length(); }

    /** Reads on until the bytes before `upTo` are here or the stream ends; how far the bytes here reach. */
    juce::int64 fill (juce::int64 upTo) { return upTo <= reach() || ended ? reach() : readOn (upTo); }

    const unsigned char* at (juce::int64 offset) const { return bytes.data() + (offset - base); }

    /** The most bytes held at once so far. */
    juce::int64 mostHeld() const { return most; }

    /** Lets the bytes before `offset` go, once they are a good part of what is held. */
    void release (juce::int64 offset)
    {
        const auto n = std::min (offset, reach()) - base;
        if (n >= blockBytes && n * 2 >= (juce::int64) bytes.size())
        {
            bytes.erase (bytes.begin(), bytes.begin() + (std::ptrdiff_t) n);
            base += n;
        }
    }

private:
    juce::int64 reach() const { return base + (juce::int64) bytes.size(); }

    juce::int64 readOn (juce::int64 upTo)
    {
        while (reach() < upTo && ! ended)
        {
            const auto from = reach();
            const auto want = std::min (std::max (blockBytes, upTo - from), view.length() - from);
            const auto held = bytes.size();
            bytes.resize (held + (size_t) std::max<juce::int64> (0, want));
            view.seek (from);
            const auto got = want > 0 ? view.read (bytes.data() + held, want) : 0;
            bytes.resize (held + (size_t) got);
            ended = got < want || want <= 0;
            most = std::max (most, (juce::int64) bytes.size());
        }
        return reach();
    }

    SourceView& view;
    std::vector<unsigned char> bytes;
    juce::int64 base = 0;
    juce::int64 most = 0;
    bool ended = false;
};
} // namespace

struct FlacStream::Decoder
{
    explicit Decoder (SourceView& v) : window (v) {}

    ~Decoder()
    {
        if (flac != nullptr)
            FLAC__stream_decoder_delete (flac);
    }

    struct Frame
    {
        juce::int64 start = 0;   // in the sound
        int length = 0;
        std::vector<float> samples;   // every channel, interleaved
    };

    struct Header
    {
        juce::int64 at = 0;   // in the stream's bytes
        flac::FrameHeader header;
    };

    /** Headers found and not yet decided on, in order: a queue in one vector, which lets go of those
        decided on once they are most of it. */
    struct HeaderQueue
    {
        bool empty() const { return head == items.size(); }
        size_t size() const { return items.size() - head; }
        const Header& front() const { return items[head]; }
        const Header& operator[] (size_t i) const { return items[head + i]; }
        void push_back (const Header& h) { items.push_back (h); }

        void pop_front()
        {
            if (++head >= 64 && head * 2 >= items.size())
            {
                items.erase (items.begin(), items.begin() + (std::ptrdiff_t) head);
                head = 0;
            }
        }

        std::vector<Header> items;
        size_t head = 0;
    };

    static Decoder& of (void* user) { return *static_cast<Decoder*> (user); }

    // libFLAC reads [feedAt, feedEnd) of the window; where it wants more, or reads on after damage, it is
    // stopped (aborted) there, so that it never searches for a frame by itself.
    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* user)
    {
        auto& d = of (user);
        const auto want = d.damaged ? 0 : std::min ({ (juce::int64) *bytes, d.feedEnd - d.feedAt, d.piece });
        const auto n = want > 0 ? std::min (want, d.window.fill (d.feedAt + want) - d.feedAt) : 0;
        if (n <= 0)
        {
            d.ranOut = d.ranOut || ! d.damaged;
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        std::memcpy (buffer, d.window.at (d.feedAt), (size_t) n);
        d.feedAt += n;
        d.piece = std::min (d.piece * 2, blockBytes);
        d.work.bytesDecoded += n;
        // While the stream header is read, libFLAC keeps what it has not taken yet in a buffer of its own,
        // which holds no more than a block.
        if (d.readingHeader)
            d.window.release (d.feedAt - blockBytes);
        *bytes = (size_t) n;
        return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user)
    {
        *offset = (FLAC__uint64) of (user).feedAt;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* user)
    {
        *bytes = (FLAC__uint64) of (user).window.end();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    // The end is told by the reading, which stops libFLAC there.
    static FLAC__bool atEnd (const FLAC__StreamDecoder*, void*) { return false; }

    static FLAC__StreamDecoderWriteStatus write (const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                                 const FLAC__int32* const channelData[], void* user)
    {
        return of (user).take (*frame, channelData) ? FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE
                                                    : FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
    }

    static void metadata (const FLAC__StreamDecoder*, const FLAC__StreamMetadata* block, void* user)
    {
        if (block->type != FLAC__METADATA_TYPE_STREAMINFO)
            return;
        auto& d = of (user);
        const auto& info = block->data.stream_info;
        d.haveInfo = true;
        d.rate = info.sample_rate;
        d.channels = (int) info.channels;
        d.total = (juce::int64) info.total_samples;
        d.layout = { info.min_blocksize, info.max_blocksize, info.bits_per_sample };
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) { of (user).damaged = true; }

    /** Where the sound wanted ends: at `end`, or at the stream header's length. */
    juce::int64 wantedEnd() const { return total > 0 ? std::min (end, total) : end; }

    /** How far into the stream a frame of the wanted sound can start: every encoder stores a frame's samples
        plainly where its prediction would take more, and frames hold 16 samples or more but for the last,
        so the frames of the wanted sound take no more bytes than its samples do plainly, at the stream
        header's channels and sample size, and a header, subframe headers and a checksum per 16 samples. */
    juce::int64 searchLimit() const
    {
        const juce::int64 samples = std::min<juce::int64> (wantedEnd(), std::numeric_limits<juce::int32>::max());
        const juce::int64 frames = samples / std::max (16u, layout.minBlockSize) + 2;
        const juce::int64 frameBytes = flac::longestFrameHeader + 2 + 1 + channels * (1 + 4);
        const juce::int64 sampleBits = channels * (juce::int64) layout.bitsPerSample + 1;
        return firstFrame + frames * frameBytes + (samples * sampleBits + 7) / 8;
    }

    /** Whether the frame at `header` can end before `bound` with its checksum (CRC-16) holding, as libFLAC asks
        of every frame: a false header fails here at the cost of the checksum alone. */
    bool checksumHolds (const Header& header, juce::int64 bound)
    {
        const auto n = std::min (bound, window.fill (bound)) - header.at;
        return flac::checksumEnd (window.at (header.at), header.header.length + 3, n) > 0;
    }

    /** Whether a frame with this header lands where sound is still wanted: not inside the sound given so far
        (nor before the sound's start), not at or beyond the end of what is wanted. */
    bool wanted (const flac::FrameHeader& header) const
    {
        return header.firstSample >= origin && header.firstSample - origin >= (juce::uint64) stands
               && header.firstSample - origin < (juce::uint64) wantedEnd();
    }

    /** Keeps the frame libFLAC decoded from the header `expected`; false where decoding is to end. */
    bool take (const FLAC__Frame& frame, const FLAC__int32* const channelData[])
    {
        const auto& header = frame.header;
        if (damaged || haveFrame || header.number.sample_number != expected.decodedAt
            || header.blocksize != expected.blockSize || header.channels == 0)
        {
            damaged = true;
            return false;
        }

        // Where the first frame's header did not survive, the first that decodes stands one block after
        // the sound's start: the one before it is the damaged first frame.
        if (! placed)
        {
            origin = expected.firstSample - std::min<juce::uint64> (expected.firstSample, layout.maxBlockSize);
            placed = true;
        }
        current.start = (juce::int64) (expected.firstSample - origin);
        current.length = (int) juce::jlimit<juce::int64> (0, header.blocksize, wantedEnd() - current.start);
        current.samples.resize ((size_t) current.length * (size_t) channels);
        const float scale = 1.0f / (float) (1LL << (juce::jlimit (1u, 32u, header.bits_per_sample) - 1));
        for (int c = 0; c < channels; ++c)
        {
            const auto* from = channelData[std::min<unsigned> ((unsigned) c, header.channels - 1)];
            for (int i = 0; i < current.length; ++i)
                current.samples[(size_t) (i * channels + c)] = (float) from[i] * scale;
        }
        haveFrame = true;
        return true;
    }

    /** Searches on for frame headers, at offsets before `until`, until `count` are found and waiting. */
    void search (juce::int64 until, size_t count)
    {
        while (found.size() < count && searched < until)
        {
            window.release (found.empty() ? searched : found.front().at);
            // A block at a time, with the bytes of a whole header past its end.
            const auto blockEnd = std::min (until, searched + blockBytes);
            const auto reach = window.fill (blockEnd + flac::longestFrameHeader);
            const auto last = std::min (blockEnd, reach);
            if (searched >= last)
                break;
            while (found.size() < count && searched < last)
            {
                const auto* from = window.at (searched);
                const auto* sync = static_cast<const unsigned char*> (std::memchr (from, 0xff, (size_t) (last - searched)));
                if (sync == nullptr)
                {
                    searched = last;
                    break;
                }
                const auto at = searched + (sync - from);
                searched = at + 1;
                Header h { at, {} };
                const auto verdict = flac::readFrameHeader (sync, reach - at, layout, h.header);
                // Only at the stream's end is a header cut: the bytes here reach a whole header past it elsewhere.
                if (verdict == flac::HeaderRead::cut || (verdict == flac::HeaderRead::valid && h.header.length >= reach - at))
                    cutAt = at;
                // A frame that cannot be wanted, or whose first subframe libFLAC refuses (the first thing it
                // decides on after the header, which most false headers fail), is passed over here.
                else if (verdict == flac::HeaderRead::valid && ! (placed && ! wanted (h.header))
                         && flac::subframeHeaderTaken (sync[h.header.length], h.header))
                    found.push_back (h);
                if (verdict != flac::HeaderRead::invalid || (at + 1 < reach && (sync[1] >> 1) == 0x7c))
                    lastSync = at;
            }
        }
        window.release (found.empty() ? searched : found.front().at);
    }

    /** Hands the frame at `header` to libFLAC with the bytes before `bound`; true when it decoded whole. */
    bool decode (const Header& header, juce::int64 bound, juce::int64& frameEnd)
    {
        // libFLAC keeps nothing from the frames before, not even where it expects the next.
        FLAC__stream_decoder_flush (flac);
        feedAt = header.at;
        feedEnd = bound;
        piece = std::max (shortestPiece, lastFrameBytes);
        expected = header.header;
        damaged = ranOut = haveFrame = false;
        ++work.framesTried;
        FLAC__stream_decoder_process_single (flac);
        FLAC__uint64 after = 0;
        if (damaged || ! haveFrame || ! FLAC__stream_decoder_get_decode_position (flac, &after))
            return false;
        frameEnd = (juce::int64) after;
        return true;
    }

    /** Adds the next frame that decodes to `pending`; false once there is none. */
    bool decodeNext()
    {
        while (! ended && stands < wantedEnd())
        {
            if (found.empty())
                search (searchLimit(), 1);
            if (found.empty())
                break;

            const auto& first = found.front();
            if (! placed && first.at == firstFrame)
            {
                origin = first.header.firstSample;
                placed = true;
            }
            if (placed && ! wanted (first.header))
            {
                found.pop_front();
                continue;
            }
            const auto next = first;

            const auto most = std::min (next.at + flac::largestFrameBytes (next.header), window.end());
            search (std::min (most, searchLimit()), headersAhead + 1);
            const auto bound = found.size() > headersAhead ? std::min (found[headersAhead].at, most) : most;
            // The frame after one that decoded goes to libFLAC as it is; any other is looked at first.
            juce::int64 frameEnd = 0;
            ranOut = false;
            if ((next.at == expectedAt || checksumHolds (next, bound)) && decode (next, bound, frameEnd))
            {
                lastFrameBytes = frameEnd - next.at;
                expectedAt = frameEnd;
                // A first frame that decodes only past what is wanted leaves silence up to there.
                stands = std::min (current.start + current.length, wantedEnd());
                lastFrameEnd = frameEnd;
                // Headers inside the frame were false ones; the search goes on where it ends.
                while (! found.empty() && found.front().at < frameEnd)
                    found.pop_front();
                searched = std::max (searched, frameEnd);
                if (current.length == 0)
                    continue;
                pending.push_back (std::move (current));
                current.samples = std::move (spare);
                return true;
            }
            // A frame that runs on past the stream's end: the stream was cut off inside it.
            if (ranOut && bound >= window.end())
                cutAt = next.at;
            found.pop_front();
        }
        finish();
        return false;
    }

    /** Decides where the sound ends once no frame is left to decode. */
    void finish()
    {
        ended = true;
        soundEnd = stands;
        // Where the stream header gives the length and a frame was damaged after the last that decoded, the
        // sound keeps that length, the damaged frames silent. Not where the stream was cut off inside a frame
        // before its last one, nor where nothing follows the last frame that decoded (a piece cut from a
        // longer stream at a frame's end): then it ends where its last whole frame ends.
        const bool damagedAfter = lastFrameEnd > 0 && lastSync >= lastFrameEnd;
        const bool cutBeforeLastFrame = cutAt >= lastFrameEnd && total - stands > (juce::int64) layout.maxBlockSize;
        if (total > stands && damagedAfter && ! cutBeforeLastFrame)
            soundEnd = std::min (total, end);
    }

    int read (float* const* to, int count, int frames)
    {
        int got = 0;
        while (got < frames)
        {
            if (pending.empty() && ! ended)
            {
                decodeNext();
                continue;
            }
            // What no frame delivered is silence in its place.
            const auto next = pending.empty() ? soundEnd : pending.front().start;
            if (position < next)
            {
                const auto gap = (int) std::min<juce::int64> (next - position, frames - got);
                for (int c = 0; c < count; ++c)
                    std::fill (to[c] + got, to[c] + got + gap, 0.0f);
                got += gap;
                position += gap;
                continue;
            }
            if (pending.empty())
                break;
            auto& f = pending.front();
            const auto from = (int) (position - f.start);
            const int n = std::min (f.length - from, frames - got);
            for (int c = 0; c < count; ++c)
                takeChannel (f.samples.data() + (size_t) from * (size_t) channels, channels, c, to[c] + got, n);
            got += n;
            position += n;
            if (position >= f.start + f.length)
            {
                spare = std::move (f.samples);
                pending.pop_front();
            }
        }
        return got;
    }

    ByteWindow window;
    FLAC__StreamDecoder* flac = nullptr;

    // The stream header.
    bool haveInfo = false;
    double rate = 0.0;
    int channels = 0;
    juce::int64 total = 0;
    flac::StreamLayout layout;
    juce::int64 firstFrame = 0;   // where the first frame starts, in the stream's bytes
    juce::int64 expectedAt = 0;   // where the frame after the last that decoded starts

    // What libFLAC is given.
    bool readingHeader = false;
    juce::int64 feedAt = 0, feedEnd = 0, piece = shortestPiece;
    juce::int64 lastFrameBytes = 0;
    flac::FrameHeader expected;
    bool damaged = false;   // libFLAC reported an error in the current frame
    bool ranOut = false;    // it wanted bytes past what the current frame may take, before any error
    bool haveFrame = false;
    Frame current;
    std::vector<float> spare;
    Effort work;

    // The search for frame headers.
    HeaderQueue found;
    juce::int64 searched = 0;   // every offset before this was looked at as a header's start
    juce::int64 lastSync = -1;  // the last offset that held a sync code
    juce::int64 cutAt = -1;     // the last offset whose frame or header runs past the stream's end

    // The sound.
    bool placed = false;
    juce::uint64 origin = 0;           // the stream's sample that the sound starts at
    juce::int64 stands = 0;            // where the sound that frames delivered ends
    juce::int64 lastFrameEnd = 0;      // where the last frame that decoded ends, in the stream's bytes
    juce::int64 end = std::numeric_limits<juce::int64>::max();
    juce::int64 position = 0;          // the next frame `read` gives
    juce::int64 soundEnd = 0;          // once ended
    bool ended = false;
    std::deque<Frame> pending;         // decoded, not yet read
};

FlacStream::FlacStream (SourceView& bytes) : decoder (std::make_unique<Decoder> (bytes))
{
    auto& d = *decoder;
    d.flac = FLAC__stream_decoder_new();
    if (d.flac == nullptr
        || FLAC__stream_decoder_init_stream (d.flac, Decoder::readBytes, nullptr, Decoder::tell, Decoder::length, Decoder::atEnd,
                                             Decoder::write, Decoder::metadata, Decoder::error, &d)
               != FLAC__STREAM_DECODER_INIT_STATUS_OK)
        return;

    d.readingHeader = true;
    d.feedEnd = bytes.length();
    FLAC__uint64 firstFrame = 0;
    const bool read = FLAC__stream_decoder_process_until_end_of_metadata (d.flac) && d.haveInfo
                      && FLAC__stream_decoder_get_decode_position (d.flac, &firstFrame);
    d.readingHeader = false;
    d.haveInfo = read;
    d.firstFrame = d.searched = d.expectedAt = (juce::int64) firstFrame;
}

FlacStream::~FlacStream() = default;

bool FlacStream::opened() const { return decoder->haveInfo; }
double FlacStream::sampleRate() const { return decoder->rate; }
int FlacStream::channels() const { return decoder->channels; }
juce::int64 FlacStream::claimedFrames() const { return decoder->total; }
void FlacStream::endAt (juce::int64 frame) { decoder->end = frame; }
int FlacStream::read (float* const* to, int count, int frames) { return opened() ? decoder->read (to, count, frames) : 0; }
FlacStream::Effort FlacStream::effort() const
{
    auto effort = decoder->work;
    effort.bytesHeld = decoder->window.mostHeld();
    return effort;
}
} // namespace obt

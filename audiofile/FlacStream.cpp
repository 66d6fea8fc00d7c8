// libFLAC alone would go on past a damaged frame too, but its own search for the next frame starts where its
// parse of the damaged one ended, which is often inside the next frame, so it loses that one as well. Here
// every frame is decoded from a known start: where the previous one ended, or after damage, the next place
// that holds a valid frame header (its sync code and checksum), read only up to the header after that.

#include "FlacStream.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <deque>
#include <limits>
#include <vector>

namespace obt
{
namespace
{
/** The checksum of a FLAC frame header: CRC-8 with the polynomial x^8 + x^2 + x + 1. */
unsigned crc8 (const unsigned char* p, int n)
{
    unsigned crc = 0;
    for (int i = 0; i < n; ++i)
    {
        crc ^= p[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80) != 0 ? ((crc << 1) ^ 0x07) & 0xff : (crc << 1) & 0xff;
    }
    return crc;
}

constexpr int longestFrameHeader = 16;

/** Whether the `n` bytes at `p` begin with a whole FLAC frame header whose checksum holds. */
bool validFrameHeader (const unsigned char* p, int n)
{
    if (n < 6 || p[0] != 0xff || (p[1] & 0xfe) != 0xf8)
        return false;
    const int blockCode = p[2] >> 4, rateCode = p[2] & 15, channelCode = p[3] >> 4, sizeCode = (p[3] >> 1) & 7;
    if (blockCode == 0 || rateCode == 15 || channelCode > 10 || sizeCode == 3 || (p[3] & 1) != 0)
        return false;

    // The frame or sample number, coded like UTF-8 in one to seven bytes.
    const unsigned lead = p[4];
    int more = 0;
    if (lead >= 0x80)
    {
        while (more < 7 && (lead & (0x40u >> more)) != 0)
            ++more;
        if (more == 0 || more > 6)
            return false;
    }
    int length = 5 + more;
    if (length > n)
        return false;
    for (int i = 5; i < length; ++i)
        if ((p[i] & 0xc0) != 0x80)
            return false;

    length += blockCode == 6 ? 1 : blockCode == 7 ? 2 : 0;
    length += rateCode == 12 ? 1 : (rateCode == 13 || rateCode == 14) ? 2 : 0;
    return length < n && crc8 (p, length) == p[length];
}
} // namespace

struct FlacStream::Decoder
{
    explicit Decoder (SourceView& v) : view (v) {}

    ~Decoder()
    {
        if (flac != nullptr)
            FLAC__stream_decoder_delete (flac);
    }

    struct Frame
    {
        juce::int64 start = 0;
        int length = 0;
        std::vector<float> samples;   // every channel, interleaved
    };

    static Decoder& of (void* user) { return *static_cast<Decoder*> (user); }

    static FLAC__StreamDecoderReadStatus readBytes (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* user)
    {
        if (*bytes == 0)
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        *bytes = (size_t) of (user).view.read (buffer, (juce::int64) *bytes);
        return *bytes == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static FLAC__StreamDecoderTellStatus tell (const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user)
    {
        *offset = (FLAC__uint64) of (user).view.position;
        return FLAC__STREAM_DECODER_TELL_STATUS_OK;
    }

    static FLAC__StreamDecoderLengthStatus length (const FLAC__StreamDecoder*, FLAC__uint64* bytes, void* user)
    {
        *bytes = (FLAC__uint64) of (user).view.length();
        return FLAC__STREAM_DECODER_LENGTH_STATUS_OK;
    }

    static FLAC__bool atEnd (const FLAC__StreamDecoder*, void* user)
    {
        const auto& view = of (user).view;
        return view.position >= view.stop;
    }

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
        d.blockSize = (int) info.max_blocksize;
    }

    static void error (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) { of (user).damaged = true; }

    /** Keeps a decoded frame for `read`; false where decoding is to end. */
    bool take (const FLAC__Frame& frame, const FLAC__int32* const channelData[])
    {
        const auto& header = frame.header;
        juce::int64 start = header.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                                ? (juce::int64) header.number.sample_number
                                : (juce::int64) header.number.frame_number * blockSize;
        juce::int64 last = end;
        if (total > 0)
            last = std::min (last, total);
        if (start >= last || header.blocksize == 0 || header.channels == 0)
        {
            beyond = true;
            return false;
        }

        Frame kept;
        kept.start = start;
        kept.length = (int) std::min<juce::int64> (header.blocksize, last - start);
        kept.samples.resize ((size_t) kept.length * (size_t) channels);
        const float scale = 1.0f / (float) (1LL << (juce::jlimit (1u, 32u, header.bits_per_sample) - 1));
        for (int c = 0; c < channels; ++c)
        {
            const auto* from = channelData[std::min<unsigned> ((unsigned) c, header.channels - 1)];
            for (int i = 0; i < kept.length; ++i)
                kept.samples[(size_t) (i * channels + c)] = (float) from[i] * scale;
        }
        decoded.push_back (std::move (kept));
        return true;
    }

    /** Decodes one frame from `at`, reading no further than `stopAt`; true when it decoded undamaged. */
    bool decodeAt (juce::int64 at, juce::int64 stopAt)
    {
        // A fresh start: libFLAC keeps nothing from the frames before, not even where it expects the next.
        FLAC__stream_decoder_flush (flac);
        view.seek (at);
        view.stop = stopAt;
        damaged = false;
        decoded.clear();
        const bool ran = FLAC__stream_decoder_process_single (flac);
        FLAC__uint64 after = 0;
        if (! ran || damaged || decoded.empty() || ! FLAC__stream_decoder_get_decode_position (flac, &after))
            return false;
        next = (juce::int64) after;
        for (auto& f : decoded)
            pending.push_back (std::move (f));
        return true;
    }

    /** Where the next valid frame header after `from` stands, -1 where none does. */
    juce::int64 nextFrameHeader (juce::int64 from) const
    {
        constexpr int block = 1 << 16;
        std::vector<unsigned char> bytes (block + longestFrameHeader);
        for (auto at = from; at < view.length(); at += block)
        {
            const auto want = (int) std::min<juce::int64> ((juce::int64) bytes.size(), view.length() - at);
            const int got = view.file.readAt (view.range.begin + at, bytes.data(), want);
            for (int i = 0; i < std::min (got, block); ++i)
                if (bytes[(size_t) i] == 0xff && validFrameHeader (bytes.data() + i, got - i))
                    return at + i;
            if (got < want)
                break;
        }
        return -1;
    }

    /** Adds the next frame that decodes to `pending`; false once there is none. */
    bool decodeNext()
    {
        // The first try reads on to the end; after damage, a candidate frame is read only up to the header
        // after it, so a false header costs no more than the bytes up to the next.
        auto stopAt = view.length();
        while (! ended)
        {
            const auto at = next;
            if (decodeAt (at, stopAt))
                return true;
            if (beyond || (! damaged && stopAt == view.length()
                           && FLAC__stream_decoder_get_state (flac) == FLAC__STREAM_DECODER_END_OF_STREAM))
                break;   // a frame beyond what is wanted, or the stream's end (a cut-off frame included)

            const auto candidate = nextFrameHeader (at + 1);
            if (candidate < 0)
                break;
            const auto following = nextFrameHeader (candidate + 1);
            next = candidate;
            stopAt = following < 0 ? view.length() : following;
        }
        ended = true;
        return false;
    }

    int read (float* dest, int frames)
    {
        int got = 0;
        while (got < frames)
        {
            if (pending.empty())
            {
                if (! decodeNext())
                    break;
                continue;
            }
            const auto& f = pending.front();
            if (f.start + f.length <= position)   // a frame over sound already given
            {
                pending.pop_front();
                continue;
            }
            if (f.start > position)   // what no frame delivered: silence in its place
            {
                const auto gap = (int) std::min<juce::int64> (f.start - position, frames - got);
                std::fill (dest + (size_t) got * (size_t) channels, dest + (size_t) (got + gap) * (size_t) channels, 0.0f);
                got += gap;
                position += gap;
                continue;
            }
            const auto from = (int) (position - f.start);
            const int n = std::min (f.length - from, frames - got);
            std::copy (f.samples.begin() + (std::ptrdiff_t) from * channels, f.samples.begin() + (std::ptrdiff_t) (from + n) * channels,
                       dest + (size_t) got * (size_t) channels);
            got += n;
            position += n;
        }
        return got;
    }

    SourceView& view;
    FLAC__StreamDecoder* flac = nullptr;

    bool haveInfo = false;
    double rate = 0.0;
    int channels = 0;
    juce::int64 total = 0;
    int blockSize = 0;

    juce::int64 end = std::numeric_limits<juce::int64>::max();
    juce::int64 next = 0;       // where the next frame is decoded from, in the stream's bytes
    juce::int64 position = 0;   // the next frame `read` gives
    bool damaged = false;   // libFLAC reported an error in the current call
    bool beyond = false;    // a frame started where nothing more is wanted
    bool ended = false;
    std::vector<Frame> decoded;   // by the current call into libFLAC
    std::deque<Frame> pending;    // decoded, not yet read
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

    FLAC__uint64 firstFrame = 0;
    if (! FLAC__stream_decoder_process_until_end_of_metadata (d.flac) || ! d.haveInfo
        || ! FLAC__stream_decoder_get_decode_position (d.flac, &firstFrame))
    {
        d.haveInfo = false;
        return;
    }
    d.next = (juce::int64) firstFrame;
}

FlacStream::~FlacStream() = default;

bool FlacStream::opened() const { return decoder->haveInfo; }
double FlacStream::sampleRate() const { return decoder->rate; }
int FlacStream::channels() const { return decoder->channels; }
juce::int64 FlacStream::claimedFrames() const { return decoder->total; }
void FlacStream::endAt (juce::int64 frame) { decoder->end = frame; }
int FlacStream::read (float* dest, int frames) { return opened() ? decoder->read (dest, frames) : 0; }
} // namespace obt

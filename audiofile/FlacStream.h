#pragma once

// A FLAC stream decoded by libFLAC, going on past damaged frames. A frame that does not decode costs only
// itself: decoding goes on at the next frame header after it, each frame lands where its header's sample
// number puts it, and what no frame delivered stays silent, so everything after a damaged frame keeps its
// timing and the sound its full length. The sound ends where the last frame that decodes ends, so a file cut
// off holds exactly the sound it still has. Message thread.

#include "SoundFileSource.h"

#include <memory>

namespace obt
{
class FlacStream
{
public:
    /** Reads the stream's header from `bytes`, which must outlive the stream. */
    explicit FlacStream (SourceView& bytes);
    ~FlacStream();

    FlacStream (const FlacStream&) = delete;
    FlacStream& operator= (const FlacStream&) = delete;

    /** Whether the header was read; everything else holds only then. */
    bool opened() const;
    double sampleRate() const;
    int channels() const;

    /** The length its header gives; 0 when it gives none. */
    juce::int64 claimedFrames() const;

    /** Frames at `frame` and beyond are never needed: decoding ends at the first that starts there, so a
        damaged header that claims a far position costs no time. */
    void endAt (juce::int64 frame);

    /** The next `frames` frames of every channel, interleaved, into `dest`; how many there were. */
    int read (float* dest, int frames);

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder;
};
} // namespace obt

#pragma once

// A stream the plug-in decodes with a codec library of its own instead of libsndfile, reading through the
// file's one descriptor: FLAC with libFLAC (FlacStream.h), MP3 with libmpg123 (Mp3Stream.h). The reader takes
// each alike. Message thread.

#include <juce_core/juce_core.h>

#include <algorithm>

namespace obt
{
/** Channel `channel` of `count` interleaved frames of `channels` channels, as decoders give them, into `to`.
    Mono and stereo, nearly every file, take loops the compiler turns into vector code; a loop of unknown
    stride it cannot. */
inline void takeChannel (const float* frames, int channels, int channel, float* to, int count)
{
    const float* from = frames + channel;
    if (channels == 1)
        std::copy (from, from + count, to);
    else if (channels == 2)
        for (int i = 0; i < count; ++i)
            to[i] = from[2 * i];
    else
        for (int i = 0; i < count; ++i)
            to[i] = from[(size_t) i * (size_t) channels];
}

class DecodedStream
{
public:
    virtual ~DecodedStream() = default;

    /** Whether the stream's header was read; everything else holds only then. */
    virtual bool opened() const = 0;
    virtual double sampleRate() const = 0;
    virtual int channels() const = 0;

    /** The length its header gives, or its decoder's estimate; 0 when there is none. */
    virtual juce::int64 claimedFrames() const = 0;

    /** Frames at `frame` and beyond are never needed. */
    virtual void endAt (juce::int64 /*frame*/) {}

    /** The next `frames` frames: of the stream's first `count` channels, each into its own of `to` (the
        others are passed over); how many there were. */
    virtual int read (float* const* to, int count, int frames) = 0;
};
} // namespace obt

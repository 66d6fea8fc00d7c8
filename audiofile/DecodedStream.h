#pragma once

// A stream the plug-in decodes with a codec library of its own instead of libsndfile, reading through the
// file's one descriptor: FLAC with libFLAC (FlacStream.h), MP3 with libmpg123 (Mp3Stream.h). The reader takes
// each alike. Message thread.

#include <juce_core/juce_core.h>

namespace obt
{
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

    /** The next `frames` frames of every channel, interleaved, into `dest`; how many there were. */
    virtual int read (float* dest, int frames) = 0;
};
} // namespace obt

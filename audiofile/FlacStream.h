#pragma once

// A FLAC stream decoded by libFLAC, going on past damaged frames. The sound starts at the stream's first
// frame, whatever number it carries, and every frame keeps its place relative to that one: a piece cut from
// a longer stream, or a capture of a running one, loads like a stream numbered from 0. A frame that does not
// decode costs only itself: its samples stay silent in place, and where the stream header gives the length,
// the sound keeps it; a stream cut off inside a frame ends where its last whole frame ends. A frame whose
// number places it inside the sound already given, or beyond what is wanted, is damage and is passed over
// before any of its body is decoded. Message thread.

#include "DecodedStream.h"
#include "SoundFileSource.h"

#include <memory>

namespace obt
{
class FlacStream final : public DecodedStream
{
public:
    /** Reads the stream's header from `bytes`, which must outlive the stream. */
    explicit FlacStream (SourceView& bytes);
    ~FlacStream() override;

    FlacStream (const FlacStream&) = delete;
    FlacStream& operator= (const FlacStream&) = delete;

    bool opened() const override;
    double sampleRate() const override;
    int channels() const override;

    /** The length its header gives; 0 when it gives none. */
    juce::int64 claimedFrames() const override;

    /** Frames at `frame` and beyond are never needed: a frame that starts there is passed over undecoded,
        and decoding ends once the sound reaches it. */
    void endAt (juce::int64 frame) override;

    int read (float* const* to, int count, int frames) override;

    /** What the decoding cost so far: frames handed to libFLAC (each decoded or found damaged), the bytes it
        was given, and the most bytes of the file held at once. Every byte of the stream is read from the file
        and searched for frame headers once. */
    struct Effort
    {
        int framesTried = 0;
        juce::int64 bytesDecoded = 0;
        juce::int64 bytesHeld = 0;
    };
    Effort effort() const;

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder;
};
} // namespace obt

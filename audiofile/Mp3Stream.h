#pragma once

// An MP3 stream decoded by libmpg123, set up as libsndfile sets it up: float samples at the stream's own rate
// and channel count, gapless (a LAME/Info header's encoder delay and padding are cut), and no stream whose
// frames change kind midway. Every frame the stream holds is decoded, as far as the sound is read, whatever
// length a frame-count header claims or the decoder estimates from the file's size. The stream's bytes start
// at its first frame (MpegFrames.h); nothing of mpg123 reaches the host's stderr. Message thread.

#include "DecodedStream.h"
#include "SoundFileSource.h"

#include <memory>

namespace obt
{
class Mp3Stream final : public DecodedStream
{
public:
    /** Reads the stream's first frame from `bytes`, which must outlive the stream. */
    explicit Mp3Stream (SourceView& bytes);
    ~Mp3Stream() override;

    Mp3Stream (const Mp3Stream&) = delete;
    Mp3Stream& operator= (const Mp3Stream&) = delete;

    bool opened() const override;
    double sampleRate() const override;
    int channels() const override;

    /** mpg123's estimate of the length: from a frame-count header, or else from the file's size. */
    juce::int64 claimedFrames() const override;

    int read (float* const* to, int count, int frames) override;

    /** The bytes handed to mpg123 so far: each byte of the stream is read from the file once, and mpg123's
        own searches read some of them again. */
    juce::int64 bytesDecoded() const;

private:
    struct Decoder;
    std::unique_ptr<Decoder> decoder;
};
} // namespace obt

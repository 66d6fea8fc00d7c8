#pragma once

// A user's sound file: WAV, AIFF and AIFC, FLAC, Ogg Vorbis, Opus, MP3 and CAF (SoundFileKinds.h says which
// codecs), recognised by their content, not their names. FLAC is decoded by libFLAC, MP3 by libmpg123,
// everything else by libsndfile, each reading through the file's one descriptor (SoundFileSource.h). A
// chained Ogg stream is read link after link, as long as they keep the first one's rate and channels.
// Message thread.

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

struct sf_private_tag;

namespace obt
{
class DecodedStream;
class SoundFileSource;
struct SourceView;

class SoundFileReader
{
public:
    /** Opens the file; `opened` tells whether it is a sound file of a kind the plug-in loads. */
    explicit SoundFileReader (const juce::File& file);
    ~SoundFileReader();

    SoundFileReader (const SoundFileReader&) = delete;
    SoundFileReader& operator= (const SoundFileReader&) = delete;

    bool opened() const { return sound != nullptr || decoded != nullptr; }
    double sampleRate() const { return rate; }

    /** The file's next `most` frames, or as many as it really holds, whatever its header claims: its first
        channel, and its second when it has two or more. Empty when the file did not open or has more
        channels than any real sound has (64), which only a damaged or crafted header claims. */
    juce::AudioBuffer<float> read (juce::int64 most);

    /** Whether the file holds a frame beyond those read so far (reading it). */
    bool holdsMore();

    /** Whether the file goes on, after the frames read so far, in a part that could not be joined to them:
        a link of a chained Ogg stream at another rate or channel count, or of a kind not loaded. */
    bool leftOut() const { return partLeftOut; }

private:
    bool readable() const;
    /** The next `frames` frames of the file's first `count` channels, each into its own of `to`. */
    int readFrames (float* const* to, int count, int frames);
    int readSndfile (float* const* to, int count, int frames);
    bool nextLink();

    std::unique_ptr<SoundFileSource> source;
    std::unique_ptr<SourceView> view;
    std::unique_ptr<DecodedStream> decoded;   // FLAC and MP3
    sf_private_tag* sound = nullptr;
    std::vector<float> interleaved;   // libsndfile's frames, before they are taken apart
    double rate = 0.0;
    int fileChannels = 0;
    juce::int64 claimedFrames = 0;
    juce::int64 framesRead = 0;

    // The end of an Ogg stream's bytes, -1 for other kinds; the links opened after its first one.
    juce::int64 oggEnd = -1;
    int links = 0;
    bool partLeftOut = false;
};
} // namespace obt

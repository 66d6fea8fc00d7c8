// An MP3 is decoded by mpg123 at a cost bounded by its bytes and by the 30 seconds wanted: a hostile file is
// read once, no further than its first 30 seconds of frames take, and mpg123 searches no byte of it again
// (the headers of free-format frames among other frames would each send it 3.5 KiB ahead); and nothing of
// mpg123 reaches stderr, however damaged the file.

#include "FileBytes.h"
#include "Mp3Files.h"
#include "Mp3Stream.h"
#include "SoundFileKinds.h"
#include "SoundFileWriter.h"
#include "TempFolder.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace obt;
using namespace obt::test;

namespace
{
/** What reading a file's first 30 seconds through an Mp3Stream, as the processor's load does, cost: the bytes
    the decoder read from the file (the kinds check's aside) and handed to mpg123. */
struct Reading
{
    juce::int64 frames = 0;
    double rate = 0.0;
    juce::int64 bytesRead = 0;
    juce::int64 bytesDecoded = 0;
};

Reading readCounting (const juce::File& file)
{
    const SoundFileSource source (file);
    const auto kind = probeSoundFile (source);
    EXPECT_EQ (kind.container, SoundContainer::mp3) << file.getFileName();
    Reading reading;
    if (kind.container != SoundContainer::mp3)
        return reading;
    const auto probed = source.bytesRead();
    SourceView view (source, kind.bytes);
    Mp3Stream mp3 (view);
    EXPECT_TRUE (mp3.opened()) << file.getFileName();
    if (mp3.opened())
    {
        reading.rate = mp3.sampleRate();
        const auto most = (juce::int64) (30.0 * reading.rate);
        juce::AudioBuffer<float> block (mp3.channels(), 4096);
        while (reading.frames < most)
        {
            const int got = mp3.read (block.getArrayOfWritePointers(), mp3.channels(), (int) std::min<juce::int64> (4096, most - reading.frames));
            if (got <= 0)
                break;
            reading.frames += got;
        }
        reading.bytesDecoded = mp3.bytesDecoded();
    }
    reading.bytesRead = source.bytesRead() - probed;
    return reading;
}

/** What the process writes to stderr while `work` runs. */
std::string stderrOf (const juce::File& into, const std::function<void()>& work)
{
    std::fflush (stderr);
    const int saved = ::dup (2);
    const int fd = ::open (into.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2 (fd, 2);
    work();
    std::fflush (stderr);
    ::dup2 (saved, 2);
    ::close (saved);
    ::close (fd);
    return into.loadFileAsString().toStdString();
}
} // namespace

TEST (Mp3Stream, AHostileFileIsReadOnceNoFurtherThanItsFirst30SecondsAndSearchedOnceWithNothingOnStderr)
{
    TempFolder scratch;
    const auto tone = [] (int c, int i) { return (c == 0 ? 0.5f : 0.3f) * std::sin (0.03f * (float) i) + 0.05f * std::sin (0.7f * (float) i); };
    const auto valid = scratch["valid.mp3"];
    ASSERT_TRUE (writeSoundFile (valid, SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 44100, tone));

    const size_t size = 4 << 20;
    const struct
    {
        const char* name;
        juce::MemoryBlock bytes;
    } cases[] = {
        { "one frame header over and over", falseMp3Headers (size) },
        { "frames of noise", noiseMp3Frames (size) },
        { "one frame repeated", repeatedMp3Frame (bytesOf (valid), size) },
        { "frames among headers of free-format frames", freeFormatLures (size) },
    };
    for (const auto& c : cases)
    {
        const auto file = scratch["hostile.mp3"];
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        Reading reading;
        const auto printed = stderrOf (scratch["stderr.txt"], [&] { reading = readCounting (file); });
        EXPECT_TRUE (printed.empty()) << c.name << " printed " << printed.substr (0, 200);

        // Each holds more than 30 seconds of frames; those are read, and hardly a block of the rest.
        EXPECT_EQ (reading.frames, (juce::int64) (30.0 * reading.rate)) << c.name;
        EXPECT_LT (reading.bytesRead, (juce::int64) size / 2) << c.name;
        EXPECT_LE (reading.bytesDecoded, reading.bytesRead) << c.name;
    }
}

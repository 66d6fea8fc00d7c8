// A FLAC stream loads from its first frame whatever number that frame carries, each frame in its place
// relative to it; a damaged frame costs only itself; and a hostile stream costs the bytes it has, each read
// and searched once, never what its frames claim. Streams are written by libsndfile and renumbered, damaged
// or made hostile here (FlacFrames.h).

#include "FileBytes.h"
#include "FlacFrames.h"
#include "FlacStream.h"
#include "SoundFileReader.h"
#include "SoundFileSource.h"
#include "SoundFileWriter.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace obt;
using namespace obt::test;

namespace
{
constexpr int rate = 8000;
constexpr juce::int64 thirtySeconds = 30 * rate;

/** A ramp with noise on 16-bit steps, another value at nearly every sample: a sample out of place shows. */
float rampWithNoise (int c, int i)
{
    auto h = (std::uint32_t) i * 2654435761u ^ (std::uint32_t) (c + 1) * 0x9e3779b9u;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 13;
    return (float) ((i * 37 + c * 7001) % 20000 - 10000 + (int) (h % 4000)) / 32768.0f;
}

/** A stereo 16-bit stream of `frames` frames of the signal, the last one shorter, taken apart. */
FlacParts writtenStream (const juce::File& file, int frames, juce::int64 total = -1)
{
    // libsndfile's writer keeps one block size; the stream header says which.
    const auto probe = file.getSiblingFile ("probe.flac");
    EXPECT_TRUE (writeSoundFile (probe, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, rate, 2, 64, rampWithNoise));
    const auto block = (int) splitFlac (bytesOf (probe)).layout.maxBlockSize;
    const int n = frames * block - block / 3;
    EXPECT_TRUE (writeSoundFile (file, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, rate, 2, n, rampWithNoise));
    auto parts = splitFlac (bytesOf (file));
    EXPECT_EQ (parts.frames.size(), (size_t) frames);
    if (total >= 0)
        setFlacTotalSamples (parts.head, (juce::uint64) total);
    return parts;
}

void flipBit (juce::MemoryBlock& bytes, size_t at, int bit) { static_cast<unsigned char*> (bytes.getData())[at] ^= (unsigned char) (1 << bit); }

/** What reading a file as the processor's load does cost: its first 30 seconds through a FlacStream, the bytes
    read from the file and what libFLAC was given. */
struct Reading
{
    juce::int64 frames = 0;
    juce::int64 bytesRead = 0;
    FlacStream::Effort effort;
};

Reading readCounting (const juce::File& file, juce::int64 most = thirtySeconds)
{
    const SoundFileSource source (file);
    SourceView view (source, { 0, source.size() });
    FlacStream flac (view);
    Reading reading;
    if (flac.opened())
    {
        flac.endAt (most);
        juce::AudioBuffer<float> block (flac.channels(), 4096);
        while (reading.frames < most)
        {
            const int got = flac.read (block.getArrayOfWritePointers(), flac.channels(), (int) std::min<juce::int64> (4096, most - reading.frames));
            if (got <= 0)
                break;
            reading.frames += got;
        }
        reading.effort = flac.effort();
    }
    reading.bytesRead = source.bytesRead();
    return reading;
}
} // namespace

TEST (FlacStream, AStreamNumberedFromAnyFrameLoadsFromItsFirstFrameAndADamagedFrameCostsOnlyItself)
{
    TempFolder scratch;
    const auto original = writtenStream (scratch["original.flac"], 12);
    const int block = (int) original.layout.maxBlockSize;
    const int n = 12 * block - block / 3;

    enum class Damage { none, firstBody, firstHeader, middleBody, middleHeader, middleAhead, middleBehind, lastBody, cutInMiddle, cutInLast };
    struct Case
    {
        Damage damage;
        const char* name;
        int silentFrame;   // -1: none
        int length;
    };
    constexpr int middle = 5, last = 11;
    const Case cases[] = {
        { Damage::none, "whole", -1, n },
        { Damage::firstBody, "first frame's body damaged", 0, n },
        { Damage::firstHeader, "first frame's header damaged", 0, n },
        { Damage::middleBody, "a middle frame's body damaged", middle, n },
        { Damage::middleHeader, "a middle frame's header damaged", middle, n },
        { Damage::middleAhead, "a middle frame numbered far ahead", middle, n },
        { Damage::middleBehind, "a middle frame numbered backwards", middle, n },
        { Damage::lastBody, "the last frame's body damaged", last, n },
        { Damage::cutInMiddle, "cut off inside a middle frame", -1, middle * block },
        // Cut off inside its last frame, a stream cannot be told from one whose last frame is damaged.
        { Damage::cutInLast, "cut off inside the last frame", last, n },
    };

    // Numbered by frame or by sample; and by frame in a stream whose header gives the last block's size as its
    // smallest, as some encoders write it (libFLAC then reads the numbers as sample numbers).
    enum class Numbering { frames, samples, framesSmallestLast };
    for (const juce::uint64 first : { 0u, 12u, 1000u })
        for (const auto numbering : { Numbering::frames, Numbering::samples, Numbering::framesSmallestLast })
            for (const auto& c : cases)
            {
                const bool sampleNumbered = numbering == Numbering::samples;
                const auto label = juce::String (c.name) + (sampleNumbered ? ", sample numbers from " : ", frame numbers from ")
                                   + juce::String ((juce::int64) first)
                                   + (numbering == Numbering::framesSmallestLast ? ", the smallest block the last" : "");
                auto parts = original;
                if (numbering == Numbering::framesSmallestLast)
                    setFlacMinBlockSize (parts, (unsigned) (n - last * block));
                const auto unit = sampleNumbered ? (juce::uint64) block : 1u;
                renumberFlac (parts, first * unit, sampleNumbered);
                const int damaged = c.silentFrame < 0 ? middle : c.silentFrame;
                auto& frame = parts.frames[(size_t) damaged];
                switch (c.damage)
                {
                    case Damage::firstBody: case Damage::middleBody: case Damage::lastBody:
                        flipBit (frame, frame.getSize() / 2, 3);
                        break;
                    case Damage::firstHeader: case Damage::middleHeader:
                        flipBit (frame, 2, 4);   // the block size's code, which the header's checksum covers
                        break;
                    case Damage::middleAhead:
                        frame = renumberedFrame (frame, parts.layout, (first + middle + 100000) * unit, sampleNumbered);
                        break;
                    case Damage::middleBehind:
                        frame = renumberedFrame (frame, parts.layout, (first + 2) * unit, sampleNumbered);
                        break;
                    case Damage::none: case Damage::cutInMiddle: case Damage::cutInLast:
                        break;
                }
                auto bytes = joinFlac (parts);
                if (c.damage == Damage::cutInMiddle || c.damage == Damage::cutInLast)
                {
                    size_t cutAt = parts.head.getSize() + frame.getSize() / 2;
                    for (int f = 0; f < damaged; ++f)
                        cutAt += parts.frames[(size_t) f].getSize();
                    bytes.setSize (cutAt);
                }
                const auto file = scratch["stream.flac"];
                ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

                SoundFileReader reader (file);
                ASSERT_TRUE (reader.opened()) << label;
                const auto sound = reader.read (thirtySeconds);
                EXPECT_FALSE (reader.holdsMore()) << label;
                EXPECT_EQ (sound.getNumSamples(), c.length) << label;
                if (sound.getNumSamples() != c.length)
                    continue;

                // From the first frame's first sample on, every sample as written, but for one silent frame.
                int wrong = 0, firstWrong = -1;
                for (int i = 0; i < c.length; ++i)
                    for (int ch = 0; ch < 2; ++ch)
                    {
                        const bool silent = i / block == c.silentFrame;
                        if (sound.getSample (ch, i) != (silent ? 0.0f : rampWithNoise (ch, i)) && wrong++ == 0)
                            firstWrong = i;
                    }
                EXPECT_EQ (wrong, 0) << label << ": the first wrong sample is " << firstWrong;
            }
}

TEST (FlacStream, AHostileStreamIsReadAndSearchedOnceAndNoFrameBehindTheSoundIsDecoded)
{
    TempFolder scratch;
    const auto valid = writtenStream (scratch["valid.flac"], 12);
    auto head = valid.head;
    setFlacTotalSamples (head, 0);   // the length unknown, so that nothing but the 30 seconds limits the search

    // A file of 40 seconds read for its first second: reading ends soon after what is wanted.
    const auto longer = scratch["long.flac"];
    ASSERT_TRUE (writeSoundFile (longer, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, rate, 2, 40 * rate, rampWithNoise));
    const auto firstSecond = readCounting (longer, rate);
    EXPECT_EQ (firstSecond.frames, rate);
    EXPECT_LT (firstSecond.bytesRead, longer.getSize() / 8);

    struct Case
    {
        const char* name;
        juce::MemoryBlock bytes;
        juce::int64 frames;    // the sound it gives
        int mostTried;         // frames handed to libFLAC at the most
    };
    const size_t size = 2 << 20;
    auto backward = valid;
    backward.head = head;
    std::reverse (backward.frames.begin(), backward.frames.end());
    const Case cases[] = {
        // Each header claims 4096 samples; none is followed by a subframe libFLAC takes.
        { "nothing but frame headers", falseFrameHeaders (head, size), 0, 1 },
        // libFLAC would read on through the headers after each as samples, 16 KiB a frame; only the few whose
        // checksum holds somewhere by chance are handed to it.
        { "frame headers with what looks like samples", falseFramesWithBodies (head, size), 0, (int) (size / 20000) },
        // 65535 samples a copy, each copy numbered 0: the first decodes, the others are behind it.
        { "one frame repeated, numbered 0", repeatedSilentFrames (head, size), 65535, 1 },
        // The last frame first: every frame after it is behind it.
        { "frames numbered backwards", joinFlac (backward), (juce::int64) valid.layout.maxBlockSize - valid.layout.maxBlockSize / 3, 1 },
    };
    for (const auto& c : cases)
    {
        const auto file = scratch["hostile.flac"];
        ASSERT_TRUE (file.replaceWithData (c.bytes.getData(), c.bytes.getSize()));
        const auto reading = readCounting (file);
        EXPECT_EQ (reading.frames, c.frames) << c.name;
        // Every byte read once at the most, and none past what 30 seconds of the stream's samples take stored
        // plainly (with the blocks of 64 KiB it is read in): the files of 2 MiB are not read to their end.
        EXPECT_LE (reading.bytesRead, std::min<juce::int64> (file.getSize(), thirtySeconds * 4 + (100 << 10))) << c.name;
        EXPECT_LE (reading.effort.framesTried, c.mostTried) << c.name;
        EXPECT_LE (reading.effort.bytesDecoded, 3 * file.getSize()) << c.name;
        EXPECT_LE (reading.effort.bytesHeld, 256 << 10) << c.name << ": the file is held a few blocks at a time";
    }
}

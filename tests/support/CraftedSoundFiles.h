#pragma once

// Sound files crafted to bring a codec the plug-in does not load past its kinds check, each made from a file
// libsndfile writes (MPEG layers I and II, which it does not write, from frames made here): the ways past
// the check that a sweep of the load against libsndfile found. The processor's tests load them, the reader's
// show that the check refuses them before libsndfile sees a byte.

#include "FileBytes.h"
#include "HeaderEdits.h"
#include "OggPages.h"
#include "SoundFileWriter.h"

#include <cmath>
#include <functional>
#include <vector>

namespace obt::test
{
/** An Ogg page that begins a stream and holds `packet`, its checksum right. */
inline juce::MemoryBlock oggFirstPage (const juce::MemoryBlock& packet)
{
    juce::MemoryOutputStream out;
    out.write ("OggS\0\x02", 6);
    out.writeInt64 (0);
    out.writeInt (0x4f425421);   // serial number
    out.writeInt (0);            // page sequence number
    out.writeInt (0);            // checksum, set below
    out.writeByte (1);
    out.writeByte ((char) packet.getSize());
    out << packet;
    auto page = out.getMemoryBlock();
    const auto crc = juce::ByteOrder::swapIfBigEndian (oggChecksum (static_cast<const unsigned char*> (page.getData()), page.getSize()));
    page.copyFrom (&crc, 22, 4);
    return page;
}

/** `frames` MPEG audio frames of silence (no bits allocated) with the header `header`, `length` bytes each. */
inline juce::MemoryBlock mpegFrames (juce::uint32 header, int length, int frames)
{
    juce::MemoryBlock bytes ((size_t) (length * frames), true);
    const auto big = juce::ByteOrder::swapIfLittleEndian (header);
    for (int i = 0; i < frames; ++i)
        bytes.copyFrom (&big, i * length, 4);
    return bytes;
}

struct CraftedFile
{
    juce::String name;
    std::function<juce::MemoryBlock()> bytes;
};

/** Every way past the kinds check the sweep found, each as the bytes of a file and a name that shows it. */
inline std::vector<CraftedFile> waysPastTheKindsCheck (const juce::File& folder)
{
    const auto written = [folder] (int format, int channels)
    {
        const auto file = folder.getChildFile ("written");
        const auto ok = writeSoundFile (file, format, 8000, channels, 8000, [] (int c, int i)
                                        { return (c == 0 ? 0.5f : 0.3f) * std::sin (0.05f * (float) i); });
        EXPECT_TRUE (ok) << std::hex << format;
        return bytesOf (file);
    };
    const auto gsmAiff = [written] { return written (SF_FORMAT_AIFF | SF_FORMAT_GSM610, 1); };
    const auto commNaming = [] (const Chunk& comm, const char* type)
    {
        Chunk named { "COMM", juce::MemoryBlock (comm.body.getData(), 18) };
        named.body.append (type, 4);
        return named;
    };
    const auto findChunk = [] (const std::vector<Chunk>& chunks, const char* id)
    { return *std::find_if (chunks.begin(), chunks.end(), [&] (const Chunk& c) { return c.id == id; }); };
    const auto patched = [written] (int format, int channels, const char* chunk, int offset, const void* with, size_t count)
    {
        auto bytes = written (format, channels);
        bytes.copyFrom (with, (int) (find (bytes, chunk) + offset), count);
        return bytes;
    };
    const auto cafNaming = [patched] (const char* codec) { return patched (SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1, "desc", 20, codec, 4); };

    // MPEG-1 at 44.1 kHz, 128 kbit/s in layer II (417-byte frames) and 256 kbit/s in layer I (4 x 69 bytes).
    const auto layer2 = [] { return mpegFrames (0xfffd8000, 417, 200); };
    const auto layer1 = [] { return mpegFrames (0xffff8000, 276, 300); };

    return {
        // libsndfile takes the compression type from every COMM chunk, in AIFF as in AIFC.
        { "compressed.aiff", [gsmAiff]
          {
              auto bytes = gsmAiff();
              bytes.copyFrom ("AIFF", 8, 4);
              return bytes;
          } },
        // It rounds an odd COMM size up to even, and so reads a compression type the size leaves out.
        { "odd comm size.aifc", [=]
          {
              const auto aiff = gsmAiff();
              auto chunks = chunksOf (aiff, true);
              for (auto& chunk : chunks)
                  if (chunk.id == "COMM")
                  {
                      chunk = commNaming (chunk, "GSM ");
                      chunk.claimed = 21;
                  }
              return joinChunks (aiff, chunks, true);
          } },
        // Its mending of a COMM chunk of the wrong length: a chunk named NONE whose size byte says how far to
        // step, then a second COMM chunk.
        { "mended comm.aifc", [=]
          {
              const auto aiff = gsmAiff();
              const auto chunks = chunksOf (aiff, true);
              const auto comm = findChunk (chunks, "COMM");
              return joinChunks (aiff, { findChunk (chunks, "FVER"), commNaming (comm, "NONE"),
                                         Chunk { "NONE", juce::MemoryBlock (12, true), 0x0f000000 }, comm, findChunk (chunks, "SSND") },
                                 true);
          } },
        { "4100 chunks before comm.aifc", [=]
          {
              const auto aiff = gsmAiff();
              return joinChunks (aiff, withEmptyChunksBefore (chunksOf (aiff, true), "COMM", 4100), true);
          } },
        { "4100 chunks before fmt.wav", [written]
          {
              const auto wav = written (SF_FORMAT_WAV | SF_FORMAT_GSM610, 1);
              return joinChunks (wav, withEmptyChunksBefore (chunksOf (wav, false), "fmt ", 4100), false);
          } },
        { "layer 2.mp2", layer2 },
        { "layer 2.mp3", layer2 },
        { "layer 2.wav", layer2 },
        { "layer 1.mp3", layer1 },
        { "layer 2 after a tag and padding.mp3", [layer2]
          {
              auto bytes = id3Tag (100);
              bytes.append (juce::MemoryBlock (300, true).getData(), 300);
              const auto frames = layer2();
              bytes.append (frames.getData(), frames.getSize());
              return bytes;
          } },
        // Ogg streams of other codecs, whose first page libsndfile classifies.
        { "flac.ogg", [] { return oggFirstPage (juce::MemoryBlock ("\x7f" "FLAC\x01\x00\x00\x01" "fLaC\0\0\0\x22", 17)); } },
        { "speex.ogg", []
          {
              juce::MemoryBlock packet ("Speex   1.2", 11);
              packet.ensureSize (80, true);
              return oggFirstPage (packet);
          } },
        // CAF whose desc chunk names another codec.
        { "ima4.caf", [cafNaming] { return cafNaming ("ima4"); } },
        { "aac.caf", [cafNaming] { return cafNaming ("aac "); } },
        { "mp3.caf", [cafNaming] { return cafNaming (".mp3"); } },
        { "qclp.caf", [cafNaming] { return cafNaming ("Qclp"); } },
        { "mac3.caf", [cafNaming] { return cafNaming ("MAC3"); } },
        // WAVE_FORMAT_EXTENSIBLE whose sub-format is GSM's format tag in the usual GUID.
        { "extensible gsm.wav", [patched]
          {
              const juce::uint32 gsm = juce::ByteOrder::swapIfBigEndian (0x31u);
              return patched (SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 1, "fmt ", 8 + 24, &gsm, 4);
          } },
        { "20000 empty chunks.wav", [written]
          {
              const auto wav = written (SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1);
              return joinChunks (wav, withEmptyChunksBefore (chunksOf (wav, false), "fmt ", 20000), false);
          } },
    };
}
} // namespace obt::test

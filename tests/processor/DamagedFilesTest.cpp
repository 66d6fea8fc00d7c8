// Damaged and crafted files, each made here from a sound written whole: the files that crashed, hung or
// exhausted the host with JUCE's own readers, and those the load's fuzzing found. Each ends in one of the
// load's two refusals with nothing changed, or loads the sound the file really holds.

#include "FileBytes.h"
#include "ProcessorFixture.h"

#include <cstring>

using namespace obt;
using namespace obt::test;

namespace
{
constexpr int rate = 16000;
constexpr int frames = 8000;

float tone (int c, int i) { return onSteps ((c == 0 ? 0.5f : -0.25f) * std::sin (0.03f * (float) i), 16); }

/** Appends a chunk to a RIFF file and has the RIFF size take it in; `claimed` is the size its header gives. */
void appendChunk (juce::MemoryBlock& bytes, const char* id, const juce::MemoryBlock& payload, juce::uint32 claimed)
{
    bytes.append (id, 4);
    const auto size = juce::ByteOrder::swapIfBigEndian (claimed);
    bytes.append (&size, 4);
    bytes.append (payload.getData(), payload.getSize());
    putLittle32 (bytes, 4, (juce::uint32) bytes.getSize() - 8);
}

/** `piece` `times` over, made in one allocation: appending piece by piece reallocates and copies the whole
    block each time, which under a sanitizer takes minutes for a long one. */
juce::MemoryBlock repeated (const char* piece, int times)
{
    const auto length = std::strlen (piece);
    juce::MemoryBlock block (length * (size_t) times);
    for (int i = 0; i < times; ++i)
        block.copyFrom (piece, (int) (length * (size_t) i), length);
    return block;
}
} // namespace

TEST (DamagedFiles, EndInARefusalOrTheSoundTheyHold)
{
    struct Case
    {
        const char* name;
        int format;
        std::function<void (juce::MemoryBlock&)> damage;
        const char* result;   // "" when the file loads, and then holds its `frames` in two channels
    };
    const int wav16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    const Case cases[] = {
        { "rate 4294967295.wav", wav16, [] (auto& b) { putLittle32 (b, find (b, "fmt ") + 12, 0xffffffffu); },
          "Could not open" },
        { "list past the end.wav", wav16, [] (auto& b) { appendChunk (b, "LIST", repeated ("adtllabl", 4), 0x7ffffff0u); }, "" },
        { "deep ixml.wav", wav16, [] (auto& b) { appendChunk (b, "iXML", repeated ("<a>", 200000), 600000); }, "" },
        { "huge cue.wav", wav16, [] (auto& b)
          {
              juce::MemoryBlock cue;
              const auto count = juce::ByteOrder::swapIfBigEndian ((juce::uint32) (64 << 20) / 24);
              cue.append (&count, 4);
              appendChunk (b, "cue ", cue, 64u << 20);
          },
          "" },
        { "huge bext.wav", wav16, [] (auto& b) { appendChunk (b, "bext", repeated ("x", 64), 0x80000000u); }, "" },
        { "channel mask 80000000.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16,
          [] (auto& b) { putLittle32 (b, find (b, "fmt ") + 28, 0x80000000u); }, "" },
        { "damaged setup.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, [] (auto& b)
          {
              // A byte of the page that holds the comment and setup headers, whose checksum then fails.
              const auto second = find (b, "OggS", 4);
              static_cast<char*> (b.getData())[second + 100] ^= 0x80;
          },
          "Could not open" },
    };

    ScratchFolder scratch;
    for (const auto& c : cases)
    {
        const juce::String name (c.name);
        const auto file = scratch.sound (name, c.format, rate, 2, frames, tone);
        auto bytes = bytesOf (file);
        c.damage (bytes);
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));

        Processor p;
        const auto kit = p.kit();
        const auto result = p.loadFile (file);
        if (*c.result != 0)
        {
            EXPECT_TRUE (result == "Could not open " + name + ". Use a WAV or AIFF file." || result == name + " is not a usable sound.") << result;
            EXPECT_TRUE (result.startsWith (c.result)) << result;
            EXPECT_EQ (p.kit(), kit) << name;
            EXPECT_EQ (p.undoDepth(), 0u) << name;
            EXPECT_TRUE (p.status.get().isEmpty()) << name;
            continue;
        }
        ASSERT_EQ (result, "") << name;
        const auto& audio = p.kit()->sample->audio;
        ASSERT_EQ (audio.getNumSamples(), frames) << name;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < frames; i += 11)
                ASSERT_EQ (audio.getSample (ch, i), tone (ch, i)) << name << " " << ch << " " << i;
    }
}

TEST (DamagedFiles, AChainedOggLoadsItsLinksWhileTheyKeepTheFirstOnesRateAndChannels)
{
    // Encoder outputs one after the other. Links of the first one's rate and channel count load one after
    // the other, as oggdec and opusdec decode them; the first link of another rate or channel count ends the
    // sound, and the status says that only the first part is used.
    struct Link
    {
        int format, rate, channels, frames;
    };
    struct Chain
    {
        const char* name;
        std::vector<Link> links;
        size_t joined;   // how many links the sound holds
    };
    const int vorbis = SF_FORMAT_OGG | SF_FORMAT_VORBIS, opus = SF_FORMAT_OGG | SF_FORMAT_OPUS;
    const Chain chains[] = {
        { "two links.ogg", { { vorbis, rate, 2, frames }, { vorbis, rate, 2, 2 * frames } }, 2 },
        { "three links.oga", { { vorbis, rate, 1, frames }, { vorbis, rate, 1, frames / 2 }, { vorbis, rate, 1, frames } }, 3 },
        { "two links.opus", { { opus, rate, 2, frames }, { opus, rate, 2, frames } }, 2 },
        { "vorbis then opus.ogg", { { vorbis, rate, 2, frames }, { opus, rate, 2, frames } }, 2 },
        { "fewer channels after.ogg", { { vorbis, rate, 2, frames }, { vorbis, rate, 1, 3 * frames } }, 1 },
        { "another rate after.ogg", { { vorbis, rate, 2, frames }, { vorbis, 22050, 2, frames }, { vorbis, rate, 2, frames } }, 1 },
    };

    ScratchFolder scratch;
    for (const auto& chain : chains)
    {
        const juce::String name (chain.name);
        juce::MemoryBlock bytes;
        juce::AudioBuffer<float> expected (2, 0);
        for (size_t k = 0; k < chain.links.size(); ++k)
        {
            const auto& link = chain.links[k];
            const auto file = scratch.sound ("link " + juce::String ((int) k) + " of " + name, link.format, link.rate, link.channels, link.frames, tone);
            const auto linkBytes = bytesOf (file);
            bytes.append (linkBytes.getData(), linkBytes.getSize());
            if (k >= chain.joined)
                continue;
            // Each link as it loads alone.
            Processor alone;
            ASSERT_EQ (alone.loadFile (file), "") << name << " " << k;
            const auto& audio = alone.kit()->sample->audio;
            const int at = expected.getNumSamples();
            expected.setSize (2, at + audio.getNumSamples(), true);
            for (int ch = 0; ch < 2; ++ch)
                expected.copyFrom (ch, at, audio, ch, 0, audio.getNumSamples());
        }
        const auto chained = scratch[name];
        ASSERT_TRUE (chained.replaceWithData (bytes.getData(), bytes.getSize()));

        Processor p;
        ASSERT_EQ (p.loadFile (chained), "") << name;
        const auto& audio = p.kit()->sample->audio;
        EXPECT_EQ (p.status.get(), chain.joined < chain.links.size()
                                       ? name + ": only the first part is used."
                                       : name + " loaded: " + juce::String ((int) p.kit()->slices.size()) + " slices.");
        ASSERT_EQ (audio.getNumSamples(), expected.getNumSamples()) << name;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                ASSERT_EQ (audio.getSample (ch, i), expected.getSample (ch, i)) << name << " " << ch << " " << i;
    }
}

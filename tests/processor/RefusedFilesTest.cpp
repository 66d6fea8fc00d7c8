// What the load refuses at once, whatever the file is called, with the kit, the undo history and the status
// as they were: every kind of sound file libsndfile writes that a user of the plug-in does not load, and
// whatever is not a regular file.

#include "CraftedSoundFiles.h"
#include "ProcessorFixture.h"

#include <cmath>
#include <set>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace obt;
using namespace obt::test;

namespace
{
/** The kinds the plug-in loads, as libsndfile names them when it writes them. */
bool loadedKind (int major, int sub)
{
    const std::set<int> pcm { SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8, SF_FORMAT_PCM_16, SF_FORMAT_PCM_24, SF_FORMAT_PCM_32,
                              SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE, SF_FORMAT_ULAW, SF_FORMAT_ALAW };
    switch (major)
    {
        case SF_FORMAT_WAV: case SF_FORMAT_WAVEX: case SF_FORMAT_RF64:
            return pcm.count (sub) > 0 || sub == SF_FORMAT_IMA_ADPCM || sub == SF_FORMAT_MS_ADPCM;
        case SF_FORMAT_AIFF:
            return pcm.count (sub) > 0 || sub == SF_FORMAT_IMA_ADPCM;
        case SF_FORMAT_CAF:
            return pcm.count (sub) > 0 || (sub >= SF_FORMAT_ALAC_16 && sub <= SF_FORMAT_ALAC_32);
        case SF_FORMAT_FLAC:
            return true;
        case SF_FORMAT_OGG:
            return sub == SF_FORMAT_VORBIS || sub == SF_FORMAT_OPUS;
        case SF_FORMAT_MPEG:
            return sub == SF_FORMAT_MPEG_LAYER_III;
        default:
            return false;
    }
}

float tone (int c, int i) { return (c == 0 ? 0.5f : 0.3f) * std::sin (0.05f * (float) i) * (float) ((i / 800) % 2); }

void expectRefused (Processor& p, const juce::File& file)
{
    const LoadState before (p);
    EXPECT_EQ (p.loadFile (file), "Could not open " + file.getFileName() + ". Use a WAV or AIFF file.");
    EXPECT_EQ (LoadState (p), before) << file.getFileName();
}
} // namespace

TEST (RefusedFiles, EveryKindLibsndfileWritesThatThePlugInDoesNotLoadIsRefusedWhateverItsName)
{
    // Every container and codec libsndfile writes, each at the first rate and channel count it takes.
    ScratchFolder scratch;
    Processor p;
    ASSERT_EQ (p.loadFile (scratch.sound ("first.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 4800, tone)), "");

    int majors = 0, subtypes = 0;
    sf_command (nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &majors, sizeof (majors));
    sf_command (nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &subtypes, sizeof (subtypes));
    std::set<int> refusedMajors, refusedSubtypes;
    int loaded = 0;
    for (int m = 0; m < majors; ++m)
    {
        SF_FORMAT_INFO major {};
        major.format = m;
        sf_command (nullptr, SFC_GET_FORMAT_MAJOR, &major, sizeof (major));
        if (major.format == SF_FORMAT_RAW)   // no header: nothing in it says what it is
            continue;
        for (int s = 0; s < subtypes; ++s)
        {
            SF_FORMAT_INFO sub {};
            sub.format = s;
            sf_command (nullptr, SFC_GET_FORMAT_SUBTYPE, &sub, sizeof (sub));

            SF_INFO info {};
            info.format = major.format | sub.format;
            bool writable = false;
            for (const auto& [rate, channels] : { std::pair { 8000, 1 }, { 16000, 1 }, { 44100, 2 }, { 48000, 2 } })
            {
                info.samplerate = rate;
                info.channels = channels;
                if ((writable = sf_format_check (&info) != 0))
                    break;
            }
            const auto name = juce::String (major.name).retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 ")
                              + " " + juce::String (sub.name) + "." + major.extension;
            const auto file = scratch[juce::File::createLegalFileName (name)];
            if (! writable || ! writeSoundFile (file, info.format, info.samplerate, info.channels, info.samplerate / 4, tone))
                continue;
            SCOPED_TRACE (name);

            const auto asWav = scratch[file.getFileNameWithoutExtension() + ".wav"];
            ASSERT_TRUE (file.copyFileTo (asWav));
            if (loadedKind (major.format, sub.format))
            {
                EXPECT_EQ (p.loadFile (file), "");
                EXPECT_EQ (p.loadFile (asWav), "");
                ++loaded;
                continue;
            }
            expectRefused (p, file);
            expectRefused (p, asWav);
            refusedMajors.insert (major.format);
            refusedSubtypes.insert (sub.format);
        }
    }

    // The containers and codecs whose readers nobody here needs, each among them.
    for (const int major : { SF_FORMAT_AU, SF_FORMAT_AVR, SF_FORMAT_IRCAM, SF_FORMAT_MAT4, SF_FORMAT_MAT5, SF_FORMAT_NIST,
                             SF_FORMAT_PAF, SF_FORMAT_PVF, SF_FORMAT_SDS, SF_FORMAT_SVX, SF_FORMAT_VOC, SF_FORMAT_W64,
                             SF_FORMAT_XI, SF_FORMAT_HTK, SF_FORMAT_MPC2K, SF_FORMAT_WVE })
        EXPECT_EQ (refusedMajors.count (major), 1u) << "libsndfile major type 0x" << std::hex << major;
    for (const int sub : { SF_FORMAT_G721_32, SF_FORMAT_G723_24, SF_FORMAT_G723_40, SF_FORMAT_NMS_ADPCM_16,
                           SF_FORMAT_NMS_ADPCM_24, SF_FORMAT_NMS_ADPCM_32, SF_FORMAT_GSM610,
                           SF_FORMAT_DWVW_16, SF_FORMAT_DWVW_24, SF_FORMAT_DPCM_8, SF_FORMAT_DPCM_16 })
        EXPECT_EQ (refusedSubtypes.count (sub), 1u) << "libsndfile sub type 0x" << std::hex << sub;
    EXPECT_GT (loaded, 30);
}

TEST (RefusedFiles, EveryWayPastTheKindsCheckIsRefused)
{
    // Compression types in AIFF, odd and mended COMM chunks, chunks in their thousands, MPEG layers I and II
    // under any name, Ogg FLAC and Speex, CAF and WAVE_FORMAT_EXTENSIBLE of other codecs.
    ScratchFolder scratch;
    Processor p;
    ASSERT_EQ (p.loadFile (scratch.sound ("first.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 4800, tone)), "");
    for (const auto& crafted : waysPastTheKindsCheck (scratch.get()))
    {
        const auto bytes = crafted.bytes();
        const auto file = scratch[crafted.name];
        ASSERT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        expectRefused (p, file);
    }
}

TEST (RefusedFiles, OnlyARegularFileIsOpened)
{
    // Each named like a sound file: a pipe without a writer would keep the load waiting in open, one with a
    // writer that sends nothing in read, for ever.
    ScratchFolder scratch;
    Processor p;
    ASSERT_EQ (p.loadFile (scratch.sound ("first.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 4800, tone)), "");

    const auto pipe = scratch["pipe.wav"];
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    expectRefused (p, pipe);

    // A writer that holds the pipe open (read and write, so that its own open does not wait for a reader).
    const int writer = ::open (pipe.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK);
    ASSERT_GE (writer, 0);
    expectRefused (p, pipe);
    ::close (writer);

    const auto device = scratch["zero.wav"];
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (device, false));
    expectRefused (p, device);

    const auto folder = scratch["folder.wav"];
    ASSERT_TRUE (folder.createDirectory());
    expectRefused (p, folder);
}

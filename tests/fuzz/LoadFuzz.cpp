// Fuzz target: any bytes, as the sound file a user picks in the open dialog or drops on the window.
// libFuzzer drives it in the fuzzing build (scripts/fuzz.sh load); the normal build drives it with random
// mutations of small files of every kind for a few seconds (MutationDriver.cpp). A load must never crash,
// hang or allocate without bound; it either refuses the file with one of its two texts and changes
// nothing, or makes a sound within the load's limits that plays.

#include "FuzzInstance.h"
#include "FuzzTarget.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
using obt::fuzz::require;

/** The one file the inputs are written to, made once per process: the load reads a file. */
std::string inputPath;

void removeInputFile() { ::unlink (inputPath.c_str()); }

void writeInput (const std::uint8_t* data, std::size_t size)
{
    const int fd = ::open (inputPath.c_str(), O_WRONLY | O_TRUNC);
    require (fd >= 0, "the input file cannot be written");
    for (std::size_t done = 0; done < size;)
    {
        const auto n = ::write (fd, data + done, size - done);
        require (n > 0, "the input file cannot be written");
        done += (std::size_t) n;
    }
    ::close (fd);
}

void requireUsableSound (obt::Processor& p, const juce::String& name)
{
    const auto& sound = *p.kit()->sample;
    require (sound.name == name && sound.builtinIndex < 0, "a loaded sound under another name");
    require (obt::isUsableSoundRate (sound.sampleRate), "a sound at a rate outside 8 to 192 kHz");
    require (sound.audio.getNumChannels() == 2, "a sound without two channels");
    const juce::int64 n = sound.audio.getNumSamples();
    require (n >= 64 && n <= obt::longestSoundSamples (sound.sampleRate), "a sound shorter than 64 samples or longer than 30 seconds");
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < (int) n; ++i)
        {
            const float x = sound.audio.getSample (ch, i);
            require (std::isfinite (x) && std::abs (x) <= 1.0f, "a sample beyond full scale or not finite");
        }
    require (p.status.get().startsWith (name), "a load whose status names another file");
    require (p.undoDepth() == 1, "a load that is not one undo step");
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    obt::fuzz::startJuce();
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    folder.createDirectory();
    inputPath = folder.getChildFile ("obt-load-fuzz-XXXXXX").getFullPathName().toStdString();
    const int fd = ::mkstemp (inputPath.data());
    require (fd >= 0, "no temporary file for the inputs");
    ::close (fd);
    std::atexit (removeInputFile);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    writeInput (data, size);
    // Never destroyed, like JUCE itself.
    static auto& instance = *new obt::fuzz::Instance();
    auto& p = instance.reset();
    const auto kit = p.kit();
    const auto status = p.status.get();

    const juce::File file (juce::String::fromUTF8 (inputPath.c_str()));
    const auto name = file.getFileName();
    const auto result = p.loadFile (file);
    if (result.isNotEmpty())
    {
        require (result == "Could not open " + name + ". Use a WAV or AIFF file." || result == name + " is not a usable sound.",
                 "a refusal with another text");
        require (p.kit() == kit && p.undoDepth() == 0 && p.status.get() == status, "a refusal that changed something");
        return 0;
    }
    requireUsableSound (p, name);
    obt::fuzz::requirePlaysFinite (p);
    return 0;
}

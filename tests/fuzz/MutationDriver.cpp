// Drives the state fuzz target where libFuzzer is not at hand: random mutations of real saved states for
// a bounded time, the run that CI makes. The same seed gives the same inputs; when an input crashes the
// program, it is written to "state-fuzz-crash.bin" in the working folder.
//
//   state_fuzz_driver [--seconds S] [--seed N]     mutate for S seconds (3 by default)
//   state_fuzz_driver --write-seeds FOLDER           write the seed states, as libFuzzer's corpus
//   state_fuzz_driver FILE                           run one input, such as a crash that was written

#include "PackedAudio.h"
#include "Processor.h"

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

extern "C" int LLVMFuzzerInitialize (int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size);

namespace
{
juce::MemoryBlock saved (obt::Processor& p)
{
    juce::MemoryBlock block;
    p.getStateInformation (block);
    return block;
}

/** Real states: built-in voices with edits, and short user sounds, stereo and mono. */
std::vector<juce::MemoryBlock> seedStates()
{
    std::vector<juce::MemoryBlock> seeds;
    obt::Processor p;
    seeds.push_back (saved (p));

    p.loadBuiltin (3);
    p.setParam (obt::pid::sliceMode, 1);
    p.setParam (obt::pid::swing, 40);
    p.generateSlot (2, 5u);
    seeds.push_back (saved (p));

    juce::AudioBuffer<float> audio (2, 2400);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, (i % 600 < 200 ? 0.5f : 0.01f) * std::sin (0.05f * (float) (i * (ch + 1))));
    const auto sample = obt::Processor::makeSample (audio, 24000.0, "seed.wav", -1);
    p.publish (std::make_shared<const obt::Kit> (obt::Processor::freshKit (sample, p.sliceSample (*sample), 0.6f, 2)));
    const auto stereo = saved (p);
    seeds.push_back (stereo);

    auto xml = juce::AudioProcessor::getXmlFromBinary (stereo.getData(), (int) stereo.getSize());
    juce::AudioBuffer<float> mono (1, 1000);
    mono.copyFrom (0, 0, audio, 0, 0, 1000);
    xml->getChildByName ("Kit")->setAttribute ("audio", obt::packAudio (mono, 22050.0));
    juce::MemoryBlock monoState;
    juce::AudioProcessor::copyXmlToBinary (*xml, monoState);
    seeds.push_back (monoState);
    return seeds;
}

// Pieces that steer the parsers: XML syntax, numbers at the limits, and the separators of the kit's texts.
const char* const tokens[] = {
    "<", ">", "/>", "</", "<?", "?>", "<!--", "-->", "<![CDATA[", "]]>", "<!DOCTYPE", "&amp;", "&#x", "&#",
    "\"", "'", "=", ";", ":", ",", ".", "-", "-1", "0", "2", "16", "17", "nan", "inf", "-inf", "1e300",
    "2147483647", "-2147483648", "4294967296", "7999", "192001", "builtin=\"", "audio=\"", "slices=\"",
    "p0=\"", "<x>", "</x>", "<PARAM id=\"obt_swing\" value=\"nan\"/>",
};

juce::MemoryBlock mutated (const std::vector<juce::MemoryBlock>& seeds, juce::Random& rng)
{
    auto block = seeds[(size_t) rng.nextInt ((int) seeds.size())];
    const int edits = 1 + rng.nextInt (8);
    for (int e = 0; e < edits; ++e)
    {
        const auto size = (int) block.getSize();
        const int at = size > 0 ? rng.nextInt (size) : 0;
        auto* bytes = static_cast<char*> (block.getData());
        switch (rng.nextInt (6))
        {
            case 0: if (size > 0) bytes[at] = (char) rng.nextInt (256); break;
            case 1: if (size > 0) bytes[at] = "<>/=\"'&#;:,.-0123456789?!x \n"[rng.nextInt (28)]; break;
            case 2: block.removeSection ((size_t) at, (size_t) rng.nextInt (64)); break;
            case 3:
            {
                const auto* token = tokens[rng.nextInt ((int) std::size (tokens))];
                block.insert (token, std::strlen (token), (size_t) at);
                break;
            }
            case 4:
            {
                const int length = juce::jmin (size - at, 1 + rng.nextInt (256));
                const juce::MemoryBlock piece (bytes + at, (size_t) length);
                block.insert (piece.getData(), piece.getSize(), (size_t) rng.nextInt (size + 1));
                break;
            }
            default:
            {
                // The tail of another state
                const auto& other = seeds[(size_t) rng.nextInt ((int) seeds.size())];
                const int from = rng.nextInt ((int) other.getSize());
                block.setSize ((size_t) at);
                block.append (static_cast<const char*> (other.getData()) + from, other.getSize() - (size_t) from);
                break;
            }
        }
    }

    // Most of the time, keep JUCE's framing in step with the new length, so that the text is read to its end.
    if (block.getSize() > 9 && rng.nextInt (4) != 0)
        static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) block.getSize() - 9);
    return block;
}

const juce::MemoryBlock* currentInput = nullptr;

void writeCrashingInput (int signal)
{
    if (currentInput != nullptr)
    {
        const int fd = ::open ("state-fuzz-crash.bin", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
        {
            [[maybe_unused]] const auto written = ::write (fd, currentInput->getData(), currentInput->getSize());
            ::close (fd);
        }
    }
    std::signal (signal, SIG_DFL);
    std::raise (signal);
}

int writeSeeds (const juce::File& folder)
{
    if (! folder.createDirectory())
        return 1;
    int index = 0;
    for (const auto& seed : seedStates())
        if (! folder.getChildFile ("seed-" + juce::String (index++)).replaceWithData (seed.getData(), seed.getSize()))
            return 1;
    std::printf ("%d seed states written to %s\n", index, folder.getFullPathName().toRawUTF8());
    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    LLVMFuzzerInitialize (&argc, &argv);

    if (argc == 2)
    {
        juce::MemoryBlock input;
        if (! juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]).loadFileAsData (input))
            return 1;
        LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (input.getData()), input.getSize());
        return 0;
    }

    double seconds = 3.0;
    juce::int64 seed = 1;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--write-seeds")
            return writeSeeds (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i + 1]));
        if (option == "--seconds")
            seconds = juce::String (argv[i + 1]).getDoubleValue();
        else if (option == "--seed")
            seed = juce::String (argv[i + 1]).getLargeIntValue();
    }

    for (const int signal : { SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL })
        std::signal (signal, writeCrashingInput);

    const auto seeds = seedStates();
    juce::Random rng (seed);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    int runs = 0;
    for (; juce::Time::getMillisecondCounterHiRes() - start < seconds * 1000.0; ++runs)
    {
        const auto input = mutated (seeds, rng);
        currentInput = &input;
        LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (input.getData()), input.getSize());
        currentInput = nullptr;
    }
    std::printf ("%d mutated states restored (seed %lld)\n", runs, (long long) seed);
    return 0;
}

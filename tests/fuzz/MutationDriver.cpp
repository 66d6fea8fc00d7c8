// Drives a fuzz target where libFuzzer is not at hand: random mutations of the target's seeds for a
// bounded time, the run that CI makes. The same seed gives the same inputs; when an input crashes the
// program, it is written to the target's crash file in the working folder.
//
//   DRIVER [--seconds S] [--seed N]          mutate for S seconds (3 by default)
//   DRIVER --write-seeds FOLDER [KIND]        write the seeds (those of one kind), as libFuzzer's corpus
//   DRIVER --write-dict FILE                  write the tokens as libFuzzer's dictionary
//   DRIVER FILE                               run one input, such as a crash that was written

#include "FuzzTarget.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
using namespace obt::fuzz;

juce::MemoryBlock mutated (const std::vector<Seed>& seeds, const std::vector<juce::MemoryBlock>& pieces,
                           const std::string& chars, juce::Random& rng)
{
    auto block = seeds[(size_t) rng.nextInt ((int) seeds.size())].bytes;
    const int edits = 1 + rng.nextInt (8);
    for (int e = 0; e < edits; ++e)
    {
        const auto size = (int) block.getSize();
        const int at = size > 0 ? rng.nextInt (size) : 0;
        auto* bytes = static_cast<char*> (block.getData());
        switch (rng.nextInt (7))
        {
            case 0: if (size > 0) bytes[at] = (char) rng.nextInt (256); break;
            case 1: if (size > 0) bytes[at] = chars[(size_t) rng.nextInt ((int) chars.size())]; break;
            case 2: block.removeSection ((size_t) at, (size_t) rng.nextInt (64)); break;
            case 3:
            {
                const auto& piece = pieces[(size_t) rng.nextInt ((int) pieces.size())];
                block.insert (piece.getData(), piece.getSize(), (size_t) at);
                break;
            }
            case 4:
            {
                // A piece written over what is there: a field of a header set to another value.
                const auto& piece = pieces[(size_t) rng.nextInt ((int) pieces.size())];
                block.copyFrom (piece.getData(), at, juce::jmin (piece.getSize(), (size_t) (size - at)));
                break;
            }
            case 5:
            {
                const int length = juce::jmin (size - at, 1 + rng.nextInt (256));
                const juce::MemoryBlock piece (bytes + at, (size_t) length);
                block.insert (piece.getData(), piece.getSize(), (size_t) rng.nextInt (size + 1));
                break;
            }
            default:
            {
                // The tail of another seed
                const auto& other = seeds[(size_t) rng.nextInt ((int) seeds.size())].bytes;
                const int from = rng.nextInt ((int) other.getSize());
                block.setSize ((size_t) at);
                block.append (static_cast<const char*> (other.getData()) + from, other.getSize() - (size_t) from);
                break;
            }
        }
    }
    mend (block, rng);
    return block;
}

const juce::MemoryBlock* currentInput = nullptr;

void writeCrashingInput (int signal)
{
    if (currentInput != nullptr)
    {
        const int fd = ::open (crashFileName, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0)
        {
            [[maybe_unused]] const auto written = ::write (fd, currentInput->getData(), currentInput->getSize());
            ::close (fd);
        }
    }
    std::signal (signal, SIG_DFL);
    std::raise (signal);
}

int writeDictionary (const juce::File& file)
{
    juce::String text;
    for (const auto& token : tokens())
    {
        text << "\"";
        for (size_t i = 0; i < token.getSize(); ++i)
        {
            const auto byte = (unsigned char) token[i];
            if (byte >= 0x20 && byte < 0x7f && byte != '"' && byte != '\\')
                text << juce::String::charToString ((juce::juce_wchar) byte);
            else
                text << "\\x" << juce::String::toHexString ((int) byte).paddedLeft ('0', 2);
        }
        text << "\"\n";
    }
    return file.replaceWithText (text) ? 0 : 1;
}

int writeSeeds (const juce::File& folder, const juce::String& kind)
{
    if (! folder.createDirectory())
        return 1;
    int written = 0;
    for (const auto& seed : seeds())
    {
        if (kind.isNotEmpty() && ! seed.name.startsWith (kind + "-"))
            continue;
        if (! folder.getChildFile (seed.name).replaceWithData (seed.bytes.getData(), seed.bytes.getSize()))
            return 1;
        ++written;
    }
    std::printf ("%d seeds written to %s\n", written, folder.getFullPathName().toRawUTF8());
    return written > 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    LLVMFuzzerInitialize (&argc, &argv);
    const auto here = juce::File::getCurrentWorkingDirectory();

    if (argc == 3 && std::string (argv[1]) == "--write-dict")
        return writeDictionary (here.getChildFile (argv[2]));
    if (argc >= 3 && std::string (argv[1]) == "--write-seeds")
        return writeSeeds (here.getChildFile (argv[2]), argc >= 4 ? juce::String (argv[3]) : juce::String());

    if (argc == 2)
    {
        juce::MemoryBlock input;
        if (! here.getChildFile (argv[1]).loadFileAsData (input))
            return 1;
        LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (input.getData()), input.getSize());
        return 0;
    }

    double seconds = 3.0;
    juce::int64 seed = 1;
    for (int i = 1; i + 1 < argc; i += 2)
    {
        const std::string option = argv[i];
        if (option == "--seconds")
            seconds = juce::String (argv[i + 1]).getDoubleValue();
        else if (option == "--seed")
            seed = juce::String (argv[i + 1]).getLargeIntValue();
    }

    for (const int signal : { SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL })
        std::signal (signal, writeCrashingInput);

    const auto inputs = seeds();
    const auto pieces = tokens();
    const auto chars = characters();
    juce::Random rng (seed);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    int runs = 0;
    for (; juce::Time::getMillisecondCounterHiRes() - start < seconds * 1000.0; ++runs)
    {
        const auto input = mutated (inputs, pieces, chars, rng);
        currentInput = &input;
        LLVMFuzzerTestOneInput (static_cast<const std::uint8_t*> (input.getData()), input.getSize());
        currentInput = nullptr;
    }
    std::printf ("%d mutated inputs run (seed %lld)\n", runs, (long long) seed);
    return 0;
}

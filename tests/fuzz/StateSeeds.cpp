// The state fuzz target's seeds for the mutation driver and libFuzzer's corpus: real saved states.

#include "FuzzInstance.h"
#include "FuzzTarget.h"
#include "PackedAudio.h"

#include <cmath>
#include <cstring>

namespace obt::fuzz
{
const char* const crashFileName = "state-fuzz-crash.bin";

/** Real states: built-in voices with edits, and short user sounds, stereo and mono. */
std::vector<Seed> seeds()
{
    std::vector<juce::MemoryBlock> states;
    Processor p;
    states.push_back (saved (p));

    p.loadBuiltin (3);
    p.setParam (pid::sliceMode, 1);
    p.setParam (pid::swing, 40);
    p.generateSlot (2, 5u);
    states.push_back (saved (p));

    juce::AudioBuffer<float> audio (2, 2400);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, (i % 600 < 200 ? 0.5f : 0.01f) * std::sin (0.05f * (float) (i * (ch + 1))));
    const auto sample = Processor::makeSample (audio, 24000.0, "seed.wav", -1);
    p.publish (std::make_shared<const Kit> (Processor::freshKit (sample, p.sliceSample (*sample), 0.6f, 2)));
    const auto stereo = saved (p);
    states.push_back (stereo);

    auto xml = juce::AudioProcessor::getXmlFromBinary (stereo.getData(), (int) stereo.getSize());
    juce::AudioBuffer<float> mono (1, 1000);
    mono.copyFrom (0, 0, audio, 0, 0, 1000);
    xml->getChildByName ("Kit")->setAttribute ("audio", packAudio (mono, 22050.0));
    juce::MemoryBlock monoState;
    juce::AudioProcessor::copyXmlToBinary (*xml, monoState);
    states.push_back (monoState);

    std::vector<Seed> named;
    for (const auto& state : states)
        named.push_back ({ "seed-" + juce::String ((int) named.size()), state });
    return named;
}

// Pieces that steer the parsers: XML syntax, numbers at the limits, and the separators of the kit's texts.
std::vector<juce::MemoryBlock> tokens()
{
    std::vector<juce::MemoryBlock> pieces;
    for (const char* token : { "<", ">", "/>", "</", "<?", "?>", "<!--", "-->", "<![CDATA[", "]]>", "<!DOCTYPE", "&amp;",
                               "&#x", "&#", "\"", "'", "=", ";", ":", ",", ".", "-", "-1", "0", "2", "16", "17", "nan",
                               "inf", "-inf", "1e300", "2147483647", "-2147483648", "4294967296", "7999", "192001",
                               "builtin=\"", "audio=\"", "slices=\"", "p0=\"", "<x>", "</x>",
                               "<PARAM id=\"obt_swing\" value=\"nan\"/>" })
        pieces.emplace_back (token, std::strlen (token));
    return pieces;
}

std::string characters() { return "<>/=\"'&#;:,.-0123456789?!x \n"; }

void mend (juce::MemoryBlock& block, juce::Random& rng)
{
    // Most of the time, keep JUCE's framing in step with the new length, so that the text is read to its end.
    if (block.getSize() > 9 && rng.nextInt (4) != 0)
        static_cast<juce::uint32*> (block.getData())[1] = juce::ByteOrder::swapIfBigEndian ((juce::uint32) block.getSize() - 9);
}
} // namespace obt::fuzz

// The saved state: round trips, and damaged or crafted projects, which must never throw, hang, allocate
// without bound or lose what can be kept.

#include "PackedAudio.h"
#include "StateBlock.h"
#include "ProcessorFixture.h"

#include <cmath>
#include <string>

using namespace obt;
using namespace obt::test;

namespace
{
// The status text expected after the kit's packed audio fails to read and built-in voice 0 is
// restored in its place; the fallback tests compare it exactly, so it must match the processor's
// wording character for character.
const juce::String unreadable ("The sound saved in this project could not be read. Soul Ahs is loaded instead.");

// Takes the state through getStateInformation, as a host would store it, so tests can compare
// blocks byte for byte and feed them back through restore.
juce::MemoryBlock saved (Processor& p)
{
    juce::MemoryBlock b;
    p.getStateInformation (b);
    return b;
}

// Hands a block back as a host would; the size is narrowed to int, which is what
// setStateInformation takes.
void restore (Processor& p, const juce::MemoryBlock& b) { p.setStateInformation (b.getData(), (int) b.getSize()); }

/** The processor's state with its XML edited. */
juce::MemoryBlock edited (Processor& p, const std::function<void (juce::XmlElement& root, juce::XmlElement& kit)>& edit)
{
    // Round trip through JUCE's binary XML helpers: read the saved block, let the callback change
    // the tree, then frame it again with copyXmlToBinary so the result is laid out like any saved
    // block.
    const auto b = saved (p);
    auto xml = juce::AudioProcessor::getXmlFromBinary (b.getData(), (int) b.getSize());
    // The callback gets the root and its Kit child, which a saved state holds (the first
    // round-trip test checks this).
    edit (*xml, *xml->getChildByName ("Kit"));
    juce::MemoryBlock out;
    juce::AudioProcessor::copyXmlToBinary (*xml, out);
    return out;
}

/** Packed audio written by hand: any header, `dataBytes` of sample data (-1: what the header says),
    then `trailingZeros` zero bytes, compressed at `level`; with `lowestFirst` the first sample is -32768. */
juce::String packRaw (double rate, int channels, int n, juce::int64 dataBytes = -1, juce::int64 trailingZeros = 0,
                      int level = 6, bool lowestFirst = false)
{
    // A count of -1 means exactly what the header announces, two bytes per sample per channel: 2
    // channels of 5000 samples give 20000 bytes.
    if (dataBytes < 0)
        dataBytes = 2 * (juce::int64) channels * n;
    // Header: the rate as a double, then channels and sample count as ints, then the sample bytes;
    // the "as this plug-in packs" case below is kept only if this matches packAudio's layout.
    juce::MemoryOutputStream raw;
    raw.writeDouble (rate);
    raw.writeInt (channels);
    raw.writeInt (n);
    // Each 16-bit sample is written low byte first: even bytes (i*37)&0xff, odd bytes (i%40)-20,
    // so a high byte stays in -20..19 and no sample reaches -32768; bytes 2 and 3, for example,
    // give 74 and -17, sample -17*256+74 = -4278. With lowestFirst the first two bytes are 0 and
    // -128, making sample 0 exactly -32768.
    for (juce::int64 i = 0; i < dataBytes; ++i)
        raw.writeByte ((char) (lowestFirst && i < 2 ? (i == 0 ? 0 : -128) : i % 2 == 0 ? (i * 37) & 0xff : (i % 40) - 20));

    // The compressor lives in its own scope so its destructor finishes the stream before the
    // compressed bytes are read below; reading inside the scope would give a truncated stream.
    juce::MemoryOutputStream compressed;
    {
        juce::GZIPCompressorOutputStream zip (compressed, level);
        zip.write (raw.getData(), raw.getDataSize());
        // One zeroed mebibyte is written over and over, so hundreds of mebibytes of trailing zeros
        // never sit in memory at once: 256 MiB takes 256 writes.
        const juce::HeapBlock<char> zeros (1 << 20, true);
        for (juce::int64 left = trailingZeros; left > 0; left -= 1 << 20)
            zip.write (zeros, (size_t) juce::jmin ((juce::int64) 1 << 20, left));
    }
    // JUCE's base64 text: a byte count, a dot, then the encoded characters, the form the base64
    // test edits around.
    return compressed.getMemoryBlock().toBase64Encoding();
}

// Turns the kit into a user sound (builtin -1) named mine.wav; each slice is three numbers in the
// order of Slice's fields, and the two defaults lie within the first 200 samples.
juce::MemoryBlock withUserAudio (Processor& p, const juce::String& audio, const juce::String& slices = "1:0:100,2:100:200")
{
    return edited (p, [&] (juce::XmlElement&, juce::XmlElement& kit)
                   {
                       kit.setAttribute ("builtin", -1);
                       kit.setAttribute ("name", "mine.wav");
                       kit.setAttribute ("audio", audio);
                       kit.setAttribute ("slices", slices);
                       // Slot 0 holds two steps separated by a semicolon, on slices 1 and 2, so a
                       // fallback test can still find slice 2 at its second step.
                       kit.setAttribute ("p0", "1,1,1,0,0,1;2,1,1,0,0,1");
                   });
}

// Saved parameters are children of the root with id and value attributes; every child whose id
// matches is changed, and an unknown id changes nothing. The value goes through var::toString, so
// texts such as "nan" arrive as written.
void setSavedValue (juce::XmlElement& root, const juce::String& id, const juce::var& value)
{
    for (auto* param : root.getChildIterator())
        if (param->getStringAttribute ("id") == id)
            param->setAttribute ("value", value.toString());
}

/** The XML text of a state block, and a block framed the same way around any text. */
juce::String textOf (const juce::MemoryBlock& b) { return juce::String::fromUTF8 (static_cast<const char*> (b.getData()) + 8, (int) b.getSize() - 9); }

// Rebuilds the frame copyXmlToBinary writes: the same fixed first int, the text's length, the
// text, then one zero byte. That is why textOf skips 8 bytes and drops 9: the 8-byte header and
// the zero.
juce::MemoryBlock framed (const juce::String& text)
{
    juce::MemoryOutputStream out;
    out.writeInt (0x21324356);
    // The length counts UTF-8 bytes, not characters, which differ once the text holds a multi-byte
    // character.
    out.writeInt ((int) text.getNumBytesAsUTF8());
    out << text;
    out.writeByte (0);
    return out.getMemoryBlock();
}

// Compares bit for bit; any difference in channel count, length or a single sample is a mismatch.
bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (! std::equal (a.getReadPointer (c), a.getReadPointer (c) + a.getNumSamples(), b.getReadPointer (c)))
            return false;
    return true;
}

/** A block's bytes, to compare: comparing two empty blocks themselves hands their null data to memcmp. */
std::vector<char> bytesOf (const juce::MemoryBlock& b)
{
    // An empty block gives an empty range, so no byte is read.
    const auto* data = static_cast<const char*> (b.getData());
    return { data, data + b.getSize() };
}

// Checks getValue, the normalised value a host sees, for every parameter; one NaN or infinity
// fails.
bool allParametersFinite (Processor& p)
{
    for (auto* param : p.getParameters())
        if (! std::isfinite (param->getValue()))
            return false;
    return true;
}
} // namespace

//==============================================================================
TEST (State, RoundTripsABuiltInVoiceIntoAnIdenticalState)
{
    // Each change lands in a different part of the state, parameters, voice choice, a generated
    // slot (seed 77) and a hand-edited step, so the round trip must carry them all.
    Processor a;
    a.setParam (pid::swing, 33);
    a.setParam (pid::delayTime, 4);
    a.loadBuiltin (2);
    a.generateSlot (5, 77u);
    a.editKit ([] (Kit& k) { k.patterns[1][3] = { k.slices.front().id, 0.5f, 0.25f, -7, 3, true }; }, true);

    const auto state = saved (a);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    ASSERT_NE (xml, nullptr);
    // The root tag the processor accepts; a later test shows a block whose tag differs even only
    // in case is refused.
    EXPECT_TRUE (xml->hasTagName ("FRWOrbitone"));
    const auto* kit = xml->getChildByName ("Kit");
    ASSERT_NE (kit, nullptr);
    // The Kit element comes after every parameter child.
    EXPECT_EQ (xml->getChildElement (xml->getNumChildElements() - 1), kit);
    EXPECT_EQ (kit->getIntAttribute ("builtin"), 2);
    // A built-in voice is saved by its index alone, with no audio text.
    EXPECT_FALSE (kit->hasAttribute ("audio"));

    Processor b;
    // b is given an undo entry first, so a depth of 0 afterwards shows restoring clears the
    // history.
    b.editKit ([] (Kit&) {}, true);
    restore (b, state);
    // Saving straight after restoring must give the same bytes.
    EXPECT_EQ (saved (b), state);
    EXPECT_EQ (b.undoDepth(), 0u);
    // Pointer equality: the restored kit shares the built-in sample object.
    EXPECT_EQ (b.kit()->sample, builtinSample (2));
    EXPECT_EQ (b.kit()->slices, a.kit()->slices);
    for (int i = 0; i < patternSlots; ++i)
        EXPECT_EQ (toString (b.kit()->patterns[(size_t) i]), toString (a.kit()->patterns[(size_t) i])) << "slot " << i;
    EXPECT_EQ (rawParam (b, pid::swing), 33.0f);
    EXPECT_TRUE (b.status.get().isEmpty());
}

TEST (State, RoundTripsAUserSoundAsSixteenBitAudio)
{
    ScratchFolder scratch;
    Processor a;
    // Left at 0.9 and right at -0.4 of the same bursts, so the channels differ and swapping them
    // would fail.
    ASSERT_EQ (a.loadFile (scratch.wav ("voice.wav", 44100, 2, 44100, [] (int c, int i) { return (c == 0 ? 0.9f : -0.4f) * bursts (i); })), "");
    const auto state = saved (a);

    Processor b;
    restore (b, state);
    EXPECT_EQ (saved (b), state);
    const auto& restored = *b.kit()->sample;
    EXPECT_EQ (restored.name, "voice.wav");
    EXPECT_EQ (restored.builtinIndex, -1);
    EXPECT_EQ (restored.sampleRate, 44100.0);
    const auto& original = a.kit()->sample->audio;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < original.getNumSamples(); i += 7)
            ASSERT_NEAR (restored.audio.getSample (c, i), original.getSample (c, i), 0.5f / 32767.0f + 1.0e-7f);
    EXPECT_EQ (b.kit()->slices, a.kit()->slices);
}

TEST (State, KeepsThePackedTextItReadWhenPackingAgainWouldStoreTheSameSamples)
{
    // The literal form packs every restored sound again; a text of exactly the samples that packing would
    // store is kept instead, byte for byte, however it was compressed.
    struct Case { juce::String text; bool kept; const char* what; };
    // Kept only when the inflated bytes are exactly what packing the restored audio would store;
    // level 9 changes only the compression. A mono header is repacked as two channels, extra bytes
    // exceed the header, and -32768 is below the -32767 that -1.0 packs to.
    const Case cases[] = {
        { packRaw (22050, 2, 5000), true, "as this plug-in packs" },
        { packRaw (22050, 2, 5000, -1, 0, 9), true, "compressed harder" },
        { packRaw (22050, 1, 5000), false, "one channel" },
        { packRaw (22050, 2, 5000, -1, 100), false, "bytes behind the samples" },
        { packRaw (22050, 2, 5000, -1, 0, 6, true), false, "a sample at -32768" },
    };
    for (const auto& c : cases)
    {
        Processor p;
        restore (p, withUserAudio (p, c.text));
        const auto& sample = *p.kit()->sample;
        ASSERT_EQ (sample.builtinIndex, -1) << c.what;
        // What packAudio makes of the restored audio; when the text is not kept, packedAudio must
        // be exactly this.
        const auto repacked = packAudio (sample.audio, sample.sampleRate);
        EXPECT_EQ (sample.packedAudio, c.kept ? c.text : repacked) << c.what;
        // Either way, the stored text must decode to the same samples as the repacked one.
        EXPECT_TRUE (sameAudio (unpackAudio (sample.packedAudio)->audio, unpackAudio (repacked)->audio)) << c.what;

        // Saving again and again stores the same bytes, and they restore the sound they hold.
        const auto first = saved (p);
        EXPECT_EQ (saved (p), first) << c.what;
        // A second processor restored from the saved block must save the same bytes again.
        Processor q;
        restore (q, first);
        EXPECT_EQ (saved (q), first) << c.what;
        EXPECT_TRUE (sameAudio (q.kit()->sample->audio, unpackAudio (sample.packedAudio)->audio)) << c.what;
    }
}

TEST (State, ReadsBase64ExactlyAsJuceDoes)
{
    // A fixed seed makes the 300 rounds repeat exactly.
    juce::Random rng (21);
    const juce::String extras[] = { " ", "\n", "/", ":", "@", "[", "|", "~", juce::String::fromUTF8 ("\xc3\xa9") };
    for (int round = 0; round < 300; ++round)
    {
        juce::MemoryBlock bytes ((size_t) rng.nextInt (200), true);
        rng.fillBitsRandomly (bytes.getData(), bytes.getSize());
        auto text = bytes.toBase64Encoding();

        // Now and then: characters outside the alphabet, inside and outside the range JUCE looks up, one
        // beyond ASCII, and a count larger or smaller than the characters carry.
        for (int e = rng.nextInt (4); --e >= 0;)
        {
            // Insertion positions run from just after the dot to the end, so the count before the
            // dot is never touched: for "3.AAAA" the dot is at 1 and positions 2 to 6 are drawn.
            const int dot = text.indexOfChar ('.');
            text = text.replaceSection (dot + 1 + rng.nextInt (text.length() - dot), 0,
                                        extras[(size_t) rng.nextInt ((int) std::size (extras))]);
        }
        // Every seventh round the count becomes the true size plus 0 to 19, keeping the text from
        // the dot on.
        if (round % 7 == 0)
            text = juce::String ((int) bytes.getSize() + rng.nextInt (20)) + text.fromFirstOccurrenceOf (".", true, false);

        juce::MemoryBlock expected;
        // JUCE's decoder is the reference and must accept each text made here.
        ASSERT_TRUE (expected.fromBase64Encoding (text));
        // The second argument caps the announced count; 1 MiB is far above the 199 bytes drawn
        // here.
        const auto ours = fromBase64 (text, 1 << 20);
        ASSERT_TRUE (ours.has_value()) << text;
        EXPECT_EQ (bytesOf (*ours), bytesOf (expected)) << text;
    }
    // No dot, or a count (1000) above the cap (999), gives nothing at all.
    EXPECT_FALSE (fromBase64 ("no dot here", 100).has_value());
    EXPECT_FALSE (fromBase64 ("1000.AAAA", 999).has_value());
}

TEST (State, RestoresAMonoPackedSoundAsTwoEqualChannels)
{
    Processor p;
    restore (p, withUserAudio (p, packRaw (22050, 1, 5000)));
    const auto& s = *p.kit()->sample;
    // A mono sound is restored as two channels; the loop checks they hold the same samples.
    ASSERT_EQ (s.audio.getNumChannels(), 2);
    ASSERT_EQ (s.audio.getNumSamples(), 5000);
    for (int i = 0; i < 5000; ++i)
        ASSERT_EQ (s.audio.getSample (0, i), s.audio.getSample (1, i));
    EXPECT_EQ (s.sampleRate, 22050.0);
    // Both default slices fit in 5000 samples, so they are kept as saved.
    EXPECT_EQ (p.kit()->slices, (std::vector<Slice> { { 1, 0, 100 }, { 2, 100, 200 } }));
    EXPECT_TRUE (p.status.get().isEmpty());
}

TEST (State, FallsBackToSoulAhsForEveryUnreadableSound)
{
    Processor p;
    // Malformed text, counts that are negative, huge or past 64 bits, data that is not zlib, rates
    // 7999 and 192001 just outside the edges accepted below, a NaN rate, one byte short, 3 or 0
    // channels, 0 or negative samples, a count of 2^30 with 64 bytes, one sample over 30 seconds
    // at 8000 Hz, a cut base64 tail, and data shorter than the 16-byte header.
    const juce::String bad[] = {
        "",
        "no dot here",
        "-1.AAAA",
        "2000000000.AAAA",
        "99999999999999999999.AAAA",
        "8.abc",   // fewer characters than the count needs
        juce::MemoryBlock ("not zlib data at all", 20).toBase64Encoding(),
        packRaw (7999, 2, 1000),
        packRaw (192001, 2, 1000),
        packRaw (std::nan (""), 2, 1000),
        packRaw (48000, 2, 1000, 3999),   // one byte short
        packRaw (48000, 3, 1000),
        packRaw (48000, 0, 1000),
        packRaw (48000, 2, 0),
        packRaw (48000, 2, -5),
        packRaw (48000, 2, 1 << 30, 64),
        packRaw (8000, 2, 8000 * 30 + 1),
        packRaw (48000, 2, 10).dropLastCharacters (3),
        [] {   // fewer than 16 bytes once inflated
            juce::MemoryOutputStream compressed;
            // The unnamed compressor is destroyed at the end of this statement, finishing the
            // stream before it is read on the next line.
            juce::GZIPCompressorOutputStream (compressed, 6).write ("0123456789", 10);
            return compressed.getMemoryBlock().toBase64Encoding();
        }(),
    };
    for (const auto& audio : bad)
    {
        // Setting "before" first proves that each restore writes the status itself.
        p.status.set ("before");
        restore (p, withUserAudio (p, audio));
        // The fallback is built-in voice 0, the shared object itself.
        EXPECT_EQ (p.kit()->sample, builtinSample (0)) << audio.substring (0, 40);
        EXPECT_EQ (p.status.get(), unreadable) << audio.substring (0, 40);
        // the rest of the kit is still read, against the length of voice 0
        EXPECT_EQ (p.kit()->slices, (std::vector<Slice> { { 1, 0, 100 }, { 2, 100, 200 } }));
        // The pattern is still read: its second step keeps slice 2.
        EXPECT_EQ (p.kit()->patterns[0][1].slice, 2);
    }
}

TEST (State, AcceptsPackedSoundsAtTheEdgesOfItsLimits)
{
    Processor p;
    // 8000 Hz at exactly 30 seconds (240000 samples) and 192000 Hz; with 7999, 192001 and 240001
    // samples above, these bound the accepted range on both sides.
    const std::pair<double, int> edges[] = { { 8000.0, 8000 * 30 }, { 192000.0, 1000 } };
    for (const auto& [rate, n] : edges)
    {
        restore (p, withUserAudio (p, packRaw (rate, 2, n)));
        EXPECT_EQ (p.kit()->sample->sampleRate, rate);
        EXPECT_EQ (p.kit()->sample->audio.getNumSamples(), n);
        EXPECT_TRUE (p.status.get().isEmpty());
    }
}

TEST (State, PacksSamplesBeyondFullScaleAsFullScale)
{
    juce::AudioBuffer<float> loud (2, 4);
    const float in[] = { 1.0e30f, -1.0e30f, 2.0f, -0.25f };
    for (int i = 0; i < 4; ++i)
        loud.setSample (0, i, in[i]);
    // The right channel copies the left, so both hold the same four values.
    loud.copyFrom (1, 0, loud, 0, 0, 4);

    const auto back = unpackAudio (packAudio (loud, 48000.0));
    ASSERT_TRUE (back.has_value());
    // Beyond full scale clips to ±1; -0.25 is -8191.75 steps, rounded to -8192, so it returns as
    // -8192/32767 rather than exactly -0.25.
    const float expected[] = { 1.0f, -1.0f, 1.0f, -8192.0f / 32767.0f };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (back->audio.getSample (0, i), expected[i]) << i;
}

TEST (State, ReadsOnlyWhatThePackedHeaderAnnounces)
{
    Processor p;
    // 100 samples, then 256 MB of zeros that inflate from a few hundred kilobytes
    restore (p, withUserAudio (p, packRaw (48000, 2, 100, -1, (juce::int64) 256 << 20), "1:0:50"));
    // Only the 100 announced samples are kept, and the slice list 1:0:50 fits them, so no message
    // is set.
    EXPECT_EQ (p.kit()->sample->audio.getNumSamples(), 100);
    EXPECT_TRUE (p.status.get().isEmpty());
}

TEST (State, IgnoresBlocksThatAreNotItsOwn)
{
    // Swing at 20, one undo entry and the current kit pointer are what every refused block below
    // must leave unchanged.
    Processor p;
    p.setParam (pid::swing, 20);
    p.editKit ([] (Kit&) {}, true);
    const auto kitBefore = p.kit();

    // The parameters stay readable; only the root tag is changed, and the first child's value with
    // it, which must not take effect.
    const auto foreign = edited (p, [] (juce::XmlElement& root, juce::XmlElement&)
                                 {
                                     root.setTagName ("SomethingElse");
                                     root.getChildElement (0)->setAttribute ("value", 3);
                                 });
    const auto otherCase = edited (p, [] (juce::XmlElement& root, juce::XmlElement&)
                                   {
                                       root.setTagName ("frworbitone");
                                       setSavedValue (root, pid::swing, 45);
                                   });
    // An attribute named base64:x announcing two billion bytes with none following; the swing
    // change saved with it must not take effect either.
    const auto binary = edited (p, [] (juce::XmlElement& root, juce::XmlElement& kit)
                                {
                                    kit.setAttribute ("base64:x", "2000000000.");
                                    setSavedValue (root, pid::swing, 45);
                                });
    // JUCE's text functions would step past the end of a broken multi-byte sequence
    auto brokenText = saved (p);
    // Finds p0's value in the XML text after the 8-byte header; the next edit replaces its first
    // character with 0xf0, which opens a four-byte UTF-8 sequence that the following characters do
    // not continue.
    const int p0 = juce::String::fromUTF8 (static_cast<const char*> (brokenText.getData()) + 8, (int) brokenText.getSize() - 8).indexOf ("p0=\"");
    ASSERT_GT (p0, 0);
    static_cast<char*> (brokenText.getData())[8 + p0 + 4] = (char) 0xf0;

    // Texts that would crash or hang JUCE's XML parser: nesting deep enough to overflow the stack, a
    // processing instruction before text, which it reads for ever, and an entity that expands itself.
    const auto text = textOf (edited (p, [] (juce::XmlElement& root, juce::XmlElement&) { setSavedValue (root, pid::swing, 45); }));
    // 100000 elements opened and never closed.
    std::string deep;
    for (int i = 0; i < 100000; ++i)
        deep += "<x>";
    const auto nested = framed (text.replace ("</FRWOrbitone>", juce::String (deep) + "</FRWOrbitone>"));
    const auto spinning = framed (text.replace ("</FRWOrbitone>", "<?x?>a</FRWOrbitone>"));
    const auto expanding = framed ("<!DOCTYPE FRWOrbitone [<!ENTITY a \"&xa;\">]>" + text.replace ("</FRWOrbitone>", "&a;</FRWOrbitone>"));
    // This block parses, so any refusal of the others comes from their edits and not from the
    // framing.
    const auto plain = framed (text);   // as saved, but for the swing: readable
    ASSERT_NE (readStateXml (plain.getData(), (int) plain.getSize()), nullptr);

    // sizeof keeps the terminating zero; an empty block is tried too.
    const char garbage[] = "definitely not a state block";
    for (const auto& block : { foreign, otherCase, binary, brokenText, nested, spinning, expanding,
                               juce::MemoryBlock (garbage, sizeof (garbage)), juce::MemoryBlock() })
    {
        restore (p, block);
        // Each block is refused whole: swing, kit pointer and undo depth are as before.
        EXPECT_EQ (rawParam (p, pid::swing), 20.0f);
        EXPECT_EQ (p.kit(), kitBefore);
        EXPECT_EQ (p.undoDepth(), 1u);
    }
}

TEST (State, WithoutAKitRestoresOnlyTheParameters)
{
    Processor p;
    // The swing change is the only thing left to restore once the Kit is gone.
    auto noKit = edited (p, [] (juce::XmlElement& root, juce::XmlElement& kit)
                         {
                             root.removeChildElement (&kit, true);
                             setSavedValue (root, pid::swing, 45);
                         });
    // The undo entry and kit pointer are taken after noKit is saved, so restoring must leave both
    // untouched.
    p.editKit ([] (Kit&) {}, true);
    const auto kitBefore = p.kit();
    restore (p, noKit);
    EXPECT_EQ (rawParam (p, pid::swing), 45.0f);
    EXPECT_EQ (p.kit(), kitBefore);
    EXPECT_EQ (p.undoDepth(), 1u);
}

TEST (State, ReplacesValuesThatAreNotFiniteByTheDefaults)
{
    Processor p;
    // 1e300 parses as a finite double but is beyond float range; with NaN and -inf it must end as
    // the parameter's default, which the expectations below give as 0, -3 and 20000.
    const auto state = edited (p, [] (juce::XmlElement& root, juce::XmlElement&)
                               {
                                   setSavedValue (root, pid::swing, "nan");
                                   setSavedValue (root, pid::volume, "-inf");
                                   setSavedValue (root, pid::tone, "1e300");
                               });
    // Swing is set to 50 first, so 0 afterwards proves the restore replaced it.
    p.setParam (pid::swing, 50);
    restore (p, state);
    EXPECT_TRUE (allParametersFinite (p));
    EXPECT_EQ (rawParam (p, pid::swing), 0.0f);
    EXPECT_EQ (rawParam (p, pid::volume), -3.0f);
    EXPECT_EQ (rawParam (p, pid::tone), 20000.0f);
}

TEST (State, ReadsSliceListsStrictly)
{
    Processor p;
    // Restores voice 0 with the given slice text and one step on slice 1, and returns the slices
    // that result.
    const auto sliced = [&] (const juce::String& text)
    {
        restore (p, edited (p, [&] (juce::XmlElement&, juce::XmlElement& kit)
                            {
                                kit.setAttribute ("builtin", 0);
                                kit.setAttribute ("slices", text);
                                kit.setAttribute ("p0", "1,1,1,0,0,1");
                            }));
        return p.kit()->slices;
    };
    // Slicing voice 0 afresh: what any rejected list must give.
    const auto fresh = p.sliceSample (*builtinSample (0));
    const int n = builtinSample (0)->audio.getNumSamples();

    // Ids need not be in order, and a gap between slices is allowed.
    EXPECT_EQ (sliced ("2:0:100,1:100:200"), (std::vector<Slice> { { 2, 0, 100 }, { 1, 100, 200 } }));
    EXPECT_EQ (sliced ("1:0:100,3:150:200"), (std::vector<Slice> { { 1, 0, 100 }, { 3, 150, 200 } }));
    // One bad entry rejects the whole list: a one-sample slice, an overlap, a trailing or empty
    // entry, too few or too many fields, id 0, a negative start, a repeated id, an end at the
    // lowest int, or no text.
    for (const auto& bad : { "1:0:100,2:100:101", "1:0:100,2:50:200", "1:0:100,", "1:0:100,,2:100:200", "1:0", "0:0:100",
                             "1:-5:100", "1:0:100,1:100:200", "1:0:100:7", "1:1:-2147483648", "" })
        EXPECT_EQ (sliced (bad), fresh) << bad;
    // An end exactly at the sound's length is kept; one past it is rejected.
    EXPECT_EQ (sliced ("1:0:" + juce::String (n + 1)), fresh);
    EXPECT_EQ (sliced ("1:0:" + juce::String (n)), (std::vector<Slice> { { 1, 0, n } }));

    // Seventeen back-to-back slices of 100 samples; the list is cut to the first 16 rather than
    // rejected.
    juce::StringArray seventeen;
    for (int i = 0; i < 17; ++i)
        seventeen.add (juce::String (i + 1) + ":" + juce::String (i * 100) + ":" + juce::String (i * 100 + 100));
    const auto cut = sliced (seventeen.joinIntoString (","));
    ASSERT_EQ (cut.size(), 16u);
    EXPECT_EQ (cut.back(), (Slice { 16, 1500, 1600 }));
}

TEST (State, ReadsPatternTextsLenientlyAgainstTheRestoredSlices)
{
    Processor p;
    restore (p, edited (p, [] (juce::XmlElement&, juce::XmlElement& kit)
                        {
                            kit.setAttribute ("builtin", 0);
                            kit.setAttribute ("slices", "1:0:100,2:100:200");
                            // Step 0 is kept as read, while the unreadable step and the one on
                            // slice 7 are left empty; removing p1 gives an empty pattern.
                            kit.setAttribute ("p0", "2,0.5,0.25,3,1,2;bad;7,1,1,0,0,1");   // slice 7 is gone
                            kit.removeAttribute ("p1");
                        }));
    Pattern expected {};
    expected[0] = { 2, 0.5f, 0.25f, 3, 2, true };
    EXPECT_EQ (toString (p.kit()->patterns[0]), toString (expected));
    EXPECT_EQ (toString (p.kit()->patterns[1]), toString (Pattern {}));
}

TEST (State, GeneratesAFreshKitWhenNoSlotHasAHit)
{
    Processor p;
    const auto state = edited (p, [] (juce::XmlElement& root, juce::XmlElement& kit)
                               {
                                   // Even slots hit slice 99, which does not exist, and odd slots
                                   // are unreadable, so no slot keeps a hit.
                                   for (int i = 0; i < 8; ++i)
                                       kit.setAttribute ("p" + juce::String (i), i % 2 == 0 ? "99,1,1,0,0,1" : "garbage;;;");
                                   setSavedValue (root, pid::style, 3);
                                   setSavedValue (root, pid::amount, 80);
                               });
    restore (p, state);
    const auto k = p.kit();
    EXPECT_TRUE (anyHits (*k));
    // The new patterns come from the restored parameters: amount 80 becomes 0.8, with style 3.
    EXPECT_EQ (k->patterns, Processor::freshKit (k->sample, k->slices, 0.8f, 3).patterns);
}

TEST (State, KeepsRestoredSlicesWhenAResliceWasPending)
{
    Processor p;
    const auto state = edited (p, [] (juce::XmlElement&, juce::XmlElement& kit) { kit.setAttribute ("slices", "1:0:1000,2:1000:2000"); });
    // Restoring after this must win over the re-slice that handleAsyncUpdate runs below, and leave
    // no undo entry.
    p.setParam (pid::sliceMode, 1);   // a re-slice is now pending
    restore (p, state);
    p.handleAsyncUpdate();
    EXPECT_EQ (p.kit()->slices, (std::vector<Slice> { { 1, 0, 1000 }, { 2, 1000, 2000 } }));
    EXPECT_EQ (p.undoDepth(), 0u);
}

TEST (State, TakesMissingOrOutOfRangeVoiceIndicesAsTheNearestVoice)
{
    Processor p;
    // A missing index gives voice 0 and 99 gives voice 6, the highest the test expects.
    restore (p, edited (p, [] (juce::XmlElement&, juce::XmlElement& kit) { kit.removeAttribute ("builtin"); }));
    EXPECT_EQ (p.kit()->sample, builtinSample (0));
    restore (p, edited (p, [] (juce::XmlElement&, juce::XmlElement& kit) { kit.setAttribute ("builtin", 99); }));
    EXPECT_EQ (p.kit()->sample, builtinSample (6));
}

TEST (State, SurvivesRandomDamage)
{
    // A bounded stand-in for fuzzing: flipped, dropped and repeated bytes of a real state, with and without
    // a user sound. Nothing may throw, hang or leave a parameter that is not finite.
    ScratchFolder scratch;
    Processor source;
    ASSERT_EQ (source.loadFile (scratch.wav ("fuzz.wav", 48000, 1, 4800, [] (int, int i) { return bursts (i, 1200); })), "");
    // One seed is a real saved state with a mono user sound of 4800 samples, the other a crafted
    // one of 300 packed samples.
    const juce::MemoryBlock seeds[] = { saved (source), withUserAudio (source, packRaw (48000, 1, 300)) };

    Processor p;
    juce::Random rng (99);
    for (int round = 0; round < 300; ++round)
    {
        // The seeds alternate, each round damaging a fresh copy.
        auto block = seeds[round % 2];
        auto* bytes = static_cast<juce::uint8*> (block.getData());
        const int edits = 1 + rng.nextInt (8);
        for (int e = 0; e < edits; ++e)
        {
            // The position is drawn from the block's current size, which shrinks after each
            // removal.
            const int at = rng.nextInt ((int) block.getSize());
            switch (rng.nextInt (3))
            {
                case 0: bytes[at] = (juce::uint8) rng.nextInt (256); break;
                // Characters used in numbers and lists, so damaged values often still parse and
                // reach the range checks.
                case 1: bytes[at] = (juce::uint8) "0123456789.:,;-e"[rng.nextInt (16)]; break;
                // The block is changed by the removal, so the byte pointer is fetched again before
                // the next edit.
                default: block.removeSection ((size_t) at, (size_t) rng.nextInt (16)); bytes = static_cast<juce::uint8*> (block.getData()); break;
            }
        }
        restore (p, block);
        ASSERT_TRUE (allParametersFinite (p)) << round;
        ASSERT_NE (p.kit(), nullptr);
        ASSERT_NE (p.kit()->sample, nullptr);
        // At most 16 slices, as the seventeen-slice test shows the list is cut there.
        ASSERT_LE (p.kit()->slices.size(), 16u);
    }
}

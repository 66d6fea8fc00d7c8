// The plug-in's state in the host's project: the parameter tree with a "Kit" child holding the sound (a
// built-in voice's index, or the packed audio of a user's file), the slice list and the eight pattern
// texts. A saved project comes back from outside: restoring trusts nothing in it, falls back to something
// playable for every part it cannot read, and lets no exception reach the host.

#include "Processor.h"

#include "PackedAudio.h"
#include "StateBlock.h"

#include <cmath>
#include <set>

namespace obt
{
namespace
{
const juce::Identifier kitType { "Kit" };
const juce::Identifier builtinProp { "builtin" };
const juce::Identifier nameProp { "name" };
const juce::Identifier audioProp { "audio" };
const juce::Identifier slicesProp { "slices" };
const juce::Identifier paramValueProp { "value" };
const juce::Identifier paramIdProp { "id" };

const char* const unreadableSound = "The sound saved in this project could not be read. Soul Ahs is loaded instead.";

juce::Identifier patternProp (int slot) { return "p" + juce::String (slot); }

/** The parameter tree keeps no kit of its own: the kit is written from, and read into, the kit store. */
void removeKitChildren (juce::ValueTree& tree)
{
    for (auto old = tree.getChildWithName (kitType); old.isValid(); old = tree.getChildWithName (kitType))
        tree.removeChild (old, nullptr);
}

juce::String sliceText (const std::vector<Slice>& slices)
{
    juce::StringArray items;
    for (const auto& s : slices)
        items.add (juce::String (s.id) + ":" + juce::String (s.start) + ":" + juce::String (s.end));
    return items.joinIntoString (",");
}

/** The slice list of a saved kit, against a sound of n samples; empty when any item is unusable. */
std::vector<Slice> readSliceText (const juce::String& text, int n)
{
    std::vector<Slice> slices;
    std::set<int> ids;
    for (const auto& item : juce::StringArray::fromTokens (text, ",", ""))
    {
        const auto pieces = juce::StringArray::fromTokens (item, ":", "");
        if (pieces.size() != 3)
            return {};
        const Slice s { pieces[0].getIntValue(), pieces[1].getIntValue(), pieces[2].getIntValue() };
        // 64 bits: a start of 1 and an end of -2^31 would pass as a long slice in 32
        const bool valid = s.id >= 1 && s.start >= 0 && s.end <= n && (juce::int64) s.end - s.start >= 2
                           && (slices.empty() || s.start >= slices.back().end)
                           && ids.insert (s.id).second;   // a repeated id would make two slices one
        if (! valid)
            return {};
        slices.push_back (s);
    }
    if (slices.size() > (size_t) maxSlices)
        slices.resize ((size_t) maxSlices);
    return slices;
}

/** Values that are not finite pass the parameters' range clamps; such a value becomes the default. */
void replaceNonFiniteValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& apvts)
{
    for (auto child : tree)
    {
        if (! child.hasProperty (paramValueProp))
            continue;
        const auto value = (float) (double) child.getProperty (paramValueProp);
        if (std::isfinite (value))
            continue;
        if (auto* param = apvts.getParameter (child.getProperty (paramIdProp).toString()))
            child.setProperty (paramValueProp, param->convertFrom0to1 (param->getDefaultValue()), nullptr);
        else
            child.removeProperty (paramValueProp, nullptr);
    }
}

/** The slot that a restored tree sets the "Variation" parameter to, as the parameter state takes it (the
    last entry of that id; one without a value stands for the default) and as the parameter rounds and
    clamps it; -1 where the tree has no entry and the parameter keeps its value. */
int restoredSlot (const juce::ValueTree& tree, const juce::RangedAudioParameter& slot)
{
    int restored = -1;
    for (const auto& child : tree)
        if (child.getProperty (paramIdProp).toString() == slot.paramID)
        {
            const auto value = (float) child.getProperty (paramValueProp, slot.convertFrom0to1 (slot.getDefaultValue()));
            restored = juce::jlimit (0, 7, (int) slot.convertFrom0to1 (slot.convertTo0to1 (value)));
        }
    return restored;
}
} // namespace

void Processor::getStateInformation (juce::MemoryBlock& destData)
{
    auto tree = apvts.copyState();
    const auto current = kit();

    juce::ValueTree kitTree (kitType);
    if (current != nullptr && current->sample != nullptr)
    {
        const auto& sample = *current->sample;
        kitTree.setProperty (builtinProp, sample.builtinIndex, nullptr);
        kitTree.setProperty (nameProp, sample.name, nullptr);
        if (sample.builtinIndex < 0)
            kitTree.setProperty (audioProp, sample.packedAudio, nullptr);
        kitTree.setProperty (slicesProp, sliceText (current->slices), nullptr);
        for (int i = 0; i < patternSlots; ++i)
            kitTree.setProperty (patternProp (i), toString (current->patterns[(size_t) i]), nullptr);
    }

    removeKitChildren (tree);
    tree.appendChild (kitTree, nullptr);

    if (const auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void Processor::setStateInformation (const void* data, int sizeInBytes)
{
    try
    {
        const auto xml = readStateXml (data, sizeInBytes);
        // Compared exactly: a tag in other letter case would be written back in that case by every later save.
        if (xml == nullptr || xml->getTagName() != apvts.state.getType().toString())
            return;

        auto tree = juce::ValueTree::fromXml (*xml);
        const auto kitTree = tree.getChildWithName (kitType).createCopy();
        removeKitChildren (tree);
        replaceNonFiniteValues (tree, apvts);
        const int projectSlot = restoredSlot (tree, *apvts.getParameter (pid::slot));

        // The restored slicing parameters must not trigger a fresh slicing of the restored sound.
        suppressListener.store (true);
        apvts.replaceState (tree);
        suppressListener.store (false);
        reslicePending.store (false);
        // The project's slot is in force, also over a key's choice when the value is the one it had. It is
        // the project's, not what the parameter holds now: on a host's thread the message thread may have
        // written a key's choice into the parameter since.
        slotMoves.moved (projectSlot >= 0 ? projectSlot : slotMoves.parameterSlot());

        if (! kitTree.isValid())
            return;

        const int builtin = kitTree.getProperty (builtinProp, 0);
        juce::String newStatus;
        std::shared_ptr<const SampleData> sample;
        if (builtin >= 0)
        {
            sample = builtinSample (builtin);
        }
        else if (const auto text = kitTree.getProperty (audioProp).toString(); auto unpacked = unpackAudio (text))
        {
            // A text whose samples packing the sound again would store unchanged is kept as it was read:
            // packing 30 seconds again costs more than the rest of the restore, and every later save then
            // stores the same bytes.
            sample = makeSample (std::move (unpacked->audio), unpacked->sampleRate,
                                 kitTree.getProperty (nameProp).toString(), -1,
                                 unpacked->packsAsRead ? text : juce::String());
        }
        else
        {
            sample = builtinSample (0);
            newStatus = unreadableSound;
        }
        status.set (newStatus);

        Kit restored;
        restored.sample = sample;
        restored.slices = readSliceText (kitTree.getProperty (slicesProp).toString(), sample->audio.getNumSamples());
        if (restored.slices.empty())
            restored.slices = sliceSample (*sample);
        for (int i = 0; i < patternSlots; ++i)
        {
            auto& pattern = restored.patterns[(size_t) i];
            pattern = patternFromString (kitTree.getProperty (patternProp (i)).toString());
            dropMissing (pattern, restored.slices);
        }
        if (! anyHits (restored))
            restored = freshKit (sample, restored.slices, raw (pid::amount) * 0.01f, (int) raw (pid::style));

        // Cleared and put in force in one step: an edit committed in between would leave the kit from
        // before the restore in the new history.
        install (std::make_shared<const Kit> (std::move (restored)), History::clear);
    }
    catch (...)
    {
        // Only an allocation inside JUCE can throw here; the host must never see it.
        suppressListener.store (false);
    }
}
} // namespace obt

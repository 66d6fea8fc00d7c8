#pragma once

// Small kits for the tests of the waveform view, the slice bank, the step grid and the slot pads: a short
// sound of known length with slices laid out by hand, published to a real processor.

#include "UiTestSupport.h"
#include "ViewMenu.h"

#include <cmath>
#include <initializer_list>
#include <utility>
#include <vector>

namespace obt::test
{
/** A sound of n samples at `rate`: a fast tone in bursts that decay over 6000 samples to a quarter of their
    0.5 peak (or silence), so every column of the waveform spans its middle line. */
inline std::shared_ptr<const SampleData> testSound (int n, double rate = 48000.0, bool silent = false,
                                                    const juce::String& name = "Test tone")
{
    juce::AudioBuffer<float> audio (1, n);
    for (int i = 0; i < n; ++i)
        audio.setSample (0, i, silent ? 0.0f
                                      : 0.5f * (0.25f + 0.75f * std::exp (-(float) (i % 6000) / 1500.0f)) * (float) std::sin (i * 0.5));
    return Processor::makeSample (std::move (audio), rate, name, 0); // as a built-in: nothing to pack
}

/** Slices with ids 1, 2, ... over the given spans. */
inline std::vector<Slice> slicesOver (std::initializer_list<std::pair<int, int>> spans)
{
    std::vector<Slice> slices;
    for (const auto& [start, end] : spans)
        slices.push_back ({ (int) slices.size() + 1, start, end });
    return slices;
}

/** `count` touching slices of equal length over n samples, ids 1 .. count. */
inline std::vector<Slice> equalSlices (int n, int count)
{
    std::vector<Slice> slices;
    for (int i = 0; i < count; ++i)
        slices.push_back ({ i + 1, n * i / count, n * (i + 1) / count });
    return slices;
}

/** Publishes a kit of this sound and these slices, all patterns rests unless given. */
inline std::shared_ptr<const Kit> publishKit (Processor& p, std::shared_ptr<const SampleData> sound,
                                              std::vector<Slice> slices, const Pattern& slotA = {})
{
    auto kit = std::make_shared<Kit>();
    kit->sample = std::move (sound);
    kit->slices = std::move (slices);
    kit->patterns[0] = slotA;
    p.publish (kit);
    return kit;
}

/** A step naming a slice, with the given feel. */
inline Step hit (int slice, float gate = 1.0f, float volume = 1.0f, int pitch = 0, int repeats = 1, bool reverse = false)
{
    return { slice, gate, volume, pitch, repeats, reverse };
}

/** A popup-menu press with the right button, the way Linux asks for a menu. */
inline juce::ModifierKeys rightButton() { return juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier); }

/** What a view handed to its menu presenter, instead of a real popup. */
struct CapturedMenu
{
    MenuPresenter presenter()
    {
        return [this] (const juce::PopupMenu& m, juce::Point<int>, std::function<void (int)> c)
        {
            menu = m;
            choose = std::move (c);
            ++shown;
        };
    }

    /** One entry of the menu, looked up by id (submenus included). */
    struct Entry
    {
        bool found = false;
        juce::String text;
        bool enabled = false, ticked = false;
    };

    Entry item (int id) const { return find (menu, id); }

    /** The texts of the top level, separators as "-", submenus by name. */
    juce::StringArray texts() const
    {
        juce::StringArray out;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            out.add (it.getItem().isSeparator ? juce::String ("-") : it.getItem().text);
        return out;
    }

    static Entry find (const juce::PopupMenu& m, int id)
    {
        for (juce::PopupMenu::MenuItemIterator it (m); it.next();)
        {
            const auto& item = it.getItem();
            if (item.subMenu != nullptr)
                if (auto e = find (*item.subMenu, id); e.found)
                    return e;
            if (item.itemID == id && ! item.isSeparator && item.subMenu == nullptr)
                return { true, item.text, item.isEnabled, item.isTicked };
        }
        return {};
    }

    /** A submenu of the top level by name, or nullptr. */
    const juce::PopupMenu* submenu (const juce::String& name) const
    {
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().subMenu != nullptr && it.getItem().text == name)
                return it.getItem().subMenu.get();
        return nullptr;
    }

    juce::PopupMenu menu;
    std::function<void (int)> choose;
    int shown = 0;
};
} // namespace obt::test

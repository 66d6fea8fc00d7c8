#pragma once

// The context menus of the waveform, the step grid and the slot pads: each view builds its menu with a
// function that returns it and applies a choice with another, and this is the one place where a menu meets
// the screen. The choice reaches the view only while the view still exists and only when something was
// chosen; a menu may close long after the click, when the window is gone.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace obt
{
/** Receives the menu a view wants shown at a screen point, with what to do with the chosen item id. */
using MenuPresenter = std::function<void (const juce::PopupMenu& menu, juce::Point<int> screenPosition,
                                          std::function<void (int)> choose)>;

/** Wraps `apply` so that it runs only for a chosen item (id above 0) while `owner` still exists. */
template <typename ComponentType, typename Apply>
std::function<void (int)> guardedChoice (ComponentType& owner, Apply apply)
{
    return [safe = juce::Component::SafePointer<ComponentType> (&owner), apply] (int result)
    {
        if (result == 0)
            return;
        if (auto* view = safe.getComponent())
            apply (*view, result);
    };
}

/** The menu made to be drawn with the look and feel of the component that shows it. A menu shown with no
    parent component and no look and feel of its own takes the framework's default look, not the window's. */
juce::PopupMenu themedMenu (juce::PopupMenu menu, const juce::Component& owner);

/** Shows the menu of `owner`, themed like it, asynchronously at the point through `presenter`, or as a
    real popup when it is empty. */
void presentMenu (const MenuPresenter& presenter, const juce::Component& owner, const juce::PopupMenu& menu,
                  juce::Point<int> screenPosition, std::function<void (int)> choose);

/** The screen position of a mouse event, where a view's context menu opens. */
inline juce::Point<int> menuPosition (const juce::MouseEvent& e) { return { e.getScreenX(), e.getScreenY() }; }
} // namespace obt

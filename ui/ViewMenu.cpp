/*
 * Themes a view's context menu with its owner's look and feel, then hands it to the presenter when
 * one is set, or else shows it as an asynchronous popup at the click.
 */
#include "ViewMenu.h"

namespace obt
{
juce::PopupMenu themedMenu (juce::PopupMenu menu, const juce::Component& owner)
{
    menu.setLookAndFeel (&owner.getLookAndFeel());
    return menu;
}

void presentMenu (const MenuPresenter& presenter, const juce::Component& owner, const juce::PopupMenu& menu,
                  juce::Point<int> screenPosition, std::function<void (int)> choose)
{
    auto shown = themedMenu (menu, owner);
    if (presenter)
    {
        presenter (shown, screenPosition, std::move (choose));
        return;
    }
    // A 1 by 1 target area anchors the popup at the clicked screen point.
    shown.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                        std::move (choose));
}
} // namespace obt

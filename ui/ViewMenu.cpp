#include "ViewMenu.h"

namespace obt
{
void presentMenu (const MenuPresenter& presenter, const juce::PopupMenu& menu, juce::Point<int> screenPosition,
                  std::function<void (int)> choose)
{
    if (presenter)
    {
        presenter (menu, screenPosition, std::move (choose));
        return;
    }
    auto shown = menu; // showing is not a const operation
    shown.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 }),
                        std::move (choose));
}
} // namespace obt

#include "ExportButton.h"

namespace obt
{
std::function<void (const juce::StringArray&, juce::Component&)> ExportButton::startExternalDrag =
    [] (const juce::StringArray& paths, juce::Component& source)
{
    // Copy only: the host must never take the file away from under a second drag of the same export.
    juce::DragAndDropContainer::performExternalDragDropOfFiles (paths, false, &source, nullptr);
};

void ExportButton::mouseDown (const juce::MouseEvent& e)
{
    dragged = false;
    juce::Button::mouseDown (e);
}

void ExportButton::mouseDrag (const juce::MouseEvent& e)
{
    // The base class's drag handling stays out: a press that leaves the button must still end as a drag.
    if (dragged || (float) e.getDistanceFromDragStart() < dragThreshold || ! makeFile)
        return;

    dragged = true;
    const auto file = makeFile();
    if (file.existsAsFile() && startExternalDrag)
        startExternalDrag (juce::StringArray (file.getFullPathName()), *this);
}

void ExportButton::clicked()
{
    if (! dragged && onSave)
        onSave();
    dragged = false;
}
} // namespace obt

#pragma once

// A button of the window's export area: a click asks where to save the export, a drag writes it into a
// temporary file and hands that file to the host as an external drag, so it can be dropped on a track.

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace obt
{
class ExportButton : public juce::TextButton
{
public:
    using juce::TextButton::TextButton;

    /** Writes the export into a temporary file and returns it (the drag). */
    std::function<juce::File()> makeFile;

    /** Opens the save dialog (the click). */
    std::function<void()> onSave;

    /** A drag already started during the current press. */
    bool dragged = false;

    using juce::TextButton::clicked;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void clicked() override;

    /** How far, in pixels, the mouse must move from the press before the press becomes a drag. */
    static constexpr float dragThreshold = 8.0f;

    /** Starts the external drag of the written files from the button; the framework's drag by default.
        Process-wide, so that tests can put a recorder here: a real drag needs a display and a drop target. */
    static std::function<void (const juce::StringArray& paths, juce::Component& source)> startExternalDrag;
};
} // namespace obt

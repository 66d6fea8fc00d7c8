// Choosing the sound to slice: the menu of built-in voices, the arrows that step through them, the open
// dialog and a file dropped on the window. Each ends in the processor's load and shows what came of it.

#include "Editor.h"

#include "ViewMenu.h"
#include "Voices.h"

namespace obt
{
namespace
{
constexpr int loadFileItem = 1000;

/** The built-in voice that is sounding, or -1 for a user's file or no sound at all. */
int currentVoice (const Processor& processor)
{
    const auto kit = processor.kit();
    return kit != nullptr && kit->sample != nullptr ? kit->sample->builtinIndex : -1;
}
} // namespace

juce::PopupMenu Editor::soundMenu() const
{
    const int current = currentVoice (processor);
    const auto& voices = voices::list();

    juce::PopupMenu menu;
    menu.addSectionHeader ("Built-in voices (synthesized)");
    for (int i = 0; i < (int) voices.size(); ++i)
        menu.addItem (i + 1, voices[(size_t) i].name, true, i == current);
    menu.addSeparator();
    menu.addItem (loadFileItem, "Load your own file...", true, false);
    return menu;
}

void Editor::showSoundMenu()
{
    themedMenu (soundMenu(), *this).showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&soundButton),
                                                   [safe = juce::Component::SafePointer<Editor> (this)] (int result)
                                                   {
                                                       if (safe != nullptr)
                                                           safe->soundChosen (result);
                                                   });
}

void Editor::soundChosen (int result)
{
    if (result == 0)
        return;

    if (result == loadFileItem)
    {
        chooseFile();
        return;
    }

    processor.loadBuiltin (result - 1);
    showStatus (processor.status.get());
}

void Editor::stepSound (int delta)
{
    // From a user's file either arrow starts the voices again at the first one.
    const int n = (int) voices::list().size();
    const int current = currentVoice (processor);
    const int next = current >= 0 ? ((current + delta) % n + n) % n : 0;

    processor.loadBuiltin (next);
    showStatus (processor.status.get());
}

void Editor::chooseFile()
{
    const auto start = lastDir.isDirectory() ? lastDir : juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    chooser = std::make_unique<juce::FileChooser> ("Load a sound to slice", start, soundFilePatterns, true);
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                          [safe = juce::Component::SafePointer<Editor> (this)] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->fileChosen (fc.getResult());
                          });
}

void Editor::fileChosen (const juce::File& result)
{
    if (! result.existsAsFile())
        return;

    // Remembered before the load, so that a file that will not load still brings the next dialog back here.
    lastDir = result.getParentDirectory();
    loadSound (result);
}

void Editor::loadSound (const juce::File& file)
{
    const auto error = processor.loadFile (file);
    showStatus (error.isNotEmpty() ? error : processor.status.get());
}

bool Editor::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Any type: a file that is not a sound is refused by the load, with a text that says why. Only the
    // window's own export, dragged from an export button and let go over the window, is no new sound.
    return files.size() == 1 && ! isOwnExport (juce::File (files[0]));
}

void Editor::fileDragEnter (const juce::StringArray&, int, int)
{
    waveView.dropHover = true;
    waveView.repaint();
}

void Editor::fileDragExit (const juce::StringArray&)
{
    waveView.dropHover = false;
    waveView.repaint();
}

void Editor::filesDropped (const juce::StringArray& files, int, int)
{
    waveView.dropHover = false;
    waveView.repaint();
    if (isInterestedInFileDrag (files))
        loadSound (juce::File (files[0]));
}
} // namespace obt

// Placeholders for the sound-choice and export members of the window, until their own files land.

#include "Editor.h"

namespace obt
{
void Editor::showSoundMenu() {}
void Editor::stepSound (int) {}
void Editor::chooseFile() {}
void Editor::loadSound (const juce::File&) {}
bool Editor::isInterestedInFileDrag (const juce::StringArray&) { return false; }
void Editor::fileDragEnter (const juce::StringArray&, int, int) {}
void Editor::fileDragExit (const juce::StringArray&) {}
void Editor::filesDropped (const juce::StringArray&, int, int) {}

juce::String Editor::exportName (int) const { return {}; }
juce::File Editor::writeExport (const juce::File&, int) { return {}; }
juce::File Editor::exportToFolder (const juce::File&, int) { return {}; }
void Editor::saveExport (int) {}
} // namespace obt

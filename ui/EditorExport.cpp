// Export from the window: the default file names, writing one export with its status line, the save
// dialog, and what the dialog's answer becomes. The drag itself is the export button's; it comes back
// here through exportToFolder.

#include "Editor.h"

#include "DragFolder.h"
#include "Export.h"

namespace obt
{
namespace
{
juce::String extensionOf (int kind) { return kind == 1 ? ".mid" : ".wav"; }

/** The tempo the export plays at: the host's while it supplies one, else the window's own Tempo. */
double exportTempo (const Processor& processor)
{
    const double host = processor.hostBpm.load();
    return host > 0.0 ? host : (double) processor.apvts.getRawParameterValue (pid::bpm)->load();
}

/** The rate the host runs the plug-in at; before a host has set one, the rate the plug-in starts with. */
double exportRate (const Processor& processor)
{
    const double rate = processor.getSampleRate();
    return rate > 0.0 ? rate : 48000.0;
}

juce::String saveTitle (int kind)
{
    switch (kind)
    {
        case 1:  return "Save the pattern as MIDI";
        case 2:  return "Save the slice as WAV";
        default: return "Save the pattern as WAV";
    }
}
} // namespace

juce::String Editor::exportName (int kind) const
{
    const auto kit = processor.kit();
    if (kit == nullptr)
        return "FRW-Orbitone";

    const int slot = juce::jmax (0, currentSlot);
    const auto base = exportBaseName (*kit, slot, exportTempo (processor));
    if (kind != 2)
        return base + extensionOf (kind);

    // A slice has no slot and no tempo: both are cut off the common stem.
    const auto slotPart = "-" + slotLetter (slot) + "-";
    return base.upToLastOccurrenceOf (slotPart, false, false) + "-slice-"
           + juce::String (indexOfId (kit->slices, selectedSlice) + 1) + ".wav";
}

juce::File Editor::writeExport (const juce::File& file, int kind)
{
    const auto kit = processor.kit();
    if (kit == nullptr)
        return {};

    const int slot = juce::jmax (0, currentSlot);
    const auto settings = processor.currentSettings();
    const double tempo = exportTempo (processor);

    bool written = false;
    if (kind == 1)
        written = writeMidi (file, buildMidi (*kit, slot, settings, tempo));
    else if (kind == 2)
        written = kit->sample != nullptr && writeWav (file, renderSlice (*kit, selectedSlice), kit->sample->sampleRate);
    else
    {
        const double rate = exportRate (processor);
        written = writeWav (file, renderPattern (*kit, slot, settings, tempo, rate), rate);
    }

    showStatus ((written ? "Saved " : "Could not write ") + file.getFileName());
    return written ? file : juce::File();
}

juce::File Editor::exportToFolder (const juce::File& folder, int kind)
{
    return writeExport (folder.getChildFile (exportName (kind)), kind);
}

juce::File Editor::dragExport (int kind)
{
    const auto folder = dragFolder (dragParent);
    if (folder == juce::File())
    {
        showStatus ("Could not write " + exportName (kind));
        return {};
    }
    return exportToFolder (folder, kind);
}

bool Editor::isOwnExport (const juce::File& file) const
{
    return isInDragFolder (file, dragParent);
}

void Editor::saveExport (int kind)
{
    auto folder = lastDir.isDirectory() ? lastDir
                                        : juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                              .getChildFile ("Ferrowind")
                                              .getChildFile ("Orbitone Exports");
    folder.createDirectory(); // a folder that cannot be made shows as a failed write

    const auto ext = extensionOf (kind);
    chooser = std::make_unique<juce::FileChooser> (saveTitle (kind), folder.getChildFile (exportName (kind)),
                                                   "*" + ext, true, false, nullptr);
    chooser->launchAsync (juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles
                              | juce::FileBrowserComponent::warnAboutOverwriting,
                          [safe = juce::Component::SafePointer<Editor> (this), kind] (const juce::FileChooser& fc)
                          {
                              if (safe != nullptr)
                                  safe->exportChosen (fc.getResult(), kind);
                          });
}

void Editor::exportChosen (const juce::File& result, int kind)
{
    if (result == juce::File())
        return;

    // The dialog warned about replacing the name as typed. When the kind's extension turns it into the
    // name of another file that exists, nobody was asked about that one: leave it alone.
    const auto target = result.withFileExtension (extensionOf (kind));
    if (target != result && target.exists())
    {
        showStatus ("Not saved: " + target.getFileName() + " already exists. Type the full name "
                    + target.getFileName() + " to replace it.");
        return;
    }

    if (writeExport (target, kind).existsAsFile())
        lastDir = result.getParentDirectory();
}
} // namespace obt

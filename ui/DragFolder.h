#pragma once

// The folder that the export buttons' drags write into. The system's temporary folder is shared by every
// user of the machine, so the folder is this user's alone: named after the user, made readable and
// writable by its owner only, and refused when someone else could have put it there.

#include <juce_core/juce_core.h>

namespace obt
{
/** Where the drag folder lies in `parent` (normally the system's temporary folder), made or not:
    "FRW Orbitone-" followed by the user's id. */
juce::File dragFolderIn (const juce::File& parent);

/** The drag folder in `parent`, made with owner-only permissions when it is missing. A folder of that
    name that is a link, not a folder, or not this user's is refused: the result is then an empty
    juce::File and nothing may be written there. A folder of this user's that others may enter is closed
    to them first. */
juce::File makePrivateDragFolder (const juce::File& parent);
} // namespace obt

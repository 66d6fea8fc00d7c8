#pragma once

// The folder that the export buttons' drags write into. The system's temporary folder is shared by every
// user of the machine, so the folder is this user's alone: made readable and writable by its owner only,
// and never one that someone else could have put there. Its usual name is known to everyone, so another
// user may take it first; the drags then go into a fresh folder whose name nobody can guess.

#include <juce_core/juce_core.h>

namespace obt
{
/** The system's temporary folder: the one TMPDIR names when it is a folder this user can write into, else
    `fallback`. TMPDIR set but empty would put the drag folder at the root of the file system, and one that
    names a missing folder would fail every drag. */
juce::File usableTemporaryFolder (const juce::File& fallback = juce::File ("/tmp"));

/** Where the usual drag folder lies in `parent` (normally the system's temporary folder), made or not:
    "FRW Orbitone-" followed by the user's id. */
juce::File dragFolderIn (const juce::File& parent);

/** The usual drag folder in `parent`, made with owner-only permissions when it is missing. A folder of
    that name that is a link, not a folder, not this user's, or one that this user cannot write into or
    enter is refused: the result is then an empty juce::File and nothing may be written there. A folder of
    this user's that others may enter is closed to them first. */
juce::File makePrivateDragFolder (const juce::File& parent);

/** The folder in `parent` that a drag writes into: the usual one, or where that is refused, a folder of
    this user's alone with an unguessable name beside it, made once per process and used again while it
    stays this user's alone. Empty only when neither can be had. */
juce::File dragFolder (const juce::File& parent);

/** True when `file` lies in the usual drag folder of `parent` or in one that dragFolder made there in
    this process: an export of this window's own. */
bool isInDragFolder (const juce::File& file, const juce::File& parent);
} // namespace obt

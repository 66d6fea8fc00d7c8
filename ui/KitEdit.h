#pragma once

// Edits the views work out on their snapshot of the kit and hand to Processor::tryEditKit.

#include "Kit.h"

#include <functional>
#include <utility>

namespace obt
{
/** An edit worked out on the kit `seen` (slice ids, positions, a slice list of its own), as a kit-edit
    function that edits only a kit with the same sound and slice list, and refuses any other. The processor
    makes an edit again on a kit put in force while it was made (a project the host restored, a re-slice);
    every slicing numbers its slices afresh, so there the ids and positions would name other slices, and
    that kit is left as it is, with no undo step. */
inline std::function<bool (Kit&)> sliceEditOn (const Kit& seen, std::function<void (Kit&)> edit)
{
    return [sound = seen.sample, slices = seen.slices, edit = std::move (edit)] (Kit& k)
    {
        if (k.sample != sound || k.slices != slices)
            return false;
        edit (k);
        return true;
    };
}
} // namespace obt

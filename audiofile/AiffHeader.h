#pragma once

// AIFF and AIFC headers, walked as libsndfile walks them.

#include "SoundFileKinds.h"

namespace obt
{
/** The kind of the AIFF or AIFC file whose header starts at `start`. */
SoundFileKind aiffKind (const SoundFileSource& file, juce::int64 start);
} // namespace obt

#pragma once

// CAF headers: the desc chunk, as libsndfile decodes it.

#include "SoundFileKinds.h"

namespace obt
{
/** The kind of the CAF file whose header starts at `start`. */
SoundFileKind cafKind (const SoundFileSource& file, juce::int64 start);
} // namespace obt

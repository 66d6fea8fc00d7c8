#pragma once

// WAV (RIFF, big-endian RIFX, WAVE_FORMAT_EXTENSIBLE) and RF64 headers, walked as libsndfile walks them.

#include "SoundFileKinds.h"

namespace obt
{
/** The kind of the WAV or RF64 file whose header starts at `start`: `big` for RIFX, `riff` for RIFF. */
SoundFileKind wavKind (const SoundFileSource& file, juce::int64 start, bool big, bool riff, bool rf64);
} // namespace obt

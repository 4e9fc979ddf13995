#pragma once

#include "read/header/AudioHeaderCheck.h"

namespace tarvox
{
/** Checks a WAV stream whose RIFF, RIFX (bigEndian), RF64 or BW64 (rf64) header has just been
    read. The format chunk is rebuilt to say what its samples really are.
*/
AudioHeaderCheck checkWavHeader (juce::InputStream& stream, bool bigEndian, bool rf64);
} // namespace tarvox

#pragma once

#include "read/header/AudioHeaderCheck.h"

namespace tarvox
{
/** Checks the header of a WAV (RIFF, RIFX, RF64, BW64) or AIFF (AIFF, AIFC) stream from its
    start.
*/
AudioHeaderCheck checkAudioHeader (juce::InputStream& stream);
} // namespace tarvox

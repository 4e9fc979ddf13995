#pragma once

#include "read/header/AudioHeaderCheck.h"

namespace tarvox
{
/** Checks the header of a WAV (RIFF, RIFX, RF64, BW64), AIFF (AIFF, AIFC), W64 or CAF stream
    from its start.
*/
AudioHeaderCheck checkAudioHeader (juce::InputStream& stream);
} // namespace tarvox

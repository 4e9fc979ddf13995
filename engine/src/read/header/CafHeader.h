#pragma once

#include "read/header/AudioHeaderCheck.h"

namespace tarvox
{
/** Checks a Core Audio Format stream from its start: nothing to say (notWavOrAiff) unless it
    starts as CAF does. Linear PCM (integers of either byte order, or floats) and µ-law or A-law
    are read, rebuilt as WAV (RIFX for big-endian samples); other encodings are refused.
*/
AudioHeaderCheck checkCafHeader (juce::InputStream& stream);
} // namespace tarvox

#pragma once

#include "read/header/AudioHeaderCheck.h"

namespace tarvox
{
/** Checks a Sony Wave64 stream from its start: nothing to say (notWavOrAiff) unless it starts
    with W64's RIFF and WAVE identifiers. Its format chunk is WAV's, and it is rebuilt as WAV.
*/
AudioHeaderCheck checkW64Header (juce::InputStream& stream);
} // namespace tarvox

#pragma once

#include "read/header/AudioHeaderCheck.h"

namespace tarvox
{
/** Checks an AIFF stream (AIFC when aifc) whose FORM header has just been read. */
AudioHeaderCheck checkAiffHeader (juce::InputStream& stream, bool aifc);
} // namespace tarvox

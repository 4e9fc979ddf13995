#pragma once

#include <juce_core/juce_core.h>

namespace tarvox
{
/** The libraries that read each format, with their versions, for a program's --version:
    "libsndfile-1.2.0 (WAV, AIFF), libFLAC 1.4.2 (FLAC), JUCE v8.0.6 (Ogg Vorbis)".
*/
juce::String describeAudioReaders();
} // namespace tarvox

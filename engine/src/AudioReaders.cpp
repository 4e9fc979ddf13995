/*
 * Builds one line of text that names the audio libraries, their versions and the formats credited
 * to each.
 */
#include "tarvox/AudioReaders.h"

#include <FLAC/format.h>
#include <sndfile.h>

namespace tarvox
{
juce::String describeAudioReaders()
{
    return juce::String (sf_version_string()) + " (WAV, AIFF, W64, CAF), libFLAC " + FLAC__VERSION_STRING + " (FLAC), " + juce::SystemStats::getJUCEVersion() + " (Ogg Vorbis)";
}
} // namespace tarvox

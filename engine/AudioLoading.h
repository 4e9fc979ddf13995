#pragma once

#include "ConvolutionEngine.h"

#include <functional>
#include <memory>

/** Opens the audio data from its start; called as often as the loader needs a fresh stream. */
using AudioStreamOpener = std::function<std::unique_ptr<juce::InputStream>()>;

/** Says whether a source of this many channels and frames may be loaded and convolved now. */
using MemoryCheck = std::function<bool (int numChannels, juce::int64 numFrames)>;

/** Decodes audio from any stream the opener gives, as loadAudioFile does for a file: the header
    is checked before a framework reader sees it, nothing is sized from an unchecked count, and
    the failure texts name path. A refused memory check gives "Not enough memory to convolve: ".
*/
LoadedAudio loadAudio (const AudioStreamOpener& open, const juce::String& path, juce::String& errorMessage, juce::int64 maxSamples, const MemoryCheck& fits);

/** The same, taking the data only as the one format a file of that name extension is read
    as (as the framework's format manager does); an empty extension allows every format.
*/
LoadedAudio loadAudio (const AudioStreamOpener& open, const juce::String& path, const juce::String& extension, juce::String& errorMessage, juce::int64 maxSamples, const MemoryCheck& fits);

/** loadAudio for a file, read as the format its extension names; it must be a regular file,
    so a pipe or a device is never opened.
*/
LoadedAudio loadAudioFile (const juce::File& file, juce::String& errorMessage, juce::int64 maxSamples, const MemoryCheck& fits);

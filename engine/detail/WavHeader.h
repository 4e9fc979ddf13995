#pragma once

#include "AudioHeaderCheck.h"

/** Checks a WAV stream whose RIFF (or RF64, BW64 when rf64) header has just been read. */
AudioHeaderCheck checkWavHeader (juce::InputStream& stream, bool rf64);

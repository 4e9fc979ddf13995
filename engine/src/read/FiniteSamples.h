#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvox
{
/** Whether every sample of every channel is a number: no NaN and no infinity. */
bool holdsOnlyFiniteSamples (const juce::AudioBuffer<float>& buffer);
} // namespace tarvox

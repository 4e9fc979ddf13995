#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvox
{
/** The largest absolute sample value, the level that normalisation measures. */
namespace Peak
{
    /** Over count samples; 0 for none. */
    float of (const float* samples, int count);

    /** Over every channel; 0 for a buffer without channels. */
    float of (const juce::AudioBuffer<float>& buffer);

    /** The frame of the largest absolute sample over every channel, the first of equal ones; 0
        for a silent buffer or one without samples.
    */
    int frameOf (const juce::AudioBuffer<float>& buffer);
} // namespace Peak
} // namespace tarvox

#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvox
{
/** Sums of squared samples, in double, which matching a source's energy compares. */
namespace Energy
{
    /** Over every channel of buffer. */
    double of (const juce::AudioBuffer<float>& buffer);

    /** Over source's channels as numChannels result channels pair with them: a result channel
        beyond the source's takes its last, so that a mono source counts once per channel. The
        same sum as of() for a copy of source.
    */
    double ofPaired (const juce::AudioBuffer<float>& source, int numChannels);
} // namespace Energy
} // namespace tarvox

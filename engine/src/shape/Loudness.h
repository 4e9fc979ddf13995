#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>

namespace tarvox
{
/** Integrated loudness as ITU-R BS.1770 and EBU R128 define it, measured by libebur128: the
    K-weighted, gated mean of every channel (the first six taken as L, R, C, LFE, Ls, Rs).
*/
namespace Loudness
{
    /** The loudness in LUFS of numSamples frames of numChannels channels at sampleRate, read by
        readChannel (channel, start, count, destination) a block at a time; minus infinity for
        silence, or for anything too short or too quiet to pass the gates.
    */
    double integrated (int numChannels, juce::int64 numSamples, double sampleRate, const std::function<bool (int channel, juce::int64 start, int count, float* destination)>& readChannel);

    /** The same for the first numChannels channels and numSamples samples of a buffer. */
    double integrated (const juce::AudioBuffer<float>& buffer, double sampleRate);
} // namespace Loudness
} // namespace tarvox

/*
 * Builds float buffers for tests, either from a seeded generator or from given samples.
 */
#include "Signals.h"

juce::AudioBuffer<float> makeNoise (int numChannels, int numSamples, juce::int64 seed)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (numChannels, numSamples);

    // One generator runs through the channels in turn, so they differ from each other, and
    // nextFloat's [0, 1) becomes [-1, 1).
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

    return buffer;
}

juce::AudioBuffer<float> makeBuffer (int numChannels, const std::vector<float>& samples)
{
    juce::AudioBuffer<float> buffer (numChannels, static_cast<int> (samples.size()));

    for (int c = 0; c < numChannels; ++c)
        buffer.copyFrom (c, 0, samples.data(), static_cast<int> (samples.size()));

    return buffer;
}

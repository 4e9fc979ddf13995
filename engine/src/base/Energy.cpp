/*
 * Adds up squared samples, channel after channel, into one double. The whole-buffer sum is the
 * paired sum over the buffer's own channels, so both add in the same order.
 */
#include "base/Energy.h"

namespace tarvox
{
namespace Energy
{
    namespace
    {
        void addChannel (double& sum, const float* samples, int count)
        {
            for (int n = 0; n < count; ++n)
                sum += static_cast<double> (samples[n]) * static_cast<double> (samples[n]);
        }
    } // namespace

    double of (const juce::AudioBuffer<float>& buffer)
    {
        return ofPaired (buffer, buffer.getNumChannels());
    }

    double ofPaired (const juce::AudioBuffer<float>& source, int numChannels)
    {
        auto sum = 0.0;

        // Without channels the index below would be -1.
        if (source.getNumChannels() == 0)
            return sum;

        for (int c = 0; c < numChannels; ++c)
            addChannel (sum, source.getReadPointer (juce::jmin (c, source.getNumChannels() - 1)), source.getNumSamples());

        return sum;
    }
} // namespace Energy
} // namespace tarvox

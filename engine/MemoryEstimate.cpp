/*
 * Predicts memory use from channel and frame counts alone, allocating no audio. The FFT order
 * comes from the same cost model the convolver uses, so both agree on the transform size.
 */
#include "MemoryEstimate.h"
#include "PartitionedConvolver.h"

namespace
{
// The product is 64-bit because 2 channels of 2^30 frames already take 8 GiB.
juce::int64 bytesOf (int numChannels, juce::int64 numFrames)
{
    return static_cast<juce::int64> (numChannels) * numFrames * static_cast<juce::int64> (sizeof (float));
}
} // namespace

juce::int64 resultBytes (int numChannels, int irChannels, juce::int64 numFrames, int irLength)
{
    return bytesOf (juce::jmax (numChannels, irChannels), numFrames + irLength - 1);
}

juce::int64 estimateConvolutionMemory (juce::int64 heldBytes, int numChannels, juce::int64 numFrames, int irChannels, int irLength, bool resultHeld)
{
    const auto order = PartitionedConvolver::chooseFftOrder (numFrames, irLength);
    // A result that is held replaces its source in the same memory.
    const auto samples = resultHeld ? resultBytes (numChannels, irChannels, numFrames, irLength) : bytesOf (numChannels, numFrames);
    return heldBytes + samples + bytesOf (irChannels, irLength) + PartitionedConvolver::workingBytes (order, irChannels, irLength);
}

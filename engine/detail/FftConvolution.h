#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

class PartitionedConvolver;

/** One source convolved whole into a new buffer, as the engine's convolve gives it. */
namespace FftConvolution
{
/** The full linear convolution with the convolver's IR, or an empty buffer when either input
    holds no samples or the result would be longer than the engine allows. Throws
    std::bad_alloc when memory runs out, and nothing else.
*/
juce::AudioBuffer<float> convolve (const juce::AudioBuffer<float>& source, PartitionedConvolver& convolver);
} // namespace FftConvolution

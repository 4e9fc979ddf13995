#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvox
{
class OverlapAddConvolver;

/** One source convolved whole into a new buffer. */
namespace FftConvolution
{
    /** The full linear convolution of source with ir: max of the two channel counts, and
        source length + IR length - 1 samples. An output channel beyond either input's channel
        count uses that input's last channel. Both inputs must hold at least one sample and
        their result at most the engine's longest result, otherwise the result is empty.
        Throws std::bad_alloc when memory runs out, and nothing else.
    */
    juce::AudioBuffer<float> convolve (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& ir);

    /** The same with a convolver that keeps the IR's spectra for the next source. */
    juce::AudioBuffer<float> convolve (const juce::AudioBuffer<float>& source, OverlapAddConvolver& convolver);
} // namespace FftConvolution
} // namespace tarvox

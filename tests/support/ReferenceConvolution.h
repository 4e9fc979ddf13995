#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

/** The straightforward FFT convolution the engine must agree with: per channel, one transform
    the size of the whole result, every bin multiplied. Channels pair as in the engine.
*/
juce::AudioBuffer<float> wholeResultFftConvolution (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& ir);

/** The linear convolution by its definition, in double precision. */
std::vector<double> directConvolution (const float* source, int sourceLength, const float* ir, int irLength);

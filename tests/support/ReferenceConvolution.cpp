/*
 * Computes the convolution of two signals in two independent ways, by FFT in single precision and
 * by summing products in double precision. The FFT version pads both inputs to one power-of-two
 * size that holds the whole result, so nothing wraps round. The two functions share no state, and
 * both expect inputs that are not empty.
 */
#include "ReferenceConvolution.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>

juce::AudioBuffer<float> wholeResultFftConvolution (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& ir)
{
    const auto length = source.getNumSamples() + ir.getNumSamples() - 1;
    // The order is rounded up to a power of two: a length of 9 gives order 4 and 16 points.
    const auto order = static_cast<int> (std::ceil (std::log2 (static_cast<double> (length))));
    const auto fftSize = size_t { 1 } << order;
    const auto numChannels = std::max (source.getNumChannels(), ir.getNumChannels());
    const juce::dsp::FFT fft (order);

    juce::AudioBuffer<float> output (numChannels, length);
    // The real-only transforms work in place on interleaved complex values, hence two floats per
    // point.
    std::vector<float> signal (2 * fftSize), kernel (2 * fftSize);

    for (int c = 0; c < numChannels; ++c)
    {
        // The last channel is reused when one side has fewer, so a mono source meets both channels
        // of a stereo IR.
        const auto* s = source.getReadPointer (std::min (c, source.getNumChannels() - 1));
        const auto* h = ir.getReadPointer (std::min (c, ir.getNumChannels() - 1));
        // The padding is written anew for each channel, since the transforms overwrite it.
        std::fill (std::copy (s, s + source.getNumSamples(), signal.begin()), signal.end(), 0.0f);
        std::fill (std::copy (h, h + ir.getNumSamples(), kernel.begin()), kernel.end(), 0.0f);

        fft.performRealOnlyForwardTransform (signal.data(), false);
        fft.performRealOnlyForwardTransform (kernel.data(), false);

        for (size_t j = 0; j < fftSize; ++j)
        {
            const auto ar = signal[2 * j], ai = signal[2 * j + 1];
            const auto br = kernel[2 * j], bi = kernel[2 * j + 1];
            signal[2 * j] = br * ar - bi * ai;
            signal[2 * j + 1] = br * ai + bi * ar;
        }

        fft.performRealOnlyInverseTransform (signal.data());
        output.copyFrom (c, 0, signal.data(), length);
    }

    return output;
}

std::vector<double> directConvolution (const float* source, int sourceLength, const float* ir, int irLength)
{
    std::vector<double> result (static_cast<size_t> (sourceLength + irLength - 1), 0.0);

    for (int n = 0; n < sourceLength; ++n)
        for (int k = 0; k < irLength; ++k)
            result[static_cast<size_t> (n + k)] += static_cast<double> (source[n]) * static_cast<double> (ir[k]);

    return result;
}

#include "ConvolutionEngine.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <new>

namespace
{
/** The FFT engines do not report running out of memory (FFTW aborts, the others would
    dereference null), so make sure their tables fit before one is built: this throws
    std::bad_alloc instead. The memory is only reserved, never touched, and given back at once.
*/
void ensureFftHeadroom (size_t fftSize)
{
    constexpr size_t bytesPerPoint = 64;
    ::operator delete (::operator new (fftSize* bytesPerPoint));
}

/** signal *= kernel, bin by bin, over all fftSize interleaved complex bins. */
void multiplySpectra (float* signal, const float* kernel, size_t fftSize) noexcept
{
    for (size_t j = 0; j < fftSize; ++j)
    {
        const auto ar = signal[2 * j], ai = signal[2 * j + 1];
        const auto br = kernel[2 * j], bi = kernel[2 * j + 1];
        signal[2 * j] = br * ar - bi * ai;
        signal[2 * j + 1] = br * ai + bi * ar;
    }
}
} // namespace

juce::AudioBuffer<float> ConvolutionEngine::convolve (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& ir)
{
    const auto sourceLength = source.getNumSamples();
    const auto irLength = ir.getNumSamples();
    const auto sourceChannels = source.getNumChannels();
    const auto irChannels = ir.getNumChannels();

    if (sourceLength < 1 || irLength < 1 || sourceChannels < 1 || irChannels < 1
        || static_cast<juce::int64> (sourceLength) + irLength - 1 > maxResultLength)
        return {};

    const auto length = sourceLength + irLength - 1;
    const auto order = static_cast<int> (std::ceil (std::log2 (static_cast<double> (length))));
    const auto fftSize = size_t { 1 } << order;
    const auto numChannels = juce::jmax (sourceChannels, irChannels);

    // Every sample of every channel is written below, so the output needs no clearing.
    juce::AudioBuffer<float> output (numChannels, length);
    std::vector<float> signal (2 * fftSize), kernel (2 * fftSize);
    ensureFftHeadroom (fftSize);
    const juce::dsp::FFT fft (order);

    for (int c = 0; c < numChannels; ++c)
    {
        const auto* s = source.getReadPointer (juce::jmin (c, sourceChannels - 1));
        const auto* h = ir.getReadPointer (juce::jmin (c, irChannels - 1));

        // Zeros from the input's end up to fftSize make the circular convolution linear.
        std::fill (std::copy (s, s + sourceLength, signal.begin()), signal.end(), 0.0f);
        std::fill (std::copy (h, h + irLength, kernel.begin()), kernel.end(), 0.0f);

        fft.performRealOnlyForwardTransform (signal.data(), false);
        fft.performRealOnlyForwardTransform (kernel.data(), false);
        multiplySpectra (signal.data(), kernel.data(), fftSize);
        fft.performRealOnlyInverseTransform (signal.data());

        output.copyFrom (c, 0, signal.data(), length);
    }

    return output;
}

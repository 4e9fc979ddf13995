/*
 * Sizes one buffer for the full result, lays the source at its front and has the convolver
 * overwrite it there, so input and output share memory.
 */
#include "convolve/FftConvolution.h"

#include "convolve/OverlapAddConvolver.h"
#include "tarvox/BatchTypes.h"

namespace tarvox
{
namespace FftConvolution
{
    juce::AudioBuffer<float> convolve (const juce::AudioBuffer<float>& source, const juce::AudioBuffer<float>& ir)
    {
        // Lives for this call only, so the IR's spectra are computed again on each call.
        OverlapAddConvolver convolver (ir);
        return convolve (source, convolver);
    }

    juce::AudioBuffer<float> convolve (const juce::AudioBuffer<float>& source, OverlapAddConvolver& convolver)
    {
        const auto& ir = convolver.getImpulseResponse();
        const auto sourceLength = source.getNumSamples();
        const auto irLength = ir.getNumSamples();

        // Summed in 64 bits, because two int lengths could overflow before the comparison.
        if (sourceLength < 1 || irLength < 1 || source.getNumChannels() < 1 || ir.getNumChannels() < 1
            || static_cast<juce::int64> (sourceLength) + irLength - 1 > maxResultLength)
            return {};

        // Every sample of every channel is written by the convolution, so the rest needs no clearing.
        juce::AudioBuffer<float> output (juce::jmax (source.getNumChannels(), ir.getNumChannels()), sourceLength + irLength - 1);

        // With a mono source and a stereo IR only channel 0 is filled; the convolver reads it for
        // both outputs.
        for (int c = 0; c < source.getNumChannels(); ++c)
            output.copyFrom (c, 0, source, c, 0, sourceLength);

        convolver.processInPlace (output, source.getNumChannels(), sourceLength);
        return output;
    }
} // namespace FftConvolution
} // namespace tarvox

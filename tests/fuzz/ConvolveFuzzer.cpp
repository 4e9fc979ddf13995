// convolve against the definition on short random inputs: every channel pairing, every
// length, any sample values.
#include "ReferenceConvolution.h"
#include "convolve/FftConvolution.h"

#include <cmath>
#include <cstdint>
#include <vector>

using namespace tarvox;

namespace
{
/** Reads bytes off the input; zeros once it runs out. */
struct Input
{
    const std::uint8_t* data;
    std::size_t size, position = 0;

    int next() { return position < size ? data[position++] : 0; }
};

juce::AudioBuffer<float> take (Input& in, int maxLength)
{
    const auto channels = 1 + in.next() % 3;
    const auto length = 1 + (in.next() | (in.next() << 8)) % maxLength;
    juce::AudioBuffer<float> buffer (channels, length);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < length; ++i)
            buffer.setSample (c, i, static_cast<float> (static_cast<std::int8_t> (in.next())) / 128.0f);
    return buffer;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Input in { data, size };
    const auto source = take (in, 4096);
    const auto ir = take (in, 700);
    const auto result = FftConvolution::convolve (source, ir);

    const auto channels = std::max (source.getNumChannels(), ir.getNumChannels());
    const auto length = source.getNumSamples() + ir.getNumSamples() - 1;
    if (result.getNumChannels() != channels || result.getNumSamples() != length)
        __builtin_trap();

    for (int c = 0; c < channels; ++c)
    {
        const auto* s = source.getReadPointer (std::min (c, source.getNumChannels() - 1));
        const auto* h = ir.getReadPointer (std::min (c, ir.getNumChannels() - 1));
        const auto exact = directConvolution (s, source.getNumSamples(), h, ir.getNumSamples());

        // The sum of the magnitudes of all the products.
        double sourceMagnitudes = 0.0, irMagnitudes = 0.0;
        for (int n = 0; n < source.getNumSamples(); ++n)
            sourceMagnitudes += std::abs (s[n]);
        for (int k = 0; k < ir.getNumSamples(); ++k)
            irMagnitudes += std::abs (h[k]);
        const auto scale = sourceMagnitudes * irMagnitudes;

        // Float FFT rounding stays far below this share of the sum of all magnitudes.
        const auto tolerance = 1.0e-5 * std::max (1.0, scale / length) + 1.0e-6;
        for (int n = 0; n < length; ++n)
            if (std::abs (result.getSample (c, n) - exact[static_cast<size_t> (n)]) > tolerance)
                __builtin_trap();
    }
    return 0;
}

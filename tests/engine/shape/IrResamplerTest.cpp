#include "shape/IrResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tarvox;

namespace
{
struct RateCase
{
    double from, to;
};

/** A test IR well inside the pass band of any rate change here: a few tones below a third of
    the lower rate's Nyquist frequency under a Hann envelope, whose spectrum falls away fast, so
    every correct resampler must give the same samples up to its own accuracy.
*/
juce::AudioBuffer<float> makeBandLimitedIr (int numChannels, int length, double rate, double lowerRate)
{
    juce::AudioBuffer<float> ir (numChannels, length);
    const double tones[] = { 0.05, 0.13, 0.29 };

    for (int c = 0; c < numChannels; ++c)
        for (int n = 0; n < length; ++n)
        {
            const auto envelope = 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * n / (length - 1));
            double sum = 0.0;

            for (size_t t = 0; t < std::size (tones); ++t)
            {
                const auto hertz = tones[t] * lowerRate * 0.5 * (1.0 + 0.1 * c);
                sum += std::sin (2.0 * juce::MathConstants<double>::pi * hertz * n / rate + static_cast<double> (t));
            }

            ir.setSample (c, n, static_cast<float> (0.3 * envelope * sum));
        }

    return ir;
}

/** Band-limited interpolation by its definition, in double: a sinc low-pass at the lower
    Nyquist frequency under a Kaiser window (beta 12, sidelobes near −120 dB) reaching 64 zero
    crossings either side, evaluated at each output instant.
*/
std::vector<double> referenceResample (const float* input, int length, double from, double to, juce::int64 outputLength)
{
    const auto cutoff = std::min (1.0, to / from); // in cycles per input sample × 2
    const auto halfWidth = 64.0 / cutoff;
    const auto beta = 12.0;
    const auto norm = std::cyl_bessel_i (0.0, beta);
    std::vector<double> output (static_cast<size_t> (outputLength));

    for (juce::int64 m = 0; m < outputLength; ++m)
    {
        const auto t = static_cast<double> (m) * from / to;
        const auto first = std::max (0, static_cast<int> (std::ceil (t - halfWidth)));
        const auto last = std::min (length - 1, static_cast<int> (std::floor (t + halfWidth)));
        double sum = 0.0;

        for (int k = first; k <= last; ++k)
        {
            const auto x = t - k;
            const auto ratio = x / halfWidth;
            const auto window = std::cyl_bessel_i (0.0, beta * std::sqrt (std::max (0.0, 1.0 - ratio * ratio))) / norm;
            const auto arg = juce::MathConstants<double>::pi * cutoff * x;
            const auto sinc = std::abs (arg) < 1.0e-12 ? 1.0 : std::sin (arg) / arg;
            sum += input[k] * cutoff * sinc * window;
        }

        output[static_cast<size_t> (m)] = sum;
    }

    return output;
}

class IrResamplerTest : public ::testing::TestWithParam<RateCase>
{
};
} // namespace

TEST_P (IrResamplerTest, MatchesBandLimitedInterpolationInDouble)
{
    const auto [from, to] = GetParam();
    const auto ir = makeBandLimitedIr (2, 3000, from, std::min (from, to));

    const auto result = IrResampler::toRate (ir, from, to, 1 << 30);

    ASSERT_EQ (result.error, "");
    ASSERT_EQ (result.buffer.getNumChannels(), 2);
    ASSERT_EQ (result.buffer.getNumSamples(), std::llround (3000.0 * to / from));

    // Both filters are flat far below 1e-7 over these tones, and the reference's Kaiser window
    // leaks less than that, so what is left is libsoxr's float output, which rounds at 6e-8 of
    // full scale (the two agree to about two of those). 1e-6 of the peak (−120 dB) leaves a
    // margin for that rounding and still catches a wrong rate, a shifted onset (one sample of
    // shift costs over 1e-1 here) or libsoxr's low-quality filter (off by up to 5e-5).
    for (int c = 0; c < 2; ++c)
    {
        const auto reference = referenceResample (ir.getReadPointer (c), ir.getNumSamples(), from, to, result.buffer.getNumSamples());
        double worst = 0.0, peak = 0.0;

        for (int m = 0; m < result.buffer.getNumSamples(); ++m)
        {
            worst = std::max (worst, std::abs (result.buffer.getSample (c, m) - reference[static_cast<size_t> (m)]));
            peak = std::max (peak, std::abs (reference[static_cast<size_t> (m)]));
        }

        EXPECT_LT (worst, 1.0e-6 * peak) << "channel " << c;
    }
}

INSTANTIATE_TEST_SUITE_P (RateChanges,
                          IrResamplerTest,
                          ::testing::Values (RateCase { 44100.0, 48000.0 },
                                             RateCase { 48000.0, 44100.0 },
                                             RateCase { 96000.0, 44100.0 },
                                             RateCase { 22050.0, 48000.0 }));

TEST (IrResamplerLengthTest, ScalesTheLengthByTheRatioRoundedToTheNearest)
{
    EXPECT_EQ (IrResampler::resampledLength (44100, 44100.0, 48000.0), 48000);
    EXPECT_EQ (IrResampler::resampledLength (1000, 48000.0, 44100.0), 919); // 918.75
    EXPECT_EQ (IrResampler::resampledLength (1, 96000.0, 8000.0), 1);
}

TEST (IrResamplerLengthTest, EqualRatesGiveTheSameSamples)
{
    juce::AudioBuffer<float> ir (1, 3);
    ir.setSample (0, 0, 0.5f);
    ir.setSample (0, 1, -0.25f);
    ir.setSample (0, 2, 0.125f);

    const auto result = IrResampler::toRate (ir, 48000.0, 48000.0, 1 << 30);

    ASSERT_EQ (result.error, "");
    ASSERT_EQ (result.buffer.getNumSamples(), 3);
    EXPECT_EQ (result.buffer.getSample (0, 1), -0.25f);
}

TEST (IrResamplerLengthTest, GivesAReasonInsteadOfAnIrLongerThanAllowed)
{
    const juce::AudioBuffer<float> ir (1, 1000);

    const auto result = IrResampler::toRate (ir, 44100.0, 48000.0, 1000);

    EXPECT_EQ (result.error, "The impulse response is too long at 48000 Hz.");
    EXPECT_EQ (result.buffer.getNumSamples(), 0);
}

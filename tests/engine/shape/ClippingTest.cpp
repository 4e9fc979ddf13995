/*
 * Compares Clipping::count with a plain loop that counts the samples whose magnitude exceeds 1
 * after the gain.
 */
#include "shape/Clipping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tarvox;

TEST (ClippingTest, CountsTheSamplesThatAnIntegerFormatCannotHold)
{
    struct Case
    {
        std::vector<float> samples;
        float gain;
    };

    for (const auto& [samples, gain] : { Case { { 1.0f, -1.0f, 0.5f, 0.0f }, 1.0f },
                                         Case { { 1.0f, -1.0f, 0.5f, -0.7f }, 1.5f },
                                         Case { { 0.9f, -0.95f, 0.2f, 0.6f }, 1.1f },
                                         Case { { 0.2f, 0.1f }, 100.0f } })
    {
        juce::int64 expected = 0;

        // Exactly full scale does not count: at gain 1 the first case gives 0, at 1.5 the second
        // gives 3, as -0.7 becomes -1.05.
        for (const auto sample : samples)
            expected += std::abs (static_cast<double> (sample) * gain) > 1.0 ? 1 : 0;

        EXPECT_EQ (Clipping::count (samples.data(), static_cast<int> (samples.size()), gain, false), expected) << gain;
        // With true the count must be 0 however loud the samples are.
        EXPECT_EQ (Clipping::count (samples.data(), static_cast<int> (samples.size()), gain, true), 0) << gain;
    }
}

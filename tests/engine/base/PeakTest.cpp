/*
 * Peak::of is checked on buffers and on plain arrays: the sign is ignored, so -0.7 beats 0.3 and
 * gives 0.7, and no samples at all give 0.
 */
#include "base/Peak.h"
#include "tarvox/BatchTypes.h"

#include <gtest/gtest.h>

using namespace tarvox;

TEST (FindPeakTest, TakesTheLargestMagnitudeOfAnyChannel)
{
    juce::AudioBuffer<float> buffer (3, 4);
    buffer.clear();
    buffer.setSample (1, 2, -0.7f);
    buffer.setSample (2, 0, 0.3f);

    EXPECT_FLOAT_EQ (Peak::of (buffer), 0.7f);
    EXPECT_EQ (Peak::of (juce::AudioBuffer<float> (0, 0)), 0.0f);
}

TEST (PeakTest, OfSamplesTakesTheLargestMagnitudeEitherSide)
{
    const float samples[] { 0.25f, -0.5f, 0.375f };

    EXPECT_EQ (Peak::of (samples, 3), 0.5f);
    EXPECT_EQ (Peak::of (samples + 2, 1), 0.375f);
    EXPECT_EQ (Peak::of (samples, 0), 0.0f);
}

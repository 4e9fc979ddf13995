/*
 * Checks that a peak is the largest absolute sample value, whatever its sign and channel, and that
 * a peak's frame is the first one at which any channel reaches that value. Buffers with several
 * channels and plain runs of samples are both covered, and an empty input of either kind gives 0.
 */
#include "base/Peak.h"
#include "tarvox/BatchTypes.h"

#include <gtest/gtest.h>

using namespace tarvox;

TEST (FindPeakTest, TakesTheLargestMagnitudeOfAnyChannel)
{
    juce::AudioBuffer<float> buffer (3, 4);
    buffer.clear();
    // The larger magnitude is the negative one, so a signed maximum would give 0.3 instead of 0.7.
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

TEST (PeakTest, ThePeaksFrameIsTheFirstOfTheLargestMagnitudeOverEveryChannel)
{
    struct Case
    {
        const char* name;
        std::vector<std::vector<float>> channels;
        int frame;
    };

    const Case cases[] {
        { "one channel", { { 0.1f, -0.2f, 0.9f, 0.3f } }, 2 },
        { "a negative peak", { { 0.1f, -0.95f, 0.9f, 0.3f } }, 1 },
        { "the peak in another channel", { { 0.1f, 0.2f, 0.3f, 0.4f }, { 0.0f, 0.0f, 0.0f, -0.8f } }, 3 },
        { "a tie within a channel takes the first", { { 0.0f, 0.5f, -0.5f, 0.5f } }, 1 },
        { "a tie across channels takes the sooner", { { 0.0f, 0.0f, 0.0f, 0.7f }, { 0.0f, -0.7f, 0.0f, 0.0f } }, 1 },
        { "silence", { { 0.0f, 0.0f, 0.0f } }, 0 },
    };

    for (const auto& c : cases)
    {
        // The first channel's size sets the length for the whole buffer, so the channels of a case
        // must be equally long.
        juce::AudioBuffer<float> buffer (static_cast<int> (c.channels.size()), static_cast<int> (c.channels[0].size()));

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.copyFrom (channel, 0, c.channels[static_cast<size_t> (channel)].data(), buffer.getNumSamples());

        EXPECT_EQ (Peak::frameOf (buffer), c.frame) << c.name;
    }

    EXPECT_EQ (Peak::frameOf (juce::AudioBuffer<float> (0, 0)), 0);
}

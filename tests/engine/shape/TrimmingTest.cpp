/*
 * Tests the cuts made at either end of an impulse response and the cut of a result to its source's
 * length. Both level-based cuts measure against the peak over all channels and then shorten every
 * channel alike, so channels stay aligned. The expected lengths come from hand-made samples or
 * from a decay whose level at each frame is known by formula.
 */
#include "shape/Trimming.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvox;

namespace
{
// The length comes from the first channel, so there must be at least one and the others must be no
// shorter.
juce::AudioBuffer<float> makeChannels (const std::vector<std::vector<float>>& channels)
{
    juce::AudioBuffer<float> buffer (static_cast<int> (channels.size()), static_cast<int> (channels[0].size()));

    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.copyFrom (c, 0, channels[static_cast<size_t> (c)].data(), buffer.getNumSamples());

    return buffer;
}

/** An exponential decay from frame 0, −60 dB after 1000 frames. */
juce::AudioBuffer<float> makeDecay (int length)
{
    juce::AudioBuffer<float> ir (2, length);

    for (int n = 0; n < length; ++n)
    {
        const auto level = std::pow (10.0, -3.0 * n / 1000.0);
        // The alternating sign makes the search rely on magnitudes. This channel is the louder, so
        // it decides where the tail ends; the half-level one drops below a given level about 100
        // frames sooner.
        ir.setSample (0, n, static_cast<float> (level * (n % 2 == 0 ? 1.0 : -1.0)));
        ir.setSample (1, n, static_cast<float> (0.5 * level));
    }

    return ir;
}
} // namespace

TEST (TrimmingTest, TheLeadInEndsAtTheFirstFrameWithinTheLevelOfThePeakInAnyChannel)
{
    struct Case
    {
        std::vector<std::vector<float>> channels;
        double levelDb;
        int leadIn;
    };

    // Against a peak of 1.0, -40 dB is 0.01, first reached by 0.02 at frame 2; -60 dB is 0.001,
    // which frame 0 already meets; 0 dB leaves just the peak itself. In the fourth case the peak
    // is in one channel and the first frame above 0.25 in the other. Silence has no lead-in, so
    // nothing is cut.
    for (const auto& [channels, levelDb, leadIn] : {
             Case { { { 0.001f, -0.002f, 0.02f, 1.0f, 0.5f } }, -40.0, 2 },
             Case { { { 0.001f, -0.002f, 0.02f, 1.0f, 0.5f } }, -60.0, 0 },
             Case { { { 0.001f, -0.002f, 0.02f, 1.0f, 0.5f } }, 0.0, 3 },
             Case { { { 0.0f, 0.0f, 0.0f, -1.0f }, { 0.0f, 0.5f, 0.0f, 0.0f } }, -12.0, 1 },
             Case { { { 0.0f, 0.0f, 0.0f } }, -20.0, 0 },
         })
    {
        const auto ir = makeChannels (channels);
        EXPECT_EQ (Trimming::leadInLength (ir, levelDb), leadIn) << levelDb;

        const auto cut = Trimming::cutLeadIn (ir, levelDb);
        ASSERT_EQ (cut.getNumSamples(), ir.getNumSamples() - leadIn);

        for (int c = 0; c < ir.getNumChannels(); ++c)
            for (int n = 0; n < cut.getNumSamples(); ++n)
                EXPECT_EQ (cut.getSample (c, n), ir.getSample (c, n + leadIn));
    }
}

TEST (TrimmingTest, TheTailIsCutAfterTheLastFrameWithinTheLevelAndFadedWithAHalfCosine)
{
    const auto ir = makeDecay (3000);
    constexpr int fade = 50;

    for (const auto levelDb : { -20.0, -40.0 })
    {
        // The decay passes levelDb at frame 1000 × levelDb / −60, rounded down.
        const auto last = static_cast<int> (std::floor (-levelDb / 60.0 * 1000.0 + 1.0e-9));
        const auto cut = Trimming::cutTail (ir, levelDb, fade);

        // At -20 dB last is 333, which gives 333 + 1 + 50 = 384 frames; at -40 dB it is 666, which
        // gives 717.
        ASSERT_EQ (cut.getNumSamples(), last + 1 + fade) << levelDb;

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < cut.getNumSamples(); ++n)
            {
                // Dividing by fade + 1 keeps both ends of the curve outside the fade: its gains
                // run from about 0.999 down to 0.001, so no frame is wasted on a full 1 or 0.
                const auto gain = n <= last ? 1.0 : 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (n - last) / (fade + 1)));
                EXPECT_NEAR (cut.getSample (c, n), ir.getSample (c, n) * gain, 1.0e-7) << c << ", " << n;
            }
    }
}

TEST (TrimmingTest, ATailNoLongerThanTheFadeIsLeftAsItIs)
{
    const auto ir = makeDecay (3000);

    // The last frame within -59 dB is 983, which leaves 66 of the 1050 frames, too few for a fade
    // of 100.
    EXPECT_EQ (Trimming::cutTail (makeDecay (1050), -59.0, 100).getNumSamples(), 1050);
    EXPECT_EQ (Trimming::cutTail (makeChannels ({ { 0.0f, 0.0f } }), -20.0, 1).getNumSamples(), 2);
}

TEST (TrimmingTest, TheFadeLastsTenMilliseconds)
{
    EXPECT_EQ (Trimming::tailFadeLength (48000.0), 480);
    EXPECT_EQ (Trimming::tailFadeLength (44100.0), 441);
    // A hundredth of 10 Hz is 0.1 frame, so the length is held at a minimum of 1.
    EXPECT_EQ (Trimming::tailFadeLength (10.0), 1);
}

TEST (TrimmingTest, AResultIsCutBackToItsSourcesLength)
{
    auto result = makeNoise (2, 120, 4);
    // The copy is taken first because toSourceLength changes its argument in place.
    const auto original = result;

    Trimming::toSourceLength (result, 100);
    ASSERT_EQ (result.getNumSamples(), 100);
    EXPECT_EQ (result.getSample (1, 99), original.getSample (1, 99));

    // A source longer than the result does not pad it: the length stays at 100.
    Trimming::toSourceLength (result, 200);
    EXPECT_EQ (result.getNumSamples(), 100);
}

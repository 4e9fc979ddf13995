/*
 * Checks the cuts made to impulse responses and to finished results, on buffers whose right
 * lengths can be worked out by hand. The lead-in, tail and early cuts return a new buffer, which
 * is compared sample by sample with the original under an expected gain. Cutting to the source's
 * length and dropping a head change the buffer they are given, so those tests keep a copy first.
 * Further tests pin how times in milliseconds turn into frames.
 */
#include "shape/Trimming.h"

#include "Signals.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvox;

namespace
{
// Needs at least one channel, and all of them as long as the first, whose length is used for every
// copy.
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
        // The alternating sign makes a cut that looks at signed values instead of magnitudes go
        // wrong.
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

    // With a peak of 1, -40 dB is 0.01, first reached by 0.02 at frame 2, and -60 dB is 0.001, met
    // at frame 0. At 0 dB only the peak itself will do. In the fourth case 0.5 in the second
    // channel is about -6 dB, within -12 dB of the other channel's peak, so frame 1 ends the
    // lead-in. Silence has no lead-in and stays whole.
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

        // The fade is added after the last loud frame: -20 dB gives 333 + 1 + 50 = 384 frames, -40
        // dB gives 666 + 1 + 50 = 717.
        ASSERT_EQ (cut.getNumSamples(), last + 1 + fade) << levelDb;

        for (int c = 0; c < 2; ++c)
            for (int n = 0; n < cut.getNumSamples(); ++n)
            {
                // Dividing by fade + 1 keeps both ends out of the fade: its first frame is already
                // below 1 and its last still above 0.
                const auto gain = n <= last ? 1.0 : 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (n - last) / (fade + 1)));
                EXPECT_NEAR (cut.getSample (c, n), ir.getSample (c, n) * gain, 1.0e-7) << c << ", " << n;
            }
    }
}

TEST (TrimmingTest, ATailNoLongerThanTheFadeIsLeftAsItIs)
{
    const auto ir = makeDecay (3000);

    // The last frame within -59 dB is 983, which leaves 66 frames, fewer than the fade of 100, so
    // nothing is cut.
    EXPECT_EQ (Trimming::cutTail (makeDecay (1050), -59.0, 100).getNumSamples(), 1050);
    EXPECT_EQ (Trimming::cutTail (makeChannels ({ { 0.0f, 0.0f } }), -20.0, 1).getNumSamples(), 2);
}

TEST (TrimmingTest, TheFadeLastsTenMilliseconds)
{
    EXPECT_EQ (Trimming::tailFadeLength (48000.0), 480);
    EXPECT_EQ (Trimming::tailFadeLength (44100.0), 441);
    // A tenth of a frame still gives a fade of one.
    EXPECT_EQ (Trimming::tailFadeLength (10.0), 1);
}

TEST (TrimmingTest, AResultIsCutBackToItsSourcesLength)
{
    auto result = makeNoise (2, 120, 4);
    const auto original = result;

    Trimming::toSourceLength (result, 100);
    ASSERT_EQ (result.getNumSamples(), 100);
    EXPECT_EQ (result.getSample (1, 99), original.getSample (1, 99));

    // A source longer than the result neither cuts nor pads it.
    Trimming::toSourceLength (result, 200);
    EXPECT_EQ (result.getNumSamples(), 100);
}

TEST (TrimmingTest, AnEarlyPartEndsItsLengthAfterThePeakFadedWithAHalfCosine)
{
    // A lead-in, then the peak at frame 30 in the second channel, then a decay.
    auto ir = makeNoise (2, 400, 9);
    // Scales the noise down so that the -1 set next is the peak, in the second channel and
    // negative.
    ir.applyGain (0.1f);
    ir.setSample (1, 30, -1.0f);
    constexpr int length = 100, fade = 20;

    const auto early = Trimming::cutEarly (ir, length, fade);
    ASSERT_EQ (early.getNumChannels(), 2);
    ASSERT_EQ (early.getNumSamples(), 30 + length);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < early.getNumSamples(); ++n)
        {
            // The fade lies inside the length, unlike the tail's: the cut keeps 130 frames and the
            // last 20, from frame 110, are faded.
            const auto i = n - (30 + length - fade);
            const auto gain = i < 0 ? 1.0 : 0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (i + 1) / (fade + 1)));
            EXPECT_NEAR (early.getSample (c, n), ir.getSample (c, n) * gain, 1.0e-7) << c << ", " << n;
        }

    // An IR that ends before the cut is left whole, unfaded.
    const auto whole = Trimming::cutEarly (ir, 370, fade);
    // 30 + 370 is exactly the 400 frames there are.
    ASSERT_EQ (whole.getNumSamples(), 400);
    EXPECT_EQ (whole.getSample (0, 399), ir.getSample (0, 399));
}

TEST (TrimmingTest, TheEarlyPartsLengthIsInMillisecondsAndItsFadeFive)
{
    EXPECT_EQ (Trimming::earlyLength (50.0, 16000.0), 800);
    EXPECT_EQ (Trimming::earlyLength (50.0, 44100.0), 2205);
    // 0.441 of a frame rounds to 0, so an early length may be zero, while the fade below never
    // falls under one frame.
    EXPECT_EQ (Trimming::earlyLength (0.01, 44100.0), 0);
    EXPECT_EQ (Trimming::earlyFadeLength (48000.0), 240);
    EXPECT_EQ (Trimming::earlyFadeLength (22050.0), 110);
    EXPECT_EQ (Trimming::earlyFadeLength (100.0), 1);
}

TEST (TrimmingTest, DroppingAHeadKeepsTheRestOfEveryChannel)
{
    auto result = makeNoise (2, 50, 5);
    const auto original = result;

    Trimming::dropHead (result, 7);
    ASSERT_EQ (result.getNumSamples(), 43);

    for (int c = 0; c < 2; ++c)
        for (int n = 0; n < 43; ++n)
            EXPECT_EQ (result.getSample (c, n), original.getSample (c, n + 7));

    // Dropping nothing has to leave the buffer as it is.
    Trimming::dropHead (result, 0);
    EXPECT_EQ (result.getNumSamples(), 43);
}

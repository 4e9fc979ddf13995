/*
 * Cuts impulse responses and convolution results to length. The cuts for silence compare each
 * frame with a threshold relative to the response's own peak, so they don't depend on how loud it
 * was recorded. cutLeadIn, cutTail and cutEarly return new buffers, the last two with a faded end,
 * while dropHead, toSourceLength and toLinearResponse change the buffer they are given. The fade
 * length functions turn a sample rate into the lengths that the tail and early cuts take.
 */
#include "shape/Trimming.h"

#include "base/Peak.h"
#include "tarvox/Decibels.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace tarvox
{
namespace
{
    /** The level a sample must reach to count as sound, or nothing for a silent IR. */
    float thresholdOf (const juce::AudioBuffer<float>& ir, double levelDb)
    {
        // A peak of 0.5 and a level of -60 dB give 0.0005. A silent response gives 0, which
        // callers must test for, as every sample would reach it.
        return Peak::of (ir) * static_cast<float> (Decibels::toGain (levelDb));
    }

    // One channel is enough, so the channels are cut at the same frame and stay aligned.
    bool reaches (const juce::AudioBuffer<float>& ir, int frame, float threshold)
    {
        for (int c = 0; c < ir.getNumChannels(); ++c)
            if (std::abs (ir.getSample (c, frame)) >= threshold)
                return true;

        return false;
    }

    juce::AudioBuffer<float> copyFrames (const juce::AudioBuffer<float>& ir, int start, int length)
    {
        juce::AudioBuffer<float> result (ir.getNumChannels(), length);

        for (int c = 0; c < ir.getNumChannels(); ++c)
            result.copyFrom (c, 0, ir, c, start, length);

        return result;
    }

    /** Fades the frames [end - length, end) of every channel out with a half cosine, which
        stops short of 1 and of 0.
    */
    void fadeOut (juce::AudioBuffer<float>& buffer, int end, int length)
    {
        for (int i = 0; i < length; ++i)
        {
            // A length of 3 gives gains of about 0.85, 0.5 and 0.15: the steps at both ends are
            // part of the curve, so no frame is wasted on 1 or 0.
            const auto gain = static_cast<float> (0.5 * (1.0 + std::cos (juce::MathConstants<double>::pi * (i + 1) / (length + 1))));

            for (int c = 0; c < buffer.getNumChannels(); ++c)
                buffer.setSample (c, end - length + i, buffer.getSample (c, end - length + i) * gain);
        }
    }
} // namespace

namespace Trimming
{
    int leadInLength (const juce::AudioBuffer<float>& ir, double levelDb)
    {
        const auto threshold = thresholdOf (ir, levelDb);

        if (! (threshold > 0.0f))
            return 0;

        int frame = 0;

        // The search has no bound of its own and relies on some frame reaching the threshold, so
        // levelDb must not be above 0.
        while (! reaches (ir, frame, threshold))
            ++frame;

        return frame;
    }

    juce::AudioBuffer<float> cutLeadIn (const juce::AudioBuffer<float>& ir, double levelDb)
    {
        const auto start = leadInLength (ir, levelDb);
        return copyFrames (ir, start, ir.getNumSamples() - start);
    }

    int tailFadeLength (double sampleRate) noexcept
    {
        // 10 ms, which is 480 frames at 48 kHz.
        return juce::jmax (1, juce::roundToInt (sampleRate * 0.01));
    }

    juce::AudioBuffer<float> cutTail (const juce::AudioBuffer<float>& ir, double levelDb, int fadeLength)
    {
        const auto threshold = thresholdOf (ir, levelDb);

        if (! (threshold > 0.0f))
            return ir;

        auto last = ir.getNumSamples() - 1;

        // Needs a level of at most 0 dB, like the search in leadInLength.
        while (! reaches (ir, last, threshold))
            --last;

        const auto fadeStart = last + 1;

        // With the last loud frame at 20000 and a fade of 480, the result has 20481 frames. The
        // fade covers only frames below the threshold; if it would reach the end, there is nothing
        // to cut.
        if (fadeStart + fadeLength >= ir.getNumSamples())
            return ir;

        auto result = copyFrames (ir, 0, fadeStart + fadeLength);
        fadeOut (result, fadeStart + fadeLength, fadeLength);
        return result;
    }

    int earlyLength (double milliseconds, double sampleRate) noexcept
    {
        // Limited while still a double, because converting one outside int's range is undefined.
        // 80 ms at 44100 Hz gives 3528.
        return static_cast<int> (juce::jlimit (0.0, static_cast<double> (std::numeric_limits<int>::max() / 2), std::round (milliseconds * sampleRate / 1000.0)));
    }

    int earlyFadeLength (double sampleRate) noexcept
    {
        return juce::jmax (1, juce::roundToInt (sampleRate * 0.005));
    }

    juce::AudioBuffer<float> cutEarly (const juce::AudioBuffer<float>& ir, int lengthAfterPeak, int fadeLength)
    {
        // Added in 64 bits, so a large length after the peak cannot overflow.
        const auto end = static_cast<juce::int64> (Peak::frameOf (ir)) + lengthAfterPeak;

        if (end >= ir.getNumSamples())
            return ir;

        const auto kept = static_cast<int> (end);
        auto result = copyFrames (ir, 0, kept);
        // This fade lies inside the kept part, unlike cutTail's, and is shortened to fit so that
        // it does not start before frame 0.
        fadeOut (result, kept, juce::jmin (fadeLength, kept));
        return result;
    }

    void dropHead (juce::AudioBuffer<float>& result, int frames)
    {
        const auto kept = result.getNumSamples() - frames;

        // Asking for more frames than there are leaves the result untouched; asking for exactly
        // all of them empties it.
        if (frames <= 0 || kept < 0)
            return;

        // In place: a result may be most of the memory there is.
        for (int c = 0; c < result.getNumChannels(); ++c)
            std::memmove (result.getWritePointer (c), result.getReadPointer (c) + frames, static_cast<size_t> (kept) * sizeof (float));

        // The last argument keeps the existing allocation, so shrinking needs no second buffer.
        result.setSize (result.getNumChannels(), kept, true, false, true);
    }

    void toSourceLength (juce::AudioBuffer<float>& result, int sourceLength)
    {
        // Only ever shortens; a result that is already shorter is not padded.
        if (result.getNumSamples() > sourceLength)
            result.setSize (result.getNumChannels(), sourceLength, true);
    }

    void toLinearResponse (juce::AudioBuffer<float>& result, int sweepLength, int numSamples, double sampleRate)
    {
        // Index sweepLength - 1 counts as time zero, and what comes before it is ignored, both for
        // the peak and for the onset.
        const auto zero = juce::jlimit (0, juce::jmax (0, result.getNumSamples() - 1), sweepLength - 1);
        const auto span = result.getNumSamples() - zero;
        float peak = 0.0f;

        for (int c = 0; c < result.getNumChannels(); ++c)
            peak = juce::jmax (peak, result.getMagnitude (c, zero, span));

        // The direct sound: the first sample within 30 dB of the response's peak.
        auto onset = span;
        // Each channel is searched only up to the onset found so far, so the earliest one wins. In
        // a silent response the first sample already meets a threshold of 0, and the onset is 0.
        for (int c = 0; c < result.getNumChannels(); ++c)
        {
            const auto* samples = result.getReadPointer (c, zero);
            for (int i = 0; i < onset; ++i)
                if (std::abs (samples[i]) >= peak * 0.0316f)
                {
                    onset = i;
                    break;
                }
        }

        const auto preRoll = static_cast<int> (std::lround (sampleRate / 1000.0));
        // Keeps 1 ms before the onset but nothing before time zero: at 48 kHz, zero 1000 and onset
        // 200 give 1000 + 200 - 48 = 1152.
        const auto start = zero + (onset < span ? juce::jmax (0, onset - preRoll) : 0);
        const auto length = juce::jlimit (1, juce::jmax (1, result.getNumSamples() - start), numSamples);

        juce::AudioBuffer<float> cut (result.getNumChannels(), length);
        for (int c = 0; c < result.getNumChannels(); ++c)
            cut.copyFrom (c, 0, result, c, juce::jmin (start, result.getNumSamples() - 1), juce::jmin (length, result.getNumSamples() - start));
        result = std::move (cut);
    }
} // namespace Trimming
} // namespace tarvox

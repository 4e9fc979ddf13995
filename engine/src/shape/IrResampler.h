#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvox
{
/** Converting an impulse response to a source's sample rate, so that its reverb keeps the
    length and colour it was recorded with.
*/
namespace IrResampler
{
    /** The IR at the new rate, or the reason there is none. */
    struct Result
    {
        juce::AudioBuffer<float> buffer;
        juce::String error; ///< empty on success
    };

    /** The IR's length at toRate: length × toRate / fromRate rounded to the nearest, at least 1. */
    juce::int64 resampledLength (int length, double fromRate, double toRate);

    /** Resamples every channel of ir from fromRate to toRate with libsoxr at its very-high-quality
        setting (linear phase, so the IR's onset stays where it was in time). Equal rates give a
        copy, which throws std::bad_alloc when memory runs out; otherwise a result longer than
        maxLength samples, or one that memory cannot hold, comes back as a reason.
    */
    Result toRate (const juce::AudioBuffer<float>& ir, double fromRate, double toRate, juce::int64 maxLength);
} // namespace IrResampler
} // namespace tarvox

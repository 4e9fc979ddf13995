#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tarvox
{
/** Cutting what an impulse response holds beyond its sound, and a result beyond its source.
    Levels are in dB relative to the IR's peak over all channels (0 or below); every channel is
    cut at the same frame so that their timing stays as recorded.
*/
namespace Trimming
{
    /** The frames before the first one where some channel comes within levelDb of the peak; 0 for
        a silent IR.
    */
    int leadInLength (const juce::AudioBuffer<float>& ir, double levelDb);

    /** ir without its lead-in. */
    juce::AudioBuffer<float> cutLeadIn (const juce::AudioBuffer<float>& ir, double levelDb);

    /** The fade after a cut tail: 10 ms, long enough that the cut makes no click, short against any
        decay worth keeping. At least one frame.
    */
    int tailFadeLength (double sampleRate) noexcept;

    /** ir up to its last frame where some channel comes within levelDb of the peak, followed by
        fadeLength frames of what came after, faded out with a half cosine. An IR whose quiet tail
        is no longer than the fade is left as it is.
    */
    juce::AudioBuffer<float> cutTail (const juce::AudioBuffer<float>& ir, double levelDb, int fadeLength);

    /** The frames an early part keeps after the IR's peak: milliseconds at sampleRate, to the
        nearest frame.
    */
    int earlyLength (double milliseconds, double sampleRate) noexcept;

    /** The fade at the end of an early part: 5 ms, at least one frame. */
    int earlyFadeLength (double sampleRate) noexcept;

    /** The direct sound and early reflections of ir: its frames before its peak's frame (see
        Peak::frameOf) + lengthAfterPeak, the last fadeLength of them faded out with a half
        cosine. An IR that ends sooner is left as it is.
    */
    juce::AudioBuffer<float> cutEarly (const juce::AudioBuffer<float>& ir, int lengthAfterPeak, int fadeLength);

    /** Drops a result's first frames, so that it starts where its IR's peak takes its source. */
    void dropHead (juce::AudioBuffer<float>& result, int frames);

    /** Cuts a result back to its source's length (a shorter result is left as it is). */
    void toSourceLength (juce::AudioBuffer<float>& result, int sourceLength);

    /** Cuts a recording of a sweep, convolved with the sweep's inverse filter, to the measured
        system's linear impulse response: from the sweep's time zero (sweepLength - 1 samples in),
        before which the harmonic distortion products lie, or from a millisecond before the
        direct sound where that comes later (the latency of the playback), numSamples long or
        as long as the rest of the result.
    */
    void toLinearResponse (juce::AudioBuffer<float>& result, int sweepLength, int numSamples, double sampleRate);
} // namespace Trimming
} // namespace tarvox

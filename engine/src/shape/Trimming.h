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

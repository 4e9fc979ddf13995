#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvox
{
//==============================================================================
/** Impulse-response measurement by exponential sine sweep (Farina): the sweep to play through
    a system, and its inverse filter, which turns a recording of the sweep into the system's
    impulse response by convolution (BatchOptions::deconvolution cuts it out).
*/
namespace SineSweep
{
    struct Settings
    {
        double sampleRate = 48000.0;
        double seconds = 10.0;
        double startHz = 20.0;
        double endHz = 20000.0;
    };

    /** Why the sweep cannot be made; empty when it can. */
    juce::String findProblem (const Settings& settings);

    /** The inverse filter's file for a sweep's: its name with "-inverse" before the extension. */
    juce::File inverseFileFor (const juce::File& sweepFile);

    /** The samples write puts in the sweep's file and in its inverse filter's. */
    struct Signals
    {
        std::vector<float> sweep;
        std::vector<float> inverse;
    };

    /** The sweep and its inverse filter for settings that findProblem accepts. */
    Signals make (const Settings& settings);

    /** Writes the sweep (at -6 dBFS, with a short fade at both ends) to sweepFile and its
        inverse filter beside it, both as 32-bit floating-point WAV: the time-reversed sweep with
        the amplitude falling 6 dB an octave, scaled so that the sweep convolved with it is an
        impulse of height one in its band. Gives the reason when a file could not be written.
    */
    juce::String write (const Settings& settings, const juce::File& sweepFile);

    /** The frames of a sweep's file; 0 when it cannot be read. */
    int lengthOf (const juce::File& sweepFile);
} // namespace SineSweep
} // namespace tarvox

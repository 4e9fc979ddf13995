#pragma once

#include <juce_core/juce_core.h>

namespace tarvox
{
/** The reasons the engine gives for a failed file, each naming the path it concerns. Every
    reason text of the engine comes from here, so that both front ends and the tests agree.
*/
namespace FailureTexts
{
    juce::String couldNotOpen (const juce::String& path);
    juce::String tooLongToConvolve (const juce::String& path);
    juce::String notFinite (const juce::String& path);
    juce::String notEnoughMemoryToConvolve (const juce::String& path);
    juce::String notEnoughMemoryToWrite (const juce::String& path);
    juce::String couldNotCreateOutput (const juce::String& path);
    juce::String couldNotCreateWriter (const juce::String& path);
    juce::String failedToWrite (const juce::String& path);
    juce::String holdsNoAudio (const juce::String& path);
    juce::String recordingNotLongerThanSweep();

    /** reason followed by the system's text for an error number (": No space left on device");
        reason alone for 0.
    */
    juce::String withCause (const juce::String& reason, int errorNumber);
} // namespace FailureTexts
} // namespace tarvox

/*
 * Builds the reasons from fixed words and, for all but one, the path at the end. withCause then
 * adds the system's explanation to a finished reason, so it can follow any of them.
 */
#include "base/FailureTexts.h"

#include <system_error>

namespace tarvox
{
namespace FailureTexts
{
    juce::String couldNotOpen (const juce::String& path) { return "Could not open file: " + path; }
    // The array convolution passes a signal's name here instead of a path and appends the frame
    // counts itself.
    juce::String tooLongToConvolve (const juce::String& path) { return "Too long to convolve: " + path; }
    juce::String notFinite (const juce::String& path) { return "Contains samples that are not finite numbers: " + path; }
    juce::String notEnoughMemoryToConvolve (const juce::String& path) { return "Not enough memory to convolve: " + path; }
    juce::String notEnoughMemoryToWrite (const juce::String& path) { return "Not enough memory to write: " + path; }
    juce::String couldNotCreateOutput (const juce::String& path) { return "Could not create output file: " + path; }
    juce::String couldNotCreateWriter (const juce::String& path) { return "Could not create WAV writer for: " + path; }
    juce::String failedToWrite (const juce::String& path) { return "Failed to write audio data to: " + path; }
    juce::String holdsNoAudio (const juce::String& path) { return "No audio in file: " + path; }
    juce::String recordingNotLongerThanSweep() { return "The recording is not longer than the sweep: record some silence after it"; }

    juce::String withCause (const juce::String& reason, int errorNumber)
    {
        // 0 means that no error number is known; the system's text for it would describe a success
        // after a reason for failure.
        if (errorNumber == 0)
            return reason;

        // The generic category's message is strerror's, without its shared buffer.
        return reason + ": " + juce::String (std::error_code (errorNumber, std::generic_category()).message());
    }
} // namespace FailureTexts
} // namespace tarvox

#pragma once

#include <juce_core/juce_core.h>

/** The titles of the main window's alerts. ConvolutionBatchRunnerTest pins them; the tests of
    the real program look for windows by them.
*/
namespace AlertTitles
{
inline const juce::String error { "Error" };
inline const juce::String complete { "Convolution Complete" };
inline const juce::String stopped { "Batch Stopped" };

/** A batch that ran to its end with files it could not write. */
inline juce::String couldNotBeWritten (int numFiles)
{
    return juce::String (numFiles) + (numFiles == 1 ? " File Could" : " Files Could") + " Not Be Written";
}
} // namespace AlertTitles

#pragma once

#include <juce_core/juce_core.h>

/** The titles of the main window's alerts. ConvolutionBatchRunnerTest pins them; the tests of
    the real program look for windows by them.
*/
namespace AlertTitles
{
inline const juce::String error { "Error" };
inline const juce::String complete { "Convolution Complete" };
} // namespace AlertTitles

#pragma once

#include <juce_core/juce_core.h>

/** The Convolve button's component properties: how the batch controller tells the button's
    drawing how far a batch has got. Written on the message thread only.
*/
namespace ConvolveButtonProperties
{
/** A bool: a batch is running. */
inline const juce::Identifier processing { "convolveProcessing" };

/** A double from 0 to 1: the fraction of the running batch that is done. */
inline const juce::Identifier progress { "convolveProgress" };

/** A string: where the running batch is, said in place of the button's text once it has made
    progress; none leaves the text.
*/
inline const juce::Identifier status { "convolveStatus" };
} // namespace ConvolveButtonProperties

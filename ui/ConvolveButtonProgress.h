#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What the Convolve button shows of a batch, through the properties its look draws from (see
    ConvolveButtonProperties): its text dimmed, with the bar of the fraction done, while one
    runs; it stays pressable, to stop the batch. Message thread only.
*/
namespace ConvolveButtonProgress
{
/** No batch has run yet: the properties the look reads, at rest. */
void prepare (juce::Button& button);

/** A batch has started and made no progress yet. */
void showStarted (juce::Button& button);

/** The fraction of the running batch that is done, held between 0 and 1, and where it is. */
void showProgress (juce::Button& button, float fraction, const juce::String& status = {});

/** The batch has ended: the button's text again. */
void showFinished (juce::Button& button);
} // namespace ConvolveButtonProgress

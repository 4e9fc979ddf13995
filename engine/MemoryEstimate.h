#pragma once

#include <juce_core/juce_core.h>

/** The bytes a batch holds while it reads and convolves one source: the results held so far,
    the source (within its result, when that is held rather than sent to a spill file), the IR
    and the convolution's working arrays and FFT tables.
*/
juce::int64 estimateConvolutionMemory (juce::int64 heldBytes, int numChannels, juce::int64 numFrames, int irChannels, int irLength, bool resultHeld);

/** The bytes of a result of this many channels and frames. */
juce::int64 resultBytes (int numChannels, int irChannels, juce::int64 numFrames, int irLength);

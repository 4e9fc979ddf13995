#pragma once

#include <juce_core/juce_core.h>

#include <vector>

/** What keeps the window's form from making a batch, found before the batch starts. */
namespace FormProblems
{
/** Every problem of the form, in its order: the sources, the impulse response, the output
    folder. Each is the text the window has always shown for it ("No impulse response file
    selected."), and, for a file or folder that is chosen but cannot serve, a second line with
    its path and why ("/irs/hall.wav no longer exists", "/renders cannot be written:
    Permission denied"). Empty when the batch can start. Reads the disk, and makes and removes
    a file in the output folder to learn whether it can be written.
*/
juce::StringArray find (const std::vector<juce::File>& sources, const juce::File& impulseResponse, const juce::File& outputDirectory);
} // namespace FormProblems

#pragma once

#include "tarvox/BatchTypes.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvox
{

/** Whether two paths name the same file on disk: the same path, or the same file through a
    hard link or a symbolic link. A path that does not exist is the same only as itself.
*/
bool isSameFile (const juce::File& a, const juce::File& b);

/** The first output that would replace one of the batch's inputs (a source, or one of
    otherInputs: the impulse responses and a list of jobs), as "Output would replace an input: "
    + its path; empty when none would.
*/
juce::String findOutputReplacingAnInput (const std::vector<FilePair>& pairs, const std::vector<juce::File>& otherInputs);
} // namespace tarvox

#pragma once

#include "tarvox/BatchTypes.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvox
{

/** Where --report writes: a FIFO or a character device in place, otherwise a regular file that
    the whole report replaces at once, through a symbolic link to its target.
*/
namespace ReportFile
{
    /** Why the report cannot go to path, known before the batch starts: the path is a folder, one
    of the batch's inputs (a source, or one of otherInputs: the impulse responses and a list of
    jobs) or outputs, or in a folder that is missing or not writable. Empty when it can.
*/
    juce::String findProblem (const juce::File& path, const std::vector<FilePair>& pairs, const std::vector<juce::File>& otherInputs);

    /** Writes text as the report at path; false when it could not. */
    bool write (const juce::File& path, const juce::String& text);
} // namespace ReportFile
} // namespace tarvox

#pragma once

#include "tarvox/CsvRecords.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvox
{
/** Whether a list of jobs is a JSON Lines manifest (by its name: ".jsonl") rather than a CSV file. */
bool isJobManifest (const juce::File& file);

/** The jobs of a JSON Lines manifest, one object a line, as the records of a CSV list would hold
    them: a header naming source, ir and output, then one record per object with those three
    fields ("audio_filepath", as NeMo's manifests name it, for a missing "source"; other keys are
    left alone). Gives the reason, with the line, for a line that is not such an object, in time
    linear in the file's size.
*/
juce::String readJobManifest (const juce::File& file, std::vector<CsvRecord>& records);
} // namespace tarvox

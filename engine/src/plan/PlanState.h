#pragma once

#include "plan/JobList.h"
#include "tarvox/BatchPlan.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvox
{
/** A source that failed before the batch: its name as shown, and the reason. */
struct RefusedSource
{
    juce::File file;
    juce::String reason;
};

/** Everything a plan holds: the whole job list (pairs, then the sources refused before the
    batch), the share of it this run does, in the order the batch convolves it, and the
    engine's options for it.
*/
struct BatchPlan::State
{
    BatchRequest request;
    std::string problem;
    std::vector<std::string> skipped;
    std::vector<juce::File> madeFolders; ///< by makeOutputDirectory, the deepest last

    JobList jobs;
    std::vector<RefusedSource> refused;
    Measurements measurements;

    std::vector<size_t> listed; ///< the jobs of this share, in the list's order
    std::vector<FilePair> runOrder; ///< the jobs this run convolves, in the batch's order
    std::vector<size_t> runJobs; ///< the place in the job list of each of runOrder, a training target's that of its output
    size_t firstTargetRun = 0; ///< where the training targets start in runOrder, after every output
    std::vector<juce::String> failedBefore; ///< the lines of listed jobs that fail before the batch
    BatchOptions options; ///< without limits, stop or callbacks, which the run sets

    bool isListed (size_t job) const { return std::binary_search (listed.begin(), listed.end(), job); }
};

/** Takes away the folders a plan made that are empty, deepest first. */
void removeEmptyFolders (const std::vector<juce::File>& made);
} // namespace tarvox

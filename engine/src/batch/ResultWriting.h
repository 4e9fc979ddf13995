#pragma once

#include "batch/KeptResult.h"
#include "batch/LaneJobs.h"
#include "write/PreparedOutput.h"

#include <stop_token>
#include <vector>

namespace tarvox
{
class LaneSchedule;
class ParallelFor;
class ResultRecipe;

/** What writing a result gave: its file, on its way to replace the output, or the reason it
    failed; and the samples that clipped.
*/
struct ResultWrite
{
    PreparedOutput output;
    juce::int64 clippedSamples = 0;
};

/** Writes one result with its gain as the options ask, by the road the way it is kept gives:
    whole from memory, read back whole from its spill file first (once the budget lets it be,
    which is counted until its samples are let go), or from its spill file a range at a time.
    Its file replaces the output once the caller lets it, and its samples are the caller's to
    release. Gives no file and no reason when the batch was stopped before it could be read back.
*/
ResultWrite writeResult (KeptResult& result, const ResultRecipe& recipe, LaneSchedule& lanes, ParallelFor& threads, const std::stop_token& stop);

/** The writes of a batch's results on its lanes, each kept for the batch's thread, and each
    result's samples let go on its lane while its file replaces the output, as handing a large
    buffer back to the system takes a while.
*/
class ResultWrites final : public LaneJobs
{
public:
    ResultWrites (std::vector<KeptResult>& resultsToWrite, const ResultRecipe& recipeToUse, LaneSchedule& schedule, ParallelFor& threadsToUse, const std::stop_token& stopToken);

    void run (size_t job, int lane) override;
    void tidy (size_t job) override;

    /** The write of a job that is done. */
    ResultWrite take (size_t job);

private:
    std::vector<KeptResult>& results;
    const ResultRecipe& recipe;
    LaneSchedule& lanes;
    ParallelFor& threads;
    const std::stop_token& stop;
    std::vector<ResultWrite> writes;
};
} // namespace tarvox

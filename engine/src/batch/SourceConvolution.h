#pragma once

#include "batch/JobProgress.h"
#include "batch/KeptResult.h"
#include "batch/LaneJobs.h"
#include "convolve/OverlapAddConvolver.h"
#include "tarvox/BatchTypes.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tarvox
{
class LaneSchedule;
class ParallelFor;
class ResultRecipe;

/** An impulse response of the batch, shaped as the options ask and brought to a safe level,
    with the kernels its convolvers share; or one that could not be read, which its sources
    fail with.
*/
struct BatchIr
{
    LoadedAudio audio;
    int exponent = 0;
    std::shared_ptr<SharedIrKernels> kernels;
    std::optional<juce::String> unreadable; ///< why it could not be read
    std::optional<size_t> earlyPart; ///< the batch's IR that training targets of this one go through
};

/** The batch's IR a pair is convolved with: its own, or for a training target its early part. */
size_t batchIrOf (const FilePair& pair, const std::vector<BatchIr>& irs);

/** What the sources of the batch are convolved with, and where; the lanes share it. */
struct ConvolveContext
{
    ResultRecipe& recipe;
    LaneSchedule& lanes;
    ParallelFor& threads;
    const std::vector<BatchIr>& irs;
    bool explainFailures;
    bool measureLoudness;
    bool measureEnergy;
};

/** Reads and convolves one source, as the lane schedule admits it, and keeps its result the
    way the admission and the convolution allow; on failure gives nothing and sets reason. The
    source's samples are released on return, whatever happens.
*/
std::optional<KeptResult> convolveSource (const FilePair& pair, size_t index, OverlapAddConvolver& convolver, const ConvolveContext& context, juce::String& reason);

/** Every source of a batch convolved on its lanes, each outcome kept for the batch's thread.
    A lane makes its convolver when it first needs it; a source of an IR that could not be read
    is passed over, with the IR's reason.
*/
class SourceConvolutions final : public LaneJobs
{
public:
    /** Each job's lane tells progress how far its convolution is; when that makes a report due,
        onDue is called on that lane.
    */
    SourceConvolutions (const std::vector<FilePair>& pairsToConvolve,
                        const ConvolveContext& contextToUse,
                        const OverlapAddConvolver::Options& optionsForConvolvers,
                        JobProgress& progress,
                        std::function<void()> onDue);

    void run (size_t job, int lane) override;

    /** The outcome of a job that is done: its result, or nothing with the reason set. */
    std::optional<KeptResult> take (size_t job, juce::String& reason);

    /** Whether a job that is done ran to its end: its convolvers' stop had not been asked for
        when it returned, so nothing of it was cut short.
    */
    bool ranToItsEnd (size_t job) const { return complete[job] != 0; }

private:
    /** The lane's convolver of the IR; only that lane calls this for itself. A lane keeps the
        convolver of one IR at a time, as each holds transforms for every thread: the jobs of
        an IR are best given one after the other.
    */
    OverlapAddConvolver& convolverFor (int lane, size_t irIndex);

    const std::vector<FilePair>& pairs;
    const ConvolveContext context;
    const OverlapAddConvolver::Options convolverOptions;
    JobProgress& jobProgress;
    const std::function<void()> reportDue;
    std::vector<std::optional<KeptResult>> outcomes;
    std::vector<juce::String> reasons;
    std::vector<char> complete; // by job, each written by its lane before the job counts as done
    std::vector<std::pair<size_t, std::unique_ptr<OverlapAddConvolver>>> convolvers; // by lane, with its IR
};
} // namespace tarvox

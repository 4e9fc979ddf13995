/*
 * Runs a planned batch through the engine and turns what comes back into one record per listed
 * job. The plan is only read; what a run gathers lives in one set of outcomes and one list of
 * error lines, both local to the run. Callbacks put into the engine's options fill these and tell
 * the observer as things happen. Once the engine returns, the records are built from the outcomes
 * in the order of the plan's list, so they do not depend on the order in which jobs finished.
 */
#include "batch/BatchRun.h"
#include "plan/PlanState.h"

#include <algorithm>
#include <map>

namespace tarvox
{
namespace
{
    /** What the batch gives each job: a file written, a level measured, or why it failed. */
    struct Outcomes
    {
        // Keyed by the output's full path, since the engine's callback names a file and not a job.
        // Training targets land here too, under their own paths, which is how takeTarget finds
        // them.
        std::map<juce::String, WrittenFile> written;
        std::map<juce::String, LevelMeasure> measured;
        std::map<size_t, juce::String> failed; ///< by job
        std::map<size_t, juce::String> targetFailed; ///< by job, of its training target
        size_t convolved = 0; ///< sources told of as convolved or failed
    };

    /** Hands the batch's error lines to the observer as they arise, each once. */
    class FailureLines
    {
    public:
        FailureLines (BatchObserver& observerToTell, const std::vector<juce::String>& before)
            : observer (observerToTell)
        {
            // Lines from planning go in first and count as not yet told, so the first tellNew
            // hands them to the observer ahead of the run's own.
            for (const auto& line : before)
                lines.add (line);
        }

        void tellNew()
        {
            for (; told < lines.size(); ++told)
                observer.failed (lines[told].toStdString());
        }

        // The run is given this list to add to. It may only grow at its end: told is a place in
        // it, and removing or inserting lines would repeat some or leave some out.
        juce::StringArray lines;

    private:
        BatchObserver& observer;
        int told = 0;
    };

    // Fills in only what is known before the job runs. The status keeps its default until
    // takeWritten or takeMeasured sets it, so a record that neither touches reads as a job that
    // was not done.
    JobRecord recordOf (size_t job, const FilePair& pair, const juce::File& ir)
    {
        JobRecord record;
        record.job = job;
        record.source = pair.sourceFile.getFullPathName().toStdString();
        record.ir = pair.dry ? std::string() : ir.getFullPathName().toStdString();
        record.dry = pair.dry;
        record.output = pair.outputFile.getFullPathName().toStdString();
        return record;
    }

    void takeWritten (JobRecord& record, const WrittenFile& file)
    {
        record.status = JobRecord::Status::written;
        record.frames = file.numFrames;
        record.channels = file.numChannels;
        record.sampleRate = file.sampleRate;
        record.peak = file.peak;
        record.gain = file.gain;
        record.clippedSamples = file.clippedSamples;
        record.loudness = file.loudness;
        record.peakLimited = file.peakLimited;
        record.metadata = file.metadata;
    }

    void takeMeasured (JobRecord& record, const LevelMeasure& level)
    {
        record.status = JobRecord::Status::measured;
        record.level = level;
        // Here the peak is the measured level's true peak, narrowed to float; the full measure
        // stays in level.
        record.peak = static_cast<float> (level.truePeak());
        record.loudness = level.loudness;
    }

    /** Why a job was neither written nor measured: what the batch or the first pass told of it. */
    juce::String reasonOf (size_t job, const BatchPlan::State& plan, const Outcomes& outcomes)
    {
        // The run's own reason goes first. An empty one does not count, so the search then moves
        // on to the first pass.
        if (const auto failed = outcomes.failed.find (job); failed != outcomes.failed.end() && failed->second.isNotEmpty())
            return failed->second;

        if (const auto& before = plan.measurements.failures; job < before.size() && ! before[job].empty())
            return juce::String::fromUTF8 (before[job].c_str());

        // Reached when nobody gave a reason, as for a job that a stopped batch never got to.
        return "not written";
    }

    /** A written job whose training target was not written failed: a training pair needs both. */
    void takeTarget (JobRecord& record, const juce::File& target, const Outcomes& outcomes)
    {
        if (record.status != JobRecord::Status::written)
            return;

        if (outcomes.written.count (target.getFullPathName()) > 0)
        {
            record.target = target.getFullPathName().toStdString();
            return;
        }

        // Starts from a fresh record rather than changing the status, so that frames, peak, gain
        // and the other values of the written output do not stay on a failed job.
        JobRecord failed;
        failed.job = record.job;
        failed.source = record.source;
        failed.ir = record.ir;
        failed.dry = record.dry;
        failed.output = record.output;
        const auto told = outcomes.targetFailed.find (record.job);
        failed.reason = ("target " + target.getFileName() + ": " + (told != outcomes.targetFailed.end() ? told->second : juce::String ("not written"))).toStdString();
        record = failed;
    }

    /** One record per job listed, in order. */
    std::vector<JobRecord> recordsOf (const BatchPlan::State& plan, const Outcomes& outcomes)
    {
        std::vector<JobRecord> records;
        const auto& pairs = plan.jobs.pairs;

        for (const auto job : plan.listed)
        {
            // Job numbers run through the pairs first and then the refused sources: with 3 pairs
            // and 2 refused, job 4 is refused[1]. Such a job has no pair, IR or target, so it must
            // leave the loop before those are looked up.
            if (job >= pairs.size())
            {
                const auto& source = plan.refused[job - pairs.size()];
                auto& record = records.emplace_back();
                record.job = job;
                record.source = source.file.getFullPathName().toStdString();
                record.reason = source.reason.toStdString();
                continue;
            }

            const auto& pair = pairs[job];
            // The IR is looked up for dry pairs as well, though recordOf then leaves it out, so
            // irIndex has to be a valid place in irs for every pair.
            auto& record = records.emplace_back (recordOf (job, pair, plan.jobs.irs[pair.irIndex]));

            if (const auto written = outcomes.written.find (pair.outputFile.getFullPathName()); written != outcomes.written.end())
                takeWritten (record, written->second);
            else if (const auto measured = outcomes.measured.find (pair.outputFile.getFullPathName()); measured != outcomes.measured.end())
                takeMeasured (record, measured->second);
            else
                record.reason = reasonOf (job, plan, outcomes).toStdString();

            if (! plan.jobs.targets.empty())
                takeTarget (record, plan.jobs.targets[job], outcomes);
        }

        return records;
    }

    /** The engine's options for a run: the plan's, with the limits, the stop and the observer. */
    BatchOptions runOptionsOf (const BatchPlan::State& plan, std::stop_token stop, BatchObserver& observer, Outcomes& outcomes, FailureLines& failures)
    {
        // Works on a copy, as the plan is const and may be shared. The callbacks set below hold
        // references to plan, outcomes, failures and observer, so all four must outlive the
        // returned options.
        auto options = plan.options;
        auto limits = MemoryLimits::ofThisMachine();
        // A budget in the request replaces only the machine's memory budget; the other limits stay
        // as found.
        limits.budgetBytes = plan.request.memoryBudgetBytes.value_or (limits.budgetBytes);
        options.limits = limits;
        options.stop = std::move (stop);

        // The outputs and the training targets are all different, so each names its job.
        const auto recordOfOutput = [&plan, jobs = std::make_shared<std::map<juce::String, size_t>>()] (const juce::File& output) {
            // The map is built at the first call and shared by every copy of this lambda through
            // the pointer, so both callbacks below use the same one.
            if (jobs->empty())
                for (size_t job = 0; job < plan.jobs.pairs.size(); ++job)
                {
                    jobs->emplace (plan.jobs.pairs[job].outputFile.getFullPathName(), job);

                    if (job < plan.jobs.targets.size())
                        jobs->emplace (plan.jobs.targets[job].getFullPathName(), job);
                }

            // at() throws for a path that is neither an output nor a target of the plan.
            const auto job = jobs->at (output.getFullPathName());
            const auto& pair = plan.jobs.pairs[job];
            auto record = recordOf (job, pair, plan.jobs.irs[pair.irIndex]);
            // For a training target this puts the target's path in place of the job's output, so
            // the observer sees which file was finished.
            record.output = output.getFullPathName().toStdString();
            return record;
        };

        options.fileWrittenCallback = [&, recordOfOutput] (const WrittenFile& file) {
            outcomes.written.emplace (file.outputFile.getFullPathName(), file);
            auto record = recordOfOutput (file.outputFile);
            takeWritten (record, file);
            observer.finished (record);
        };

        if (plan.request.measureOnly)
            options.resultMeasuredCallback = [&, recordOfOutput] (const FilePair& pair, const LevelMeasure& level) {
                outcomes.measured.emplace (pair.outputFile.getFullPathName(), level);
                auto record = recordOfOutput (pair.outputFile);
                takeMeasured (record, level);
                observer.finished (record);
            };

        // The index is a place in the run order, where targets follow all outputs; runJobs turns
        // it into a job. With firstTargetRun at 3, index 4 is a target, and its reason goes to
        // targetFailed. A job's first reason is kept, as emplace does not overwrite.
        options.pairFailedCallback = [&plan, &outcomes] (size_t pair, const juce::String& reason) {
            (pair < plan.firstTargetRun ? outcomes.failed : outcomes.targetFailed).emplace (plan.runJobs[pair], reason);
        };

        options.sourceConvolvedCallback = [&observer, &failures, &outcomes] (const FilePair& pair, bool kept) {
            ++outcomes.convolved;
            // Told before the source itself, so that the observer has the reasons by the time it
            // hears whether the source was kept.
            failures.tellNew();
            observer.convolved (pair.sourceFile.getFullPathName().toStdString(), kept);
        };

        options.rateMismatchCallback = [&observer, &failures] (const FilePair& pair, double sourceRate, double irRate) {
            failures.tellNew();
            observer.rateMismatch (pair.sourceFile.getFullPathName().toStdString(), sourceRate, irRate);
        };

        return options;
    }
} // namespace

// A request on stop ends the batch, and lines not yet told stay untold. One on writeFinished cuts
// it short but still tells them. Either way the outcome holds a record for each listed job.
BatchOutcome BatchPlan::run (BatchObserver& observer, std::stop_token stop, std::stop_token writeFinished) const
{
    const auto& plan = *state;
    jassert (plan.problem.empty());

    Outcomes outcomes;
    FailureLines failures (observer, plan.failedBefore);
    // Marks where the run's own lines begin, so that failures from planning do not count when
    // judging whether the IRs were unreadable.
    const auto numLinesBefore = failures.lines.size();
    // The stop token is copied here and not moved, because it is asked again after the run.
    auto options = runOptionsOf (plan, stop, observer, outcomes, failures);
    options.writeFinished = std::move (writeFinished);

    const auto progress = [&] (double fraction) {
        failures.tellNew();
        observer.progress (fraction);
    };

    BatchOutcome outcome;
    outcome.numJobs = plan.listed.size();
    outcome.written = BatchRun::run (plan.runOrder, plan.jobs.irs, ! plan.request.perFileGain, failures.lines, progress, options);
    // A batch cut short to write what it had finished stopped too, though it tells its lines.
    outcome.stopped = stop.stop_requested() || (options.writeFinished.stop_requested() && outcomes.convolved < plan.runOrder.size());

    // A stopped batch says no more. The folders it made and wrote nothing into go with it.
    removeEmptyFolders (plan.madeFolders);

    // Lines added since the last callback would otherwise never reach the observer.
    if (! stop.stop_requested())
        failures.tellNew();

    // Only impulse responses' lines, and nothing written: no IR that a job needed could be read.
    const auto linesOfIrs = std::all_of (failures.lines.begin() + numLinesBefore, failures.lines.end(), [] (const juce::String& line) { return line.startsWith ("IR: "); });
    // The size check is needed because all_of is true for an empty range: without it, a run that
    // wrote nothing and added no line would count as having unreadable IRs. With 2 lines before
    // and one new "IR: " line the result is true; one other new line makes it false.
    outcome.irUnreadable = outcome.written == 0 && failures.lines.size() > numLinesBefore && linesOfIrs;
    outcome.records = recordsOf (plan, outcomes);

    // With training targets a job is written once both its files are.
    if (! plan.jobs.targets.empty())
        outcome.written = static_cast<int> (std::count_if (outcome.records.begin(), outcome.records.end(), [] (const JobRecord& record) { return record.status == JobRecord::Status::written; }));

    // Holds the lines from planning and from the run, including those a stopped batch did not tell
    // the observer.
    for (const auto& line : failures.lines)
        outcome.failures.push_back (line.toStdString());

    return outcome;
}
} // namespace tarvox

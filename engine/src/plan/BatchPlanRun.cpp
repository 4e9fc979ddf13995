#include "batch/BatchRun.h"
#include "plan/PlanState.h"

#include <map>

namespace tarvox
{
namespace
{
    /** What the batch gives each job: a file written, a level measured, or neither. */
    struct Outcomes
    {
        std::map<juce::String, WrittenFile> written;
        std::map<juce::String, LevelMeasure> measured;
        size_t convolved = 0; ///< sources told of as convolved or failed
    };

    /** Hands the batch's error lines to the observer as they arise, each once. */
    class FailureLines
    {
    public:
        FailureLines (BatchObserver& observerToTell, const std::vector<juce::String>& before)
            : observer (observerToTell)
        {
            for (const auto& line : before)
                lines.add (line);
        }

        void tellNew()
        {
            for (; told < lines.size(); ++told)
                observer.failed (lines[told].toStdString());
        }

        juce::StringArray lines;

    private:
        BatchObserver& observer;
        int told = 0;
    };

    JobRecord recordOf (size_t job, const FilePair& pair, const juce::File& ir)
    {
        JobRecord record;
        record.job = job;
        record.source = pair.sourceFile.getFullPathName().toStdString();
        record.ir = ir.getFullPathName().toStdString();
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
    }

    void takeMeasured (JobRecord& record, const LevelMeasure& level)
    {
        record.status = JobRecord::Status::measured;
        record.level = level;
        record.peak = static_cast<float> (level.truePeak());
        record.loudness = level.loudness;
    }

    /** Why a job was neither written nor measured: its error line, which starts with its source's
        name, or its output's for a write.
    */
    juce::String reasonOf (const FilePair& pair, const juce::StringArray& errors)
    {
        for (const auto& name : { pair.sourceFile.getFileName(), pair.outputFile.getFileName() })
            for (const auto& line : errors)
                if (line.startsWith (name + ": ") && line.length() > name.length() + 2)
                    return line.fromFirstOccurrenceOf (": ", false, false);

        return "not written";
    }

    /** One record per job listed, in order. */
    std::vector<JobRecord> recordsOf (const BatchPlan::State& plan, const Outcomes& outcomes, const juce::StringArray& errors)
    {
        std::vector<JobRecord> records;
        const auto& pairs = plan.jobs.pairs;

        for (const auto job : plan.listed)
        {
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
            auto& record = records.emplace_back (recordOf (job, pair, plan.jobs.irs[pair.irIndex]));

            if (const auto written = outcomes.written.find (pair.outputFile.getFullPathName()); written != outcomes.written.end())
                takeWritten (record, written->second);
            else if (const auto measured = outcomes.measured.find (pair.outputFile.getFullPathName()); measured != outcomes.measured.end())
                takeMeasured (record, measured->second);
            else
                record.reason = reasonOf (pair, errors).toStdString();
        }

        return records;
    }

    /** The engine's options for a run: the plan's, with the limits, the stop and the observer. */
    BatchOptions runOptionsOf (const BatchPlan::State& plan, std::stop_token stop, BatchObserver& observer, Outcomes& outcomes, FailureLines& failures)
    {
        auto options = plan.options;
        auto limits = MemoryLimits::ofThisMachine();
        limits.budgetBytes = plan.request.memoryBudgetBytes.value_or (limits.budgetBytes);
        options.limits = limits;
        options.stop = std::move (stop);

        options.fileWrittenCallback = [&] (const WrittenFile& file) {
            outcomes.written.emplace (file.outputFile.getFullPathName(), file);
            JobRecord record;
            record.output = file.outputFile.getFullPathName().toStdString();
            takeWritten (record, file);
            observer.finished (record);
        };

        if (plan.request.measureOnly)
            options.resultMeasuredCallback = [&] (const FilePair& pair, const LevelMeasure& level) {
                outcomes.measured.emplace (pair.outputFile.getFullPathName(), level);
                auto record = recordOf (0, pair, {});
                takeMeasured (record, level);
                observer.finished (record);
            };

        options.sourceConvolvedCallback = [&observer, &failures, &outcomes] (const FilePair& pair, bool kept) {
            ++outcomes.convolved;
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

BatchOutcome BatchPlan::run (BatchObserver& observer, std::stop_token stop, std::stop_token writeFinished) const
{
    const auto& plan = *state;
    jassert (plan.problem.empty());

    Outcomes outcomes;
    FailureLines failures (observer, plan.failedBefore);
    const auto numLinesBefore = failures.lines.size();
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

    if (! stop.stop_requested())
        failures.tellNew();

    outcome.irUnreadable = outcome.written == 0 && failures.lines.size() == numLinesBefore + 1 && failures.lines.strings.getLast().startsWith ("IR: ");
    outcome.records = recordsOf (plan, outcomes, failures.lines);

    for (const auto& line : failures.lines)
        outcome.failures.push_back (line.toStdString());

    return outcome;
}
} // namespace tarvox

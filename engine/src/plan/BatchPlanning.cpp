#include "plan/InputGuard.h"
#include "plan/PlanState.h"
#include "plan/ReportFile.h"
#include "tarvox/BatchRules.h"
#include "tarvox/Decibels.h"
#include "tarvox/SineSweep.h"

#include <numeric>
#include <set>
#include <unistd.h>

namespace tarvox
{
namespace
{
    juce::String textOf (const std::string& text)
    {
        return juce::String::fromUTF8 (text.c_str());
    }

    /** The sources to convolve: files of the formats the engine reads; other names are skipped,
        and those that cannot be read under their own bytes fail.
    */
    struct Sources
    {
        std::vector<juce::File> files;
        std::vector<std::string> names; ///< as given, one per file
    };

    Sources collectSources (BatchPlan::State& plan)
    {
        Sources sources;
        const std::set<std::string> unreadable (plan.request.unreadableNames.begin(), plan.request.unreadableNames.end());

        for (const auto& name : plan.request.sources)
        {
            const auto file = fileOf (name);

            if (unreadable.count (name) > 0)
                plan.refused.push_back ({ file, "File name is not valid UTF-8: " + file.getFullPathName() });
            else if (BatchRules::isReadableAudioFile (file))
            {
                sources.files.push_back (file);
                sources.names.push_back (name);
            }
            else
                plan.skipped.push_back (("Skipped (not a WAV, AIFF, FLAC or Ogg Vorbis file): " + file.getFullPathName()).toStdString());
        }

        return sources;
    }

    /** Creates the output folder and the folders above it that are missing; gives the reason when
        it cannot. The folders it made are in made, the deepest last.
    */
    juce::String makeOutputDirectory (const juce::File& folder, std::vector<juce::File>& made)
    {
        if (folder == juce::File() || folder.isDirectory())
            return {};

        for (auto missing = folder; ! missing.exists() && missing != missing.getParentDirectory(); missing = missing.getParentDirectory())
            made.insert (made.begin(), missing);

        if (const auto result = folder.createDirectory(); result.failed())
            return "Could not create the output folder: " + folder.getFullPathName() + " (" + result.getErrorMessage() + ")";

        return {};
    }

    /** The window's checks, in its order but saying what was given and where, then what would
        otherwise fail only after the whole reading phase.
    */
    juce::String findProblemBeforeStart (const std::vector<juce::File>& sources, bool someRefused, const std::vector<juce::File>& irs, const BatchRequest& request)
    {
        const auto irFolder = fileOf (request.irFolder);
        const auto outputDirectory = fileOf (request.outputDirectory);

        if (irFolder != juce::File() && ! irFolder.isDirectory())
            return "Impulse response folder not found: " + irFolder.getFullPathName();

        if (irFolder != juce::File() && irs.empty())
            return "No impulse response in folder: " + irFolder.getFullPathName();

        // The window's check finds the problem; what was given says it better.
        const auto firstIr = irs.empty() ? juce::File() : irs.front();

        if (const auto problem = BatchRules::findProblem (sources, firstIr, outputDirectory); problem.isNotEmpty())
        {
            if (sources.empty() && ! someRefused)
                return "No audio files added.";

            if (! firstIr.existsAsFile())
                return firstIr == juce::File() ? problem : "Impulse response not found: " + firstIr.getFullPathName();

            // Sources that all failed before the batch leave it to say so.
            if (! outputDirectory.isDirectory())
                return outputDirectory == juce::File() ? problem : "Output folder does not exist: " + outputDirectory.getFullPathName();
        }

        for (const auto& ir : irs)
            if (! ir.existsAsFile())
                return "Impulse response not found: " + ir.getFullPathName();

        const auto extension = request.outputFormat.fileExtension();

        // With names of their own, the jobs check theirs; the folder is checked alone.
        if (irs.size() > 1 || ! request.nameTemplate.empty())
            return BatchRules::findOutputProblem ({}, outputDirectory, {}, extension);

        return BatchRules::findOutputProblem (sources, outputDirectory, textOf (request.prefix), extension);
    }

    /** Why the folders a list of pairs writes into cannot take its outputs; empty when they can. */
    juce::String findOutputFolderProblem (const JobList& jobs, const juce::String& outputExtension)
    {
        std::set<juce::String> checked;

        for (const auto& pair : jobs.pairs)
        {
            const auto folder = pair.outputFile.getParentDirectory();

            if (! checked.insert (folder.getFullPathName()).second)
                continue;

            if (! folder.isDirectory())
                return "Output folder does not exist: " + folder.getFullPathName();

            if (const auto problem = BatchRules::findOutputProblem ({}, folder, {}, outputExtension); problem.isNotEmpty())
                return problem;
        }

        return {};
    }

    /** The jobs of a list of pairs, checked; the folders their outputs need are made if asked. */
    juce::String planPairs (BatchPlan::State& plan)
    {
        if (const auto problem = readPairs (plan.request, plan.jobs); problem.isNotEmpty())
            return problem;

        if (plan.request.makeOutputDirectory)
            for (const auto& pair : plan.jobs.pairs)
                if (const auto problem = makeOutputDirectory (pair.outputFile.getParentDirectory(), plan.madeFolders); problem.isNotEmpty())
                    return problem;

        return findOutputFolderProblem (plan.jobs, plan.request.outputFormat.fileExtension());
    }

    /** Every source with every impulse response, or with the inverse filter of a sweep, checked. */
    juce::String planSources (BatchPlan::State& plan, const Sources& given)
    {
        const auto& sources = given.files;
        const auto& request = plan.request;
        const auto sweep = fileOf (request.sweepFile);
        const auto irs = sweep != juce::File() ? std::vector { SineSweep::inverseFileFor (sweep) } : listImpulseResponses (request);

        if (sweep != juce::File() && ! sweep.existsAsFile())
            return "Sweep not found: " + sweep.getFullPathName();

        if (sweep != juce::File() && ! irs.front().existsAsFile())
            return "Inverse filter not found beside the sweep: " + irs.front().getFullPathName() + " ('tarvox-cli sweep' writes it)";

        if (request.checksUpFront)
            if (const auto problem = findProblemBeforeStart (sources, ! plan.refused.empty(), irs, request); problem.isNotEmpty())
                return problem;

        if (request.irChoice == BatchRequest::IrChoice::random)
            return makeDrawnJobs (request, sources, given.names, plan.jobs);

        if (irs.size() > 1 || ! request.nameTemplate.empty())
            return makeJobs (request, sources, plan.jobs);

        plan.jobs.irs = plan.jobs.otherInputs = irs;
        plan.jobs.pairs = BatchRules::makeFilePairs (sources, fileOf (request.outputDirectory), textOf (request.prefix), request.outputFormat.fileExtension());
        return {};
    }

    /** The engine's options for what the request asks of the result. */
    BatchOptions resultOptionsOf (const BatchRequest& request)
    {
        BatchOptions options;
        options.resampleIr = request.resampleIr;
        options.setWetPercent (request.wetPercent);
        options.normalise = request.normalise;

        if (request.peakDb.has_value())
            options.targetPeak = static_cast<float> (Decibels::toGain (*request.peakDb));

        options.targetLoudness = request.loudnessLufs;
        options.gainDb = request.gainDb.value_or (0.0);
        options.outputFormat = request.outputFormat;
        options.dither = request.dither;
        options.ditherSeed = request.ditherSeed.value_or (options.ditherSeed);
        options.irTrimStartDb = request.irTrimStartDb;
        options.irTrimTailDb = request.irTrimTailDb;
        options.keepLength = request.keepLength;
        options.trueStereo = request.trueStereo;
        options.keepMetadata = ! request.stripMetadata;
        options.alignToPeak = request.align == BatchRequest::Align::peak;
        options.matchEnergy = request.matchEnergy;
        options.earlyMs = request.early;
        options.earlyTargets = request.target == BatchRequest::Target::early;
        options.keepWriteProtectedOutputs = request.keepWriteProtectedOutputs;
        options.explainFailures = request.explainFailures;
        options.threads = request.threads;
        options.measureOnly = request.measureOnly;

        if (const auto sweep = fileOf (request.sweepFile); sweep != juce::File())
            options.deconvolution = BatchOptions::Deconvolution { SineSweep::lengthOf (sweep), request.irLengthSeconds };

        return options;
    }

    /** The jobs, or the problem that refuses the batch, up to the measurements. */
    juce::String planJobs (BatchPlan::State& plan)
    {
        const auto sources = collectSources (plan);
        const auto& request = plan.request;

        // A mix that is not a share would make every sample of every output the same.
        if (! (request.wetPercent >= 0.0 && request.wetPercent <= 100.0))
            return "Wet is not a percentage from 0 to 100: " + juce::String (request.wetPercent);

        // A front end that parses the template checks it first; the names need it sound.
        if (const auto problem = BatchRules::checkNameTemplate (textOf (request.nameTemplate)); problem.isNotEmpty())
            return problem;

        if (request.makeOutputDirectory)
            if (auto problem = makeOutputDirectory (fileOf (request.outputDirectory), plan.madeFolders); problem.isNotEmpty())
                return problem;

        auto problem = request.pairsFile.empty() && request.pairs.empty() ? planSources (plan, sources) : planPairs (plan);

        // A measuring pass writes nothing, targets no more than outputs.
        if (problem.isEmpty() && request.target == BatchRequest::Target::early && ! request.measureOnly)
            nameTargets (plan.jobs);

        return problem;
    }

    /** The first output whose name says another format than the one it is written in. */
    juce::String findOutputOfAnotherFormat (const std::vector<FilePair>& pairs, const OutputFormat& format)
    {
        const auto extension = format.fileExtension();

        for (const auto& pair : pairs)
            if (! pair.outputFile.hasFileExtension (extension))
                return "Output name does not end in " + extension + ", the format it is written in: " + pair.outputFile.getFullPathName();

        return {};
    }

    /** What would make the batch write where it must not: over something that is no file, one
        file for two jobs, over an input, an output named for another format, or over the report.
    */
    juce::String findReplacedFile (const BatchPlan::State& plan)
    {
        const auto pairs = everyOutputOf (plan.jobs);

        const std::function<juce::String()> checks[] {
            [&] { return findOutputThatIsNoFile (pairs); },
            [&] { return findSharedOutput (pairs); },
            [&] { return findOutputReplacingAnInput (pairs, plan.jobs.irs, plan.jobs.otherInputs, plan.request.inPlace); },
            [&] { return findOutputOfAnotherFormat (pairs, plan.request.outputFormat); },
        };

        for (const auto& check : checks)
            if (const auto problem = check(); problem.isNotEmpty())
                return problem;

        if (! plan.request.reportFile.empty())
            return ReportFile::findProblem (fileOf (plan.request.reportFile), pairs, plan.jobs.otherInputs);

        return {};
    }

    /** The pairs in the order the batch convolves them, as places in the list: the jobs of one IR
        best one after the other.
    */
    std::vector<size_t> runOrderOf (const std::vector<FilePair>& pairs)
    {
        std::vector<size_t> order (pairs.size());
        std::iota (order.begin(), order.end(), size_t { 0 });
        std::stable_sort (order.begin(), order.end(), [&pairs] (size_t a, size_t b) { return pairs[a].irIndex < pairs[b].irIndex; });
        return order;
    }

    /** The share's jobs, in the whole batch's order; a shard's keep their places in it, which the
        dither follows, and take the gain from the whole batch's level. A job that failed in the
        first pass is not run, as in a batch run at once, where it failed the same way and its
        level counted for nothing. Training targets follow every output, in the same order, at
        places after the whole batch's outputs.
    */
    void listJobs (BatchPlan::State& plan, bool levelsGiven)
    {
        const auto& pairs = plan.jobs.pairs;
        const auto& failures = plan.measurements.failures;
        const auto failedBefore = [&failures] (size_t job) { return job < failures.size() && ! failures[job].empty(); };

        for (size_t job = 0; job < pairs.size() + plan.refused.size(); ++job)
            if (! plan.request.shard.has_value() || plan.request.shard->holds (job))
                plan.listed.push_back (job);

        for (size_t i = 0; i < plan.refused.size(); ++i)
            if (plan.isListed (pairs.size() + i))
                plan.failedBefore.push_back (plan.refused[i].file.getFileName() + ": " + plan.refused[i].reason);

        for (const auto job : plan.listed)
            if (job < pairs.size() && failedBefore (job))
                plan.failedBefore.push_back (pairs[job].sourceFile.getFileName() + ": " + textOf (failures[job]));

        std::vector<LevelMeasure> levels;
        const auto order = runOrderOf (pairs);
        std::vector<std::pair<size_t, size_t>> targets; // by place in the whole batch, the output's place in the run

        for (size_t place = 0; place < order.size(); ++place)
        {
            if (plan.isListed (order[place]) && ! failedBefore (order[place]))
            {
                if (! plan.jobs.targets.empty())
                    targets.emplace_back (place, plan.runOrder.size());

                plan.runOrder.push_back (pairs[order[place]]);
                plan.runJobs.push_back (order[place]);
                plan.options.batchPositions.push_back (place);
            }

            if (! plan.measurements.levels.empty() && plan.measurements.levels[order[place]].has_value())
                levels.push_back (*plan.measurements.levels[order[place]]);
        }

        plan.firstTargetRun = plan.runOrder.size();

        for (const auto& [place, output] : targets)
        {
            auto target = plan.runOrder[output];
            target.outputFile = plan.jobs.targets[order[place]];
            target.targetOf = output;
            plan.runOrder.push_back (target);
            plan.runJobs.push_back (order[place]);
            plan.options.batchPositions.push_back (pairs.size() + place);
        }

        if (levelsGiven)
            plan.options.batchLevel = LevelMeasure::ofBatch (levels);
    }
} // namespace

void removeEmptyFolders (const std::vector<juce::File>& made)
{
    // A folder that holds anything stays, and with it those above it.
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
        ::rmdir (folder->getFullPathName().toRawUTF8());
}

BatchPlan::BatchPlan (std::shared_ptr<const State> stateToShare)
    : state (std::move (stateToShare))
{
}

BatchPlan BatchPlan::make (const BatchRequest& request, const MeasurementReader& readMeasurements)
{
    auto plan = std::make_shared<State>();
    plan->request = request;
    auto problem = planJobs (*plan);

    if (problem.isEmpty())
        plan->options = resultOptionsOf (request);

    // The measurements are read once the jobs are known, which they must match.
    if (problem.isEmpty() && readMeasurements)
    {
        problem = textOf (readMeasurements (BatchPlan (plan), plan->measurements));

        for (const auto& file : plan->measurements.files)
            plan->jobs.otherInputs.push_back (fileOf (file));
    }

    if (problem.isEmpty() && request.checksUpFront)
        problem = findReplacedFile (*plan);

    if (problem.isNotEmpty())
    {
        removeEmptyFolders (plan->madeFolders);
        plan->problem = problem.toStdString();
        return BatchPlan (std::move (plan));
    }

    listJobs (*plan, static_cast<bool> (readMeasurements));
    return BatchPlan (std::move (plan));
}

const std::string& BatchPlan::getProblem() const noexcept
{
    return state->problem;
}

const std::vector<std::string>& BatchPlan::getSkipped() const noexcept
{
    return state->skipped;
}

std::vector<std::string> BatchPlan::getJobNames() const
{
    std::vector<std::string> names;

    for (const auto& pair : state->jobs.pairs)
        names.push_back (pair.sourceFile.getFileName().toStdString());

    for (const auto& source : state->refused)
        names.push_back (source.file.getFileName().toStdString());

    return names;
}

std::vector<BatchPlan::JobFiles> BatchPlan::getJobFiles() const
{
    std::vector<JobFiles> files;

    for (const auto& pair : state->jobs.pairs)
        files.push_back ({ pair.sourceFile.getFullPathName().toStdString(), state->jobs.irs[pair.irIndex].getFullPathName().toStdString(), pair.outputFile.getFullPathName().toStdString() });

    for (const auto& source : state->refused)
        files.push_back ({ source.file.getFullPathName().toStdString(), {}, {} });

    return files;
}

std::size_t BatchPlan::getNumJobs() const noexcept
{
    return state->listed.size();
}

bool BatchPlan::namesIrs() const noexcept
{
    return state->jobs.namesIrs;
}
} // namespace tarvox

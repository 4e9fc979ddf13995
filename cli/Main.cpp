#include "ArgumentText.h"
#include "CommandLine.h"
#include "ConsoleReport.h"
#include "CsvReport.h"
#include "InputGuard.h"
#include "Interruption.h"
#include "JobList.h"
#include "MeasureReport.h"
#include "ReportFile.h"
#include "SweepCommand.h"
#include "tarvox/BatchRules.h"
#include "tarvox/ConvolutionEngine.h"
#include "tarvox/SineSweep.h"

#include <cmath>
#include <csignal>
#include <map>
#include <numeric>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
constexpr int exitAllWritten = 0;
constexpr int exitSomeFailed = 1;
constexpr int exitCannotStart = 2;

/** Sources given under names that are not valid UTF-8, which no reader can open. */
using UnreadableNames = std::set<juce::String>;

/** A source that failed before the batch: its name as shown, and the reason. */
struct RefusedSource
{
    juce::File file;
    juce::String reason;
};

/** The sources to convolve: files of the formats the engine reads; other names are skipped,
    and those that cannot be read under their own bytes fail.
*/
std::vector<juce::File> collectSources (const CommandLineOptions& options, const juce::File& workingDirectory, const UnreadableNames& unreadable, std::vector<RefusedSource>& refused)
{
    std::vector<juce::File> sources;

    for (const auto& name : options.sources)
    {
        const auto file = workingDirectory.getChildFile (name);

        if (unreadable.count (name) > 0)
            refused.push_back ({ file, "File name is not valid UTF-8: " + file.getFullPathName() });
        else if (tarvox::BatchRules::isReadableAudioFile (file))
            sources.push_back (file);
        else if (options.verbosity != CommandLineOptions::Verbosity::quiet)
            print (stderr, "Skipped (not a WAV, AIFF, FLAC or Ogg Vorbis file): " + file.getFullPathName() + "\n");
    }

    return sources;
}

/** Creates the output folder for --mkdir and the folders above it that are missing; gives the
    reason when it cannot. The folders it made are in made, the deepest last.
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

/** Takes away the folders --mkdir made, deepest first, as long as they are empty. */
void removeEmptyFolders (const std::vector<juce::File>& made)
{
    for (auto folder = made.rbegin(); folder != made.rend(); ++folder)
        if (::rmdir (folder->getFullPathName().toRawUTF8()) != 0)
            return;
}

/** The window's checks, in its order but saying what was given and where, then what would
    otherwise fail only after the whole reading phase.
*/
juce::String findProblemBeforeStart (const std::vector<juce::File>& sources, bool someRefused, const std::vector<juce::File>& irs, const CommandLineOptions& options)
{
    if (options.irFolder != juce::File() && ! options.irFolder.isDirectory())
        return "Impulse response folder not found: " + options.irFolder.getFullPathName();

    if (options.irFolder != juce::File() && irs.empty())
        return "No impulse response in folder: " + options.irFolder.getFullPathName();

    // The window's check finds the problem; what was given on the command line says it better.
    const auto firstIr = irs.empty() ? juce::File() : irs.front();

    if (const auto problem = tarvox::BatchRules::findProblem (sources, firstIr, options.outputDirectory); problem.isNotEmpty())
    {
        if (sources.empty() && ! someRefused)
            return "No audio files added.";

        if (! firstIr.existsAsFile())
            return firstIr == juce::File() ? problem : "Impulse response not found: " + firstIr.getFullPathName();

        // Sources that all failed before the batch leave it to say so.
        if (! options.outputDirectory.isDirectory())
            return options.outputDirectory == juce::File() ? problem : "Output folder does not exist: " + options.outputDirectory.getFullPathName();
    }

    for (const auto& ir : irs)
        if (! ir.existsAsFile())
            return "Impulse response not found: " + ir.getFullPathName();

    // With names of their own, the jobs check theirs; the folder is checked alone.
    if (irs.size() > 1 || options.nameTemplate.isNotEmpty())
        return tarvox::BatchRules::findOutputProblem ({}, options.outputDirectory, {}, options.outputFormat.fileExtension());

    return tarvox::BatchRules::findOutputProblem (sources, options.outputDirectory, options.prefix, options.outputFormat.fileExtension());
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

        if (const auto problem = tarvox::BatchRules::findOutputProblem ({}, folder, {}, outputExtension); problem.isNotEmpty())
            return problem;
    }

    return {};
}

/** The engine's options for what the command line asked of the result. */
void applyResultOptions (const CommandLineOptions& options, tarvox::BatchOptions& batchOptions)
{
    batchOptions.resampleIr = options.resampleIr;
    batchOptions.setWetPercent (options.wetPercent);
    batchOptions.normalise = options.normalise;

    if (options.peakDb.has_value())
        batchOptions.targetPeak = static_cast<float> (std::pow (10.0, *options.peakDb / 20.0));

    batchOptions.targetLoudness = options.loudnessLufs;
    batchOptions.gainDb = options.gainDb.value_or (0.0);
    batchOptions.outputFormat = options.outputFormat;
    batchOptions.dither = options.dither;
    batchOptions.ditherSeed = options.ditherSeed.value_or (batchOptions.ditherSeed);
    batchOptions.irTrimStartDb = options.irTrimStartDb;
    batchOptions.irTrimTailDb = options.irTrimTailDb;
    batchOptions.keepLength = options.keepLength;
    batchOptions.trueStereo = options.trueStereo;

    if (options.sweepFile != juce::File())
        batchOptions.deconvolution = tarvox::BatchOptions::Deconvolution { tarvox::SineSweep::lengthOf (options.sweepFile), options.irLengthSeconds };
}

/** The jobs of the list, pairs then refused sources, that this run does: those of its shard. */
std::vector<size_t> listJobsOfShard (const CommandLineOptions& options, size_t numJobs)
{
    std::vector<size_t> listed;

    for (size_t job = 0; job < numJobs; ++job)
        if (! options.shard.has_value() || options.shard->holds (job))
            listed.push_back (job);

    return listed;
}

/** The pairs in the order the batch convolves them, as places in the list: the jobs of one IR
    best one after the other.
*/
std::vector<size_t> runOrderOf (const std::vector<tarvox::FilePair>& pairs)
{
    std::vector<size_t> order (pairs.size());
    std::iota (order.begin(), order.end(), size_t { 0 });
    std::stable_sort (order.begin(), order.end(), [&pairs] (size_t a, size_t b) { return pairs[a].irIndex < pairs[b].irIndex; });
    return order;
}

/** What each job gives the report: a file written, a level measured, or neither. */
struct Outcomes
{
    std::map<juce::String, tarvox::WrittenFile> written;
    std::map<juce::String, tarvox::LevelMeasure> measured;
};

/** One report row per job listed, in order: what was written or measured, or the reason it was
    not, with the fields of extraFields after the usual ones.
*/
std::vector<CsvReport::Row> makeReportRows (const JobList& jobs,
                                            const std::vector<RefusedSource>& refused,
                                            const std::vector<size_t>& listed,
                                            const Outcomes& outcomes,
                                            const juce::StringArray& errors,
                                            const std::function<juce::StringArray (size_t job, const std::optional<tarvox::LevelMeasure>&)>& extraFields)
{
    std::vector<CsvReport::Row> rows;

    for (const auto job : listed)
    {
        std::optional<tarvox::LevelMeasure> level;

        if (job >= jobs.pairs.size())
        {
            const auto& source = refused[job - jobs.pairs.size()];
            CsvReport::Row row { source.file.getFullPathName(), {} };
            row.failure = source.reason;
            rows.push_back (row);
        }
        else
        {
            const auto& pair = jobs.pairs[job];
            CsvReport::Row row { pair.sourceFile.getFullPathName(), pair.outputFile.getFullPathName() };
            row.ir = jobs.irs[pair.irIndex].getFullPathName();

            if (const auto found = outcomes.written.find (pair.outputFile.getFullPathName()); found != outcomes.written.end())
            {
                const auto& file = found->second;
                row.frames = file.numFrames;
                row.channels = file.numChannels;
                row.sampleRate = file.sampleRate;
                row.peak = file.peak;
                row.gain = file.gain;
                row.clippedSamples = file.clippedSamples;
                row.loudness = file.loudness;
                row.peakLimited = file.peakLimited;
            }
            else if (const auto measured = outcomes.measured.find (pair.outputFile.getFullPathName()); measured != outcomes.measured.end())
            {
                level = measured->second;
                row.measured = true;
                row.peak = static_cast<float> (level->truePeak());
                row.loudness = level->loudness;
            }
            else
            {
                row.failure = "not written";

                // A file's error line starts with its source's name, or its output's for a write.
                for (const auto& name : { pair.sourceFile.getFileName(), pair.outputFile.getFileName() })
                    for (const auto& line : errors)
                        if (line.startsWith (name + ": ") && row.failure == "not written" && line.length() > name.length() + 2)
                            row.failure = line.fromFirstOccurrenceOf (": ", false, false);
            }

            rows.push_back (row);
        }

        if (extraFields)
            rows.back().extra = extraFields (job, level);
    }

    return rows;
}

int convolve (const CommandLineOptions& options, const UnreadableNames& unreadable)
{
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();
    std::vector<RefusedSource> refused;
    const auto sources = collectSources (options, workingDirectory, unreadable, refused);
    std::vector<juce::File> madeFolders;
    auto problem = options.makeOutputDirectory ? makeOutputDirectory (options.outputDirectory, madeFolders) : juce::String();

    const auto extension = options.outputFormat.fileExtension();
    JobList jobs;

    if (options.pairsFile != juce::File())
    {
        if (problem.isEmpty())
            problem = readPairs (options, jobs);

        if (problem.isEmpty())
            problem = findOutputFolderProblem (jobs, extension);
    }
    else
    {
        const auto irs = options.sweepFile != juce::File() ? std::vector { tarvox::SineSweep::inverseFileFor (options.sweepFile) } : listImpulseResponses (options);

        if (problem.isEmpty() && options.sweepFile != juce::File() && ! options.sweepFile.existsAsFile())
            problem = "Sweep not found: " + options.sweepFile.getFullPathName();

        if (problem.isEmpty() && options.sweepFile != juce::File() && ! irs.front().existsAsFile())
            problem = "Inverse filter not found beside the sweep: " + irs.front().getFullPathName() + " ('tarvox-cli sweep' writes it)";

        if (problem.isEmpty())
            problem = findProblemBeforeStart (sources, ! refused.empty(), irs, options);

        if (problem.isEmpty() && (irs.size() > 1 || options.nameTemplate.isNotEmpty()))
            problem = makeJobs (options, sources, jobs);
        else
        {
            jobs.irs = jobs.otherInputs = irs;
            jobs.pairs = tarvox::BatchRules::makeFilePairs (sources, options.outputDirectory, options.prefix, extension);
        }
    }

    const auto& pairs = jobs.pairs;
    tarvox::BatchOptions batchOptions;

    if (problem.isEmpty())
        applyResultOptions (options, batchOptions);

    // A batch run in shards: what its figures are measured from, and the levels its first pass found.
    MeasureReport::Identity identity;
    MeasureReport::Measures measures;

    if (problem.isEmpty() && (options.measureOnly || ! options.gainFrom.empty()))
    {
        std::vector<juce::File> refusedFiles;
        juce::StringArray jobNames;

        for (const auto& pair : pairs)
            jobNames.add (pair.sourceFile.getFileName());

        for (const auto& source : refused)
        {
            refusedFiles.push_back (source.file);
            jobNames.add (source.file.getFileName());
        }

        identity = MeasureReport::identify (jobs, refusedFiles, batchOptions);

        if (! options.gainFrom.empty())
            problem = MeasureReport::read (options.gainFrom, identity, jobNames, measures);

        jobs.otherInputs.insert (jobs.otherInputs.end(), measures.files.begin(), measures.files.end());
    }

    if (problem.isEmpty() && ! options.inPlace)
        problem = findOutputReplacingAnInput (pairs, jobs.otherInputs);

    if (problem.isEmpty() && options.reportFile != juce::File())
        problem = ReportFile::findProblem (options.reportFile, pairs, jobs.otherInputs);

    if (problem.isNotEmpty())
    {
        removeEmptyFolders (madeFolders);
        print (stderr, "Error: " + problem + "\n");
        return exitCannotStart;
    }

    const auto listed = listJobsOfShard (options, pairs.size() + refused.size());
    const auto isListed = [&listed] (size_t job) { return std::binary_search (listed.begin(), listed.end(), job); };
    juce::StringArray errors;

    for (size_t i = 0; i < refused.size(); ++i)
        if (isListed (pairs.size() + i))
            errors.add (refused[i].file.getFileName() + ": " + refused[i].reason);

    // A job that failed in the first pass is not written, as in a batch run at once, where it
    // failed the same way and its level counted for nothing.
    const auto failedBefore = [&measures] (size_t job) { return job < measures.failures.size() && measures.failures[job].isNotEmpty(); };

    for (const auto job : listed)
        if (job < pairs.size() && failedBefore (job))
            errors.add (pairs[job].sourceFile.getFileName() + ": " + measures.failures[job]);

    const auto numErrorsBefore = errors.size();
    const auto numJobs = listed.size();
    ConsoleReport report (errors, options.verbosity, isatty (fileno (stderr)) != 0);
    auto limits = tarvox::MemoryLimits::ofThisMachine();
    limits.budgetBytes = options.memoryBudgetBytes.value_or (limits.budgetBytes);
    Interruption interruption;
    batchOptions.limits = limits;
    batchOptions.stop = interruption.getToken();
    batchOptions.keepWriteProtectedOutputs = true;
    batchOptions.explainFailures = true;
    batchOptions.threads = options.jobs;
    batchOptions.measureOnly = options.measureOnly;

    Outcomes outcomes;
    batchOptions.fileWrittenCallback = [&, printWritten = report.makeFileWrittenCallback (options.loudnessLufs.has_value())] (const tarvox::WrittenFile& file) {
        if (printWritten)
            printWritten (file);
        outcomes.written.emplace (file.outputFile.getFullPathName(), file);
    };

    if (options.measureOnly)
        batchOptions.resultMeasuredCallback = [&] (const tarvox::FilePair& pair, const tarvox::LevelMeasure& level) {
            if (options.verbosity == CommandLineOptions::Verbosity::verbose)
                print (stdout, "Measured " + pair.sourceFile.getFullPathName() + ": peak " + juce::String (level.truePeak(), 4) + (std::isfinite (level.loudness) ? ", loudness " + juce::String (level.loudness, 2) + " LUFS" : juce::String()) + "\n");
            outcomes.measured.emplace (pair.outputFile.getFullPathName(), level);
        };

    if (options.verbosity != CommandLineOptions::Verbosity::quiet)
        batchOptions.rateMismatchCallback = [&report] (const tarvox::FilePair& pair, double sourceRate, double irRate) {
            const auto hertz = [] (double rate) { return juce::String (std::llround (rate)) + " Hz"; };
            report.note ("Note: " + pair.sourceFile.getFileName() + " is at " + hertz (sourceRate) + " and the impulse response at "
                         + hertz (irRate) + "; the impulse response is applied as it is (--resample-ir converts it).");
        };

    // The jobs this run convolves, in the whole batch's order; a shard's keep their places in it,
    // which the dither follows, and take the gain from the whole batch's level.
    std::vector<tarvox::FilePair> runOrder;
    std::vector<tarvox::LevelMeasure> levels;
    const auto order = runOrderOf (pairs);

    for (size_t place = 0; place < order.size(); ++place)
    {
        if (isListed (order[place]) && ! failedBefore (order[place]))
        {
            runOrder.push_back (pairs[order[place]]);
            batchOptions.batchPositions.push_back (place);
        }

        if (! measures.levels.empty() && measures.levels[order[place]].has_value())
            levels.push_back (*measures.levels[order[place]]);
    }

    if (! options.gainFrom.empty())
        batchOptions.batchLevel = tarvox::LevelMeasure::ofBatch (levels);

    const auto written = tarvox::ConvolutionEngine::processBatch (runOrder, jobs.irs, ! options.perFileGain, errors, report.makeProgressCallback(), batchOptions);

    // The batch cleaned up after itself; what is left to say is one line, and the status a
    // shell expects of a program ended by the signal.
    if (const auto signal = interruption.finish(); signal != 0)
    {
        removeEmptyFolders (madeFolders);
        print (stderr, (isatty (fileno (stderr)) != 0 ? "\n" : "") + Interruption::describe (signal, written, numJobs));
        return 128 + signal;
    }

    if (options.measureOnly)
        report.finishMeasuring (written, numJobs);
    else
        report.finish (written, numJobs);

    // A measuring pass's report says what its figures were measured from.
    std::function<juce::StringArray (size_t, const std::optional<tarvox::LevelMeasure>&)> provenance;

    if (options.measureOnly)
        provenance = [&identity, shard = options.shard.value_or (Shard {})] (size_t job, const std::optional<tarvox::LevelMeasure>& level) { return MeasureReport::fieldsFor (job, shard, identity, level); };

    const auto csv = [&] {
        return CsvReport::format (makeReportRows (jobs, refused, listed, outcomes, errors, provenance),
                                  jobs.namesIrs,
                                  options.loudnessLufs.has_value(),
                                  options.measureOnly ? MeasureReport::columns() : juce::StringArray());
    };

    if (options.reportToStandardOutput)
        print (stdout, csv());

    if (options.reportFile != juce::File() && ! ReportFile::write (options.reportFile, csv()))
    {
        print (stderr, "Could not write the report: " + options.reportFile.getFullPathName() + "\n");
        return exitSomeFailed;
    }

    // A reader that went away takes no file with it: the batch has run to its end.
    if (standardOutputWasLost())
    {
        print (stderr, "tarvox-cli: standard output was closed; " + juce::String (written) + " of " + juce::String (numJobs) + " files were written.\n");
        return exitSomeFailed;
    }

    // An impulse response that cannot be read is a batch that could not start.
    if (written == 0 && errors.size() == numErrorsBefore + 1 && errors.strings.getLast().startsWith ("IR: "))
        return exitCannotStart;

    return errors.isEmpty() ? exitAllWritten : exitSomeFailed;
}
} // namespace

int main (int argc, char* argv[])
{
    // A closed standard output is a failed write to report, not the end of the batch.
    std::signal (SIGPIPE, SIG_IGN);

    // Spilled results stay unnamed, so that nothing is left if the tool is killed, as long as
    // the open-file limit has room for them: take all the system allows.
    if (rlimit files {}; ::getrlimit (RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max)
    {
        files.rlim_cur = files.rlim_max;
        ::setrlimit (RLIMIT_NOFILE, &files);
    }

    juce::StringArray arguments;
    UnreadableNames unreadable;

    for (int i = 1; i < argc; ++i)
    {
        bool valid = true;
        arguments.add (argumentText (argv[i], valid));

        if (! valid)
            unreadable.insert (arguments.strings.getLast());
    }

    if (arguments.isEmpty())
    {
        print (stderr, getUsageText());
        return exitCannotStart;
    }

    if (arguments[0] == "sweep")
        return runSweepCommand (juce::StringArray (arguments.begin() + 1, arguments.size() - 1), juce::File::getCurrentWorkingDirectory());

    juce::String mistake;
    const auto options = parseCommandLine (arguments, juce::File::getCurrentWorkingDirectory(), mistake);

    if (! options.has_value())
    {
        print (stderr, "tarvox-cli: " + mistake + "\nTry 'tarvox-cli --help'.\n");
        return exitCannotStart;
    }

    switch (options->action)
    {
        case CommandLineOptions::Action::showHelp:
            print (stdout, getUsageText());
            return exitAllWritten;
        case CommandLineOptions::Action::showVersion:
            print (stdout, getVersionText());
            return exitAllWritten;
        case CommandLineOptions::Action::convolve:
            break;
    }

    // A source can fail on its own; the impulse response, a folder or a prefix cannot.
    for (const auto& argument : unreadable)
        if (! options->sources.contains (argument))
        {
            print (stderr, "Error: Argument is not valid UTF-8: " + argument + "\n");
            return exitCannotStart;
        }

    return convolve (*options, unreadable);
}

#include "ArgumentText.h"
#include "CommandLine.h"
#include "ConsoleReport.h"
#include "CsvReport.h"
#include "InputGuard.h"
#include "Interruption.h"
#include "JobList.h"
#include "ReportFile.h"
#include "SweepCommand.h"
#include "tarvox/BatchRules.h"
#include "tarvox/ConvolutionEngine.h"
#include "tarvox/SineSweep.h"

#include <cmath>
#include <csignal>
#include <map>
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
}

/** One report row per pair, in order: what was written, or the reason it was not; then one
    per source refused before the batch.
*/
std::vector<CsvReport::Row> makeReportRows (const JobList& jobs,
                                            const std::vector<RefusedSource>& refused,
                                            const std::map<juce::String, tarvox::WrittenFile>& written,
                                            const juce::StringArray& errors)
{
    std::vector<CsvReport::Row> rows;

    for (const auto& pair : jobs.pairs)
    {
        CsvReport::Row row { pair.sourceFile.getFullPathName(), pair.outputFile.getFullPathName() };
        row.ir = jobs.irs[pair.irIndex].getFullPathName();

        if (const auto found = written.find (pair.outputFile.getFullPathName()); found != written.end())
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

    for (const auto& source : refused)
    {
        CsvReport::Row row { source.file.getFullPathName(), {} };
        row.failure = source.reason;
        rows.push_back (row);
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

    juce::StringArray errors;

    for (const auto& source : refused)
        errors.add (source.file.getFileName() + ": " + source.reason);

    const auto numJobs = pairs.size() + refused.size();
    ConsoleReport report (errors, options.verbosity, isatty (fileno (stderr)) != 0);
    auto limits = tarvox::MemoryLimits::ofThisMachine();
    limits.budgetBytes = options.memoryBudgetBytes.value_or (limits.budgetBytes);
    Interruption interruption;
    tarvox::BatchOptions batchOptions;
    batchOptions.limits = limits;
    batchOptions.stop = interruption.getToken();
    batchOptions.keepWriteProtectedOutputs = true;
    batchOptions.explainFailures = true;
    batchOptions.threads = options.jobs;
    applyResultOptions (options, batchOptions);

    if (options.sweepFile != juce::File())
        batchOptions.deconvolution = tarvox::BatchOptions::Deconvolution { tarvox::SineSweep::lengthOf (options.sweepFile), options.irLengthSeconds };

    std::map<juce::String, tarvox::WrittenFile> writtenFiles;
    batchOptions.fileWrittenCallback = [&, printWritten = report.makeFileWrittenCallback (options.loudnessLufs.has_value())] (const tarvox::WrittenFile& file) {
        if (printWritten)
            printWritten (file);
        writtenFiles.emplace (file.outputFile.getFullPathName(), file);
    };

    if (options.verbosity != CommandLineOptions::Verbosity::quiet)
        batchOptions.rateMismatchCallback = [&report] (const tarvox::FilePair& pair, double sourceRate, double irRate) {
            const auto hertz = [] (double rate) { return juce::String (std::llround (rate)) + " Hz"; };
            report.note ("Note: " + pair.sourceFile.getFileName() + " is at " + hertz (sourceRate) + " and the impulse response at "
                         + hertz (irRate) + "; the impulse response is applied as it is (--resample-ir converts it).");
        };
    // The batch convolves the jobs of one IR best one after the other.
    auto runOrder = pairs;
    std::stable_sort (runOrder.begin(), runOrder.end(), [] (const auto& a, const auto& b) { return a.irIndex < b.irIndex; });
    const auto written = tarvox::ConvolutionEngine::processBatch (runOrder, jobs.irs, ! options.perFileGain, errors, report.makeProgressCallback(), batchOptions);

    // The batch cleaned up after itself; what is left to say is one line, and the status a
    // shell expects of a program ended by the signal.
    if (const auto signal = interruption.finish(); signal != 0)
    {
        removeEmptyFolders (madeFolders);
        print (stderr, (isatty (fileno (stderr)) != 0 ? "\n" : "") + Interruption::describe (signal, written, numJobs));
        return 128 + signal;
    }

    report.finish (written, numJobs);

    const auto csv = [&] { return CsvReport::format (makeReportRows (jobs, refused, writtenFiles, errors), jobs.namesIrs, options.loudnessLufs.has_value()); };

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
    if (written == 0 && errors.size() == static_cast<int> (refused.size()) + 1 && errors.strings.getLast().startsWith ("IR: "))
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

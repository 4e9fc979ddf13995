#include "CommandLine.h"
#include "ConsoleReport.h"
#include "Interruption.h"
#include "MeasureReport.h"
#include "SweepCommand.h"
#include "tarvox/ArgumentText.h"
#include "tarvox/BatchPlan.h"

#include <csignal>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
constexpr int exitAllWritten = 0;
constexpr int exitSomeFailed = 1;
constexpr int exitCannotStart = 2;

/** Plans the batch the options ask for, reading the reports of --gain-from once its jobs are known. */
tarvox::BatchPlan planBatch (const CommandLineOptions& options)
{
    tarvox::BatchPlan::MeasurementReader readReports;

    if (! options.gainFrom.empty())
        readReports = [&options] (const tarvox::BatchPlan& plan, tarvox::Measurements& measures) {
            juce::StringArray jobNames;

            for (const auto& name : plan.getJobNames())
                jobNames.add (juce::String::fromUTF8 (name.c_str()));

            return MeasureReport::read (options.gainFrom, MeasureReport::identify (plan), jobNames, measures).toStdString();
        };

    return tarvox::BatchPlan::make (options.batch, readReports);
}

/** The report of the batch; a measuring pass's says what its figures were measured from. */
juce::String reportOf (const CommandLineOptions& options, const tarvox::BatchPlan& plan, const tarvox::BatchOutcome& outcome)
{
    auto layout = tarvox::reportLayoutOf (options.batch, plan.namesIrs());

    if (options.batch.measureOnly)
    {
        for (const auto& column : MeasureReport::columns())
            layout.extraColumns.push_back (column.toStdString());

        layout.extraFields = [identity = MeasureReport::identify (plan), shard = options.batch.shard.value_or (tarvox::Shard {})] (const tarvox::JobRecord& record) {
            std::vector<std::string> fields;

            for (const auto& field : MeasureReport::fieldsFor (record.job, shard, identity, record.level))
                fields.push_back (field.toStdString());

            return fields;
        };
    }

    const auto text = ! options.reportToStandardOutput && tarvox::isJsonLinesReport (options.batch.reportFile) ? tarvox::formatReportLines (outcome.records, layout)
                                                                                                               : tarvox::formatReport (outcome.records, layout);
    return juce::String::fromUTF8 (text.c_str());
}

/** Writes the report where --report asks; false when it could not be written. */
bool writeReport (const CommandLineOptions& options, const juce::String& csv)
{
    if (options.reportToStandardOutput)
        print (stdout, csv);

    if (options.batch.reportFile.empty() || tarvox::writeReport (options.batch.reportFile, csv.toStdString()))
        return true;

    print (stderr, "Could not write the report: " + juce::String::fromUTF8 (options.batch.reportFile.c_str()) + "\n");
    return false;
}

int convolve (const CommandLineOptions& options)
{
    const auto plan = planBatch (options);

    if (options.verbosity != CommandLineOptions::Verbosity::quiet)
        for (const auto& line : plan.getSkipped())
            print (stderr, juce::String::fromUTF8 (line.c_str()) + "\n");

    if (! plan.getProblem().empty())
    {
        print (stderr, "Error: " + juce::String::fromUTF8 (plan.getProblem().c_str()) + "\n");
        return exitCannotStart;
    }

    const auto onTerminal = isatty (fileno (stderr)) != 0;
    ConsoleReport report (options.verbosity, onTerminal, options.batch.loudnessLufs.has_value());
    Interruption interruption;
    const auto outcome = plan.run (report, interruption.getToken());

    // The batch cleaned up after itself; what is left to say is one line, and the status a
    // shell expects of a program ended by the signal.
    if (const auto signal = interruption.finish(); signal != 0)
    {
        print (stderr, (onTerminal ? "\n" : "") + Interruption::describe (signal, outcome.written, outcome.numJobs));
        return 128 + signal;
    }

    if (options.batch.measureOnly)
        report.finishMeasuring (outcome.written, outcome.numJobs);
    else
        report.finish (outcome.written, outcome.numJobs);

    if (! writeReport (options, reportOf (options, plan, outcome)))
        return exitSomeFailed;

    // A reader that went away takes no file with it: the batch has run to its end.
    if (standardOutputWasLost())
    {
        print (stderr, "tarvox-cli: standard output was closed; " + juce::String (outcome.written) + " of " + juce::String (outcome.numJobs) + " files were written.\n");
        return exitSomeFailed;
    }

    // An impulse response that cannot be read is a batch that could not start.
    if (outcome.irUnreadable)
        return exitCannotStart;

    return outcome.failures.empty() ? exitAllWritten : exitSomeFailed;
}
/** The process's own settings for a batch: a closed standard output is a failed write to
    report, not the end of the batch; and spilled results stay unnamed, so that nothing is left
    if the tool is killed, as long as the open-file limit has room for them: take all the
    system allows.
*/
void prepareProcess()
{
    std::signal (SIGPIPE, SIG_IGN);

    if (rlimit files {}; ::getrlimit (RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max)
    {
        files.rlim_cur = files.rlim_max;
        ::setrlimit (RLIMIT_NOFILE, &files);
    }
}

/** The arguments after the program's name, and those that are not valid UTF-8, as shown. */
juce::StringArray argumentsOf (int argc, char* argv[], std::set<juce::String>& unreadable)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
    {
        bool valid = true;
        arguments.add (tarvox::argumentText (argv[i], valid));

        if (! valid)
            unreadable.insert (arguments.strings.getLast());
    }

    return arguments;
}

/** A source can fail on its own; the impulse response, a folder or a prefix cannot. Gives false
    when an argument that is no source is not valid UTF-8.
*/
bool takeUnreadableSources (const std::set<juce::String>& unreadable, tarvox::BatchRequest& batch)
{
    for (const auto& argument : unreadable)
    {
        if (std::find (batch.sources.begin(), batch.sources.end(), argument.toStdString()) == batch.sources.end())
        {
            print (stderr, "Error: Argument is not valid UTF-8: " + argument + "\n");
            return false;
        }

        batch.unreadableNames.push_back (argument.toStdString());
    }

    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    prepareProcess();
    std::set<juce::String> unreadable;
    const auto arguments = argumentsOf (argc, argv, unreadable);

    if (arguments.isEmpty())
    {
        print (stderr, getUsageText());
        return exitCannotStart;
    }

    if (arguments[0] == "sweep")
        return runSweepCommand (juce::StringArray (arguments.begin() + 1, arguments.size() - 1), juce::File::getCurrentWorkingDirectory());

    juce::String mistake;
    auto options = parseCommandLine (arguments, juce::File::getCurrentWorkingDirectory(), mistake);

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

    if (! takeUnreadableSources (unreadable, options->batch))
        return exitCannotStart;

    return convolve (*options);
}

#pragma once

#include "CommandLine.h"
#include "tarvox/BatchTypes.h"

#include <juce_core/juce_core.h>

#include <vector>

/** A batch as jobs: its impulse responses and one pair of source and output per job, each
    naming its impulse response by irIndex.
*/
struct JobList
{
    std::vector<juce::File> irs;
    std::vector<tarvox::FilePair> pairs;

    /** The inputs other than the sources: the impulse responses, and the list of pairs. */
    std::vector<juce::File> otherInputs;

    /** Whether the report names each job's impulse response. */
    bool namesIrs = false;
};

/** Every source with every impulse response of --ir and --ir-dir, the IRs' jobs in turn, named
    as --name says or, by default, PREFIX + the source's name (with more than one IR, PREFIX +
    the IR's stem + "_" + the source's name). Gives a one-line reason when the names cannot be
    made or two jobs would write the same output.
*/
juce::String makeJobs (const CommandLineOptions& options, const std::vector<juce::File>& sources, JobList& jobs);

/** The jobs of a --pairs file: a CSV with a header naming its columns (source, ir and, if
    wanted, output), one job per line, quoted as RFC 4180 has it, relative paths taken from the
    file's folder. A job without an output is named as makeJobs names it, in --output-dir. Gives
    a one-line reason, with the line it concerns, when the file cannot be read, a column is
    unknown or missing, a file is not there, or two jobs would write the same output.
*/
juce::String readPairs (const CommandLineOptions& options, JobList& jobs);

/** The impulse responses of --ir, then those of --ir-dir in name order: every file of the
    folder whose extension is one the batch reads.
*/
std::vector<juce::File> listImpulseResponses (const CommandLineOptions& options);

/** Whether a --name template holds only the fields it may: {prefix}, {source}, {source_stem},
    {ir_stem} and {ext}; gives the mistake otherwise.
*/
juce::String checkNameTemplate (const juce::String& nameTemplate);

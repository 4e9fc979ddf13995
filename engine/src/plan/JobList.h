#pragma once

#include "tarvox/BatchRequest.h"
#include "tarvox/BatchTypes.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace tarvox
{
/** A batch as jobs: its impulse responses and one pair of source and output per job, each
    naming its impulse response by irIndex.
*/
struct JobList
{
    std::vector<juce::File> irs;
    std::vector<FilePair> pairs;

    /** The inputs other than the sources: the impulse responses, and the list of pairs. */
    std::vector<juce::File> otherInputs;

    /** Whether the report names each job's impulse response. */
    bool namesIrs = false;

    /** By job, the training target written beside each output, when the batch makes them. */
    std::vector<juce::File> targets;
};

/** Names the training target of every job: its output's name with "_target" before its
    extension, in the output's folder.
*/
void nameTargets (JobList& jobs);

/** Every file the jobs write: each pair, then each pair's target as a pair of its own. */
std::vector<FilePair> everyOutputOf (const JobList& jobs);

/** Every source with every impulse response of --ir and --ir-dir, the IRs' jobs in turn, named
    as --name says or, by default, PREFIX + the source's name (with more than one IR, PREFIX +
    the IR's stem + "_" + the source's name). Gives a one-line reason when the names cannot be
    made or two jobs would write the same output.
*/
juce::String makeJobs (const BatchRequest& request, const std::vector<juce::File>& sources, JobList& jobs);

/** One job for each source, with the IR drawn for it: the draw depends on the request's seed and
    the source's name as given (names, one per source) alone, and so does a second draw, with the
    request's probability, of whether the IR is applied at all or the source is written dry.
    Named as makeJobs names the jobs of a single IR, unless a template says otherwise ({ir_stem}
    is "dry" for a dry job).
*/
juce::String makeDrawnJobs (const BatchRequest& request, const std::vector<juce::File>& sources, const std::vector<std::string>& names, JobList& jobs);

/** Which of count IRs the source of this name draws with this seed: the same on every host. */
size_t drawIr (std::uint64_t seed, const std::string& name, size_t count);

/** Whether the source of this name is reverberated, with the given probability: the draw after
    drawIr's in the same seeded sequence, independent of it, and the same on every host.
*/
bool drawReverberated (std::uint64_t seed, const std::string& name, double probability);

/** The jobs of a --pairs file: a CSV with a header naming its columns (source, ir and, if
    wanted, output), one job per line, quoted as RFC 4180 has it, relative paths taken from the
    file's folder. A job without an output is named as makeJobs names it, in --output-dir. Gives
    a one-line reason, with the line it concerns, when the file cannot be read, a column is
    unknown or missing, a file is not there, or two jobs would write the same output.
*/
juce::String readPairs (const BatchRequest& request, JobList& jobs);

/** The impulse responses of --ir, then those of --ir-dir in name order: every file of the
    folder whose extension is one the batch reads.
*/
std::vector<juce::File> listImpulseResponses (const BatchRequest& request);

/** A path of a request as a file: relative ones from the current folder; none for an empty one. */
juce::File fileOf (const std::string& path);

/** The files of a request's paths. */
std::vector<juce::File> filesOf (const std::vector<std::string>& paths);
} // namespace tarvox

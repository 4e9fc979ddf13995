#pragma once

#include "tarvox/OutputFormat.h"
#include "tarvox/Shard.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvox
{
/** One job given as it is, as a line of a list of pairs holds it: a source, its impulse response
    and, if wanted, its output (otherwise named as the batch names its outputs, in its folder).
*/
struct PairRequest
{
    std::string source, ir, output;
};

/** What a front end asks of a batch, in plain values: the jobs (every source with every impulse
    response, or a list of pairs), how the outputs are named, what the result is made of, and the
    share of the batch to run. Paths are UTF-8; relative ones are taken from the current folder.
    Every default is that of tarvox-cli without options.
*/
struct BatchRequest
{
    //==============================================================================
    // The jobs.
    std::vector<std::string> sources; ///< in order; names of other formats are skipped
    std::vector<std::string> irs; ///< in order
    std::string irFolder; ///< every audio file in it, in name order, after irs
    std::string pairsFile; ///< a CSV list of jobs (source,ir[,output]); no sources then
    std::vector<PairRequest> pairs; ///< the same jobs given as values, paths from the current folder
    std::string sweepFile; ///< sources are recordings of this sweep, deconvolved by its inverse filter
    std::optional<double> irLengthSeconds; ///< with a sweep: each measured IR's length

    /** How the sources meet the IRs: each with every IR, or each with one IR drawn for it from
        irChoiceSeed and its name as given in sources alone, so that no shard, order or thread
        count changes the draw.
    */
    enum class IrChoice
    {
        every,
        random
    };
    IrChoice irChoice = IrChoice::every;
    std::uint64_t irChoiceSeed = 1;

    /** With IrChoice::random, the chance that a source is reverberated, drawn a second time from
        irChoiceSeed and its name alone; a source not reverberated is written as it is ("dry"),
        by the same format and gain rules. 1 reverberates every source.
    */
    double probability = 1.0;

    /** Sources given under names that are not valid UTF-8 (as shown in sources), which fail alone. */
    std::vector<std::string> unreadableNames;

    //==============================================================================
    // The outputs.
    std::string outputDirectory;
    bool makeOutputDirectory = false; ///< creates it and the folders above it
    std::string prefix = "conv_";
    std::string nameTemplate; ///< {prefix}, {source}, {source_stem}, {ir_stem}, {ext}; empty for the default names
    bool inPlace = false; ///< outputs may replace the sources and IRs they are made from
    std::string reportFile; ///< a report the front end writes: checked against the jobs' files

    //==============================================================================
    // The result.
    bool perFileGain = false;
    bool resampleIr = false;
    double wetPercent = 100.0; ///< from 0 to 100; a plan refuses any other value, NaN among them
    std::optional<double> peakDb; ///< none: 0.99 of full scale
    std::optional<double> loudnessLufs; ///< normalise to a loudness instead of the peak
    bool normalise = true;
    std::optional<double> gainDb; ///< without normalise
    OutputFormat outputFormat;
    bool dither = false;
    std::optional<std::uint64_t> ditherSeed;
    std::optional<double> irTrimStartDb, irTrimTailDb;
    bool keepLength = false;
    bool trueStereo = false;
    bool stripMetadata = false; ///< no output carries its source's metadata

    /** Where each result starts: at the start of the full convolution, or at the IR's peak (its
        direct sound), so that the result lines up with its source.
    */
    enum class Align
    {
        start,
        peak
    };
    Align align = Align::start;

    bool matchEnergy = false; ///< each output with its source's energy instead of normalising to the peak; one gain per file
    std::optional<double> early; ///< in ms after the IR's peak: the IR cut there, faded over 5 ms (with Target::early, the target's part alone)

    /** What lies beside each output: nothing, or its training target: the source through the
        early part of the IR alone (see early), aligned and with the gain of its output, named
        after it with "_target" before its extension.
    */
    enum class Target
    {
        none,
        early
    };
    Target target = Target::none;

    //==============================================================================
    // How it runs.
    std::optional<std::int64_t> memoryBudgetBytes; ///< none: half of the physical memory
    int threads = 0; ///< 0 for one per core
    std::optional<Shard> shard; ///< none for every job
    bool measureOnly = false; ///< measure every job's level and write nothing

    /** A command-line tool's rules: a previous output that is write-protected is kept (as cp
        leaves it), and every failure gives its reason in full. The window's batch has neither.
    */
    bool keepWriteProtectedOutputs = true;
    bool explainFailures = true;

    /** The window's checks only: the outputs are not checked against the inputs, and the names
        against each other, before the batch; each job fails on its own instead.
    */
    bool checksUpFront = true;
};
} // namespace tarvox

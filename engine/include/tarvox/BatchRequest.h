#pragma once

#include "tarvox/OutputFormat.h"
#include "tarvox/Shard.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarvox
{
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

#pragma once

#include "tarvox/BatchPlan.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

/** The report of --measure-only, and its reading back for --gain-from.

    After the usual columns, each row tells where its job stands and what it was measured from:
    "job" (its place in the whole job list, from 1), "shard" (K/N), "job list" (a fingerprint of
    every job's source and impulse response, in order), "inputs" (one of the size and the
    modification time of each of those files), "measured with" (the program, its FFT and the
    options the figures depend on), then its level exactly as the engine holds it: "held peak",
    "held exponent" and "exact loudness", in decimals that read back to the same bits.
*/
namespace MeasureReport
{
/** What a batch's figures were measured from. */
struct Identity
{
    juce::String jobList, inputs, measuredWith;
};

/** What the plan's figures are measured from, with this program's version and FFT. */
Identity identify (const tarvox::BatchPlan& plan);

/** The columns that follow the usual ones. */
juce::StringArray columns();

/** A row's fields of those columns; no level for a job that failed. */
juce::StringArray fieldsFor (size_t job, const tarvox::Shard& shard, const Identity& identity, const std::optional<tarvox::LevelMeasure>& level);

/** Reads the reports given (files, or folders whose .csv files are the reports) and checks that
    they were measured from this batch and hold each of its jobs exactly once; jobNames names
    them, one per job. Gives a one-line reason when they cannot be used: a report not found or
    not of --measure-only, one measured from another job list, other inputs or other options, of
    another count of shards, a shard given twice or a job no report holds.
*/
juce::String read (const std::vector<juce::File>& given, const Identity& identity, const juce::StringArray& jobNames, tarvox::Measurements& measures);
} // namespace MeasureReport

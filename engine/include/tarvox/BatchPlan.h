#pragma once

#include "tarvox/BatchRequest.h"
#include "tarvox/BatchTypes.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace tarvox
{
//==============================================================================
/** What became of one job of a batch: written, measured (a batch that only measures), or failed
    with its reason. The figures are those of the file written; a measured job has its peak and
    loudness before any gain, and its level exactly as the batch holds it.
*/
struct JobRecord
{
    enum class Status
    {
        written,
        measured,
        failed
    };

    std::size_t job = 0; ///< its place in the whole job list, from 0
    std::string source, ir, output; ///< no IR or output for a source refused before the batch
    bool dry = false; ///< the source written as it is, without its IR
    std::string target; ///< the training target written beside the output, if one was
    Status status = Status::failed;
    std::string reason; ///< why it failed

    std::int64_t frames = 0;
    int channels = 0;
    double sampleRate = 0.0;
    float peak = 0.0f; ///< before the gain
    float gain = 1.0f;
    std::int64_t clippedSamples = 0;
    double loudness = -std::numeric_limits<double>::infinity(); ///< LUFS before the gain, when measured
    bool peakLimited = false;
    std::optional<LevelMeasure> level; ///< a measured job's
    std::vector<std::string> metadata; ///< what a written file carries of its source's metadata (WrittenFile::metadata)
};

/** What a batch's first pass measured of each job of the whole job list: its level, or why it
    failed; and the files the measurements were read from, which the batch must not replace.
*/
struct Measurements
{
    std::vector<std::optional<LevelMeasure>> levels; ///< by job; none for one that failed
    std::vector<std::string> failures; ///< by job; empty for one measured
    std::vector<std::string> files;
};

/** What a batch's levels are measured from, so that measurements of another batch are never
    used: a fingerprint of its job list (every source and IR, in order), one of its input files
    (size and modification time of each), and the options the levels depend on.
*/
struct BatchIdentity
{
    std::string jobList, inputs, measuring;
};

//==============================================================================
/** What a running batch tells its front end, on the thread that runs it, in this order for each
    job: its failure lines as they arise, then the progress. Every function does nothing unless
    overridden.
*/
class BatchObserver
{
public:
    virtual ~BatchObserver() = default;

    /** The whole batch's fraction done, from 0 to 1, never below a report before: 0 to 0.5 while
        reading and convolving, 0.5 to 1 while writing, a step per source convolved and per file
        written; while a source takes longer than half a second, the work of those in flight at
        most four times a second in between.
    */
    virtual void progress (double /*fraction*/) {}

    /** One error line: "IR: " + reason for an impulse response, otherwise the file's name + ": " +
        reason.
    */
    virtual void failed (const std::string& /*line*/) {}

    /** A source read and convolved, or failed, in the batch's order: kept when its result waits
        to be written. Just before the progress report that follows it.
    */
    virtual void convolved (const std::string& /*source*/, bool /*kept*/) {}

    /** A source at another rate than its IR's, which is applied as it is (resampleIr converts it). */
    virtual void rateMismatch (const std::string& /*source*/, double /*sourceRate*/, double /*irRate*/) {}

    /** A file written, or a job measured, just before the progress report that follows it. */
    virtual void finished (const JobRecord&) {}
};

/** The end of a batch: the files written, one record per job of this share in the job list's
    order, and how it ended.
*/
struct BatchOutcome
{
    int written = 0; ///< or measured, for a batch that only measures
    std::size_t numJobs = 0;
    std::vector<JobRecord> records;
    std::vector<std::string> failures; ///< every error line, in order
    bool stopped = false;
    bool irUnreadable = false; ///< an impulse response could not be read: nothing was convolved
};

//==============================================================================
/** A batch planned from a request: its jobs with their outputs, or the one reason it is refused
    before anything is read, in the texts tarvox-cli prints. Planning reads only names and
    folders, and checks what would otherwise fail after the long reading phase: names, outputs
    that collide or replace an input, folders that cannot take them.

    A plan is a value: copies share it, and it may run on any thread, once.
*/
class BatchPlan final
{
public:
    /** Reads what a first pass measured for this batch, once its jobs are known; gives the reason
        the measurements cannot be used, or nothing.
    */
    using MeasurementReader = std::function<std::string (const BatchPlan&, Measurements&)>;

    /** Plans the request; a batch that takes its gain from measurements gives readMeasurements. */
    static BatchPlan make (const BatchRequest& request, const MeasurementReader& readMeasurements = {});

    /** Why the batch is refused; empty when it can run. */
    const std::string& getProblem() const noexcept;

    /** The names skipped as sources, one line each, to say before anything else. */
    const std::vector<std::string>& getSkipped() const noexcept;

    /** Every job of the whole list (its share's and the others'), pairs then refused sources: its
        source's file name.
    */
    std::vector<std::string> getJobNames() const;

    /** One job of the whole list as its files, full paths; a source refused before the batch has
        no IR or output.
    */
    struct JobFiles
    {
        std::string source, ir, output;
    };

    /** Every job of the whole list, in the order of getJobNames(), as its files. */
    std::vector<JobFiles> getJobFiles() const;

    /** The jobs this share runs. */
    std::size_t getNumJobs() const noexcept;

    /** Whether the jobs name their impulse responses (several, or a list of pairs). */
    bool namesIrs() const noexcept;

    /** What this batch's levels are measured from. */
    BatchIdentity identify() const;

    /** Runs the batch on the calling thread, telling observer as it goes; heeds stop between
        blocks, leaving every output it had not finished as it was. Where each result's gain
        is its own (perFileGain, or no normalising), writeFinished asked for while the sources
        are convolved cuts the batch short: it convolves no further source, drops those in
        flight, writes those it has and counts as stopped; elsewhere it changes nothing.
    */
    BatchOutcome run (BatchObserver& observer, std::stop_token stop = {}, std::stop_token writeFinished = {}) const;

    struct State;

private:
    explicit BatchPlan (std::shared_ptr<const State>);

    std::shared_ptr<const State> state;
};

//==============================================================================
/** The columns of a report beyond those every job has. */
struct ReportLayout
{
    bool namesIrs = false; ///< "ir" after "source": each job's IR, or "dry" for a source written as it is
    bool namesTargets = false; ///< "target" after "output": the training target beside it
    bool givesLoudness = false; ///< "loudness before", "loudness after" and "peak limited"
    bool givesPeakLimited = false; ///< "peak limited" alone, for a gain that the peak ceiling may hold
    std::vector<std::string> extraColumns; ///< last, with each record's extraFields
    std::function<std::vector<std::string> (const JobRecord&)> extraFields;
};

/** The columns tarvox-cli's report of a batch planned from request has; namesIrs as the plan says. */
ReportLayout reportLayoutOf (const BatchRequest& request, bool namesIrs);

/** The per-job CSV report: "source,output,status,frames,channels,rate,peak before gain,gain
    applied,clipped samples" with the layout's columns, and one line per record, each ending in
    CR LF as RFC 4180 has it; last, where any file carries metadata of its source, "metadata":
    what each carries, its names apart by spaces.
*/
std::string formatReport (const std::vector<JobRecord>& records, const ReportLayout& layout);

/** The same report as JSON Lines, one object per record with every field of the CSV's, keyed
    in snake case ("source", "ir", "output", "target", "status", "reason", "frames", "channels",
    "rate", "peak_before_gain", "gain_applied", "clipped_samples", then "loudness_before",
    "loudness_after" and "peak_limited" as the layout gives them, then the extra fields as
    strings, then "metadata" for a file that carries any, as in the CSV); numbers are numbers, a
    silence's loudness null, and a field a record has not is left out.
*/
std::string formatReportLines (const std::vector<JobRecord>& records, const ReportLayout& layout);

/** Whether a report at path is written as JSON Lines (its name ends in ".jsonl") rather than CSV. */
bool isJsonLinesReport (const std::string& path);

/** Writes a report at path: a FIFO or a character device in place, otherwise a regular file that
    the whole text replaces at once, through a symbolic link to its target. False when it could not.
*/
bool writeReport (const std::string& path, const std::string& text);
} // namespace tarvox

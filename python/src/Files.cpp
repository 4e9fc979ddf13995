/*
 * Runs a batch on files for Python and carries its job records across the language border. A
 * call's arguments become a BatchRequest and then a BatchPlan, which runs on a second thread while
 * the calling one reports progress and watches for Ctrl-C; the records come back as tarvox.Result
 * objects. Results of measure_only runs can return as gain_from and reach the plan through a
 * reader, so a batch with one gain can be run in shares. The interpreter's lock is released for
 * planning and running, and taken back wherever Python objects are touched.
 */
#include "Files.h"

#include "Errors.h"
#include "RunRequest.h"
#include "tarvox/BatchPlan.h"
#include "tarvox/Decibels.h"

#include <pybind11/stl.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace py = pybind11;

namespace tarvox::python
{
namespace
{
    // These are the names Python sees and statusNamed reads back. A value outside the three cases
    // also reads as failed.
    const char* statusOf (JobRecord::Status status)
    {
        switch (status)
        {
            case JobRecord::Status::written:
                return "written";
            case JobRecord::Status::measured:
                return "measured";
            case JobRecord::Status::failed:
                break;
        }

        return "failed";
    }

    /** What the batch tells, kept for the calling thread to hand to Python: the latest progress
        and the job it last finished.
    */
    class FileObserver final : public BatchObserver
    {
    public:
        void progress (double fraction) override { latest = fraction; }
        void finished (const JobRecord& record) override { lastJob = static_cast<std::int64_t> (record.job); }

        // The batch writes both values while the calling thread reads them, hence the atomics.
        // They are loaded one after the other, so a call may pair a fraction with a slightly newer
        // job.
        std::atomic<double> latest { 0.0 };
        // -1 means that no job has finished yet; callIfDue hands that to Python as None.
        std::atomic<std::int64_t> lastJob { -1 };
    };

    /** Calls progress (fraction, job) at most ten times a second, the interpreter's lock held. */
    class ProgressCalls
    {
    public:
        ProgressCalls (py::object callback, const FileObserver& observerToRead)
            : progress (std::move (callback)), observer (observerToRead) {}

        /** Gives false once the callback has raised: the error is Python's to raise. */
        bool callIfDue (bool last)
        {
            const auto now = std::chrono::steady_clock::now();
            const auto fraction = observer.latest.load();

            // An unchanged fraction is not told again. told starts at -1, so the first fraction
            // counts as news even when it is 0.0.
            if (progress.is_none() || fraction == told || (! last && now - lastCall < interval))
                return true;

            // The last call is delayed rather than dropped, so Python hears the final fraction and
            // the rate limit still holds: 30 ms after the previous call, this sleeps for 70 ms.
            if (last && now - lastCall < interval)
                std::this_thread::sleep_for (interval - (now - lastCall));

            lastCall = std::chrono::steady_clock::now();
            told = fraction;
            const auto job = observer.lastJob.load();

            try
            {
                progress (fraction, job < 0 ? py::none() : py::object (py::int_ (job)));
            }
            catch (py::error_already_set& raised)
            {
                // Puts the exception back into Python's error indicator, where it waits until
                // runWatched throws it after the batch has ended.
                raised.restore();
                return false;
            }

            return true;
        }

    private:
        static constexpr std::chrono::milliseconds interval { 100 };
        py::object progress;
        const FileObserver& observer;
        double told = -1.0;
        std::chrono::steady_clock::time_point lastCall {};
    };

    // Python runs its signal handlers on the main thread alone, so runWatched checks for signals
    // just there. The thread objects are compared by identity.
    bool onMainThread()
    {
        const auto threading = py::module_::import ("threading");
        return threading.attr ("current_thread")().is (threading.attr ("main_thread")());
    }

    /** Runs the plan on a thread of its own without the interpreter's lock, while this one hands
        its progress to Python and, on the main thread, takes Ctrl-C, which stops the batch; an
        exception of the callback stops it too. Throws the Python error once the batch has ended.
    */
    BatchOutcome runWatched (const BatchPlan& plan, py::object progress)
    {
        // The observer and the outcome live outside the inner block because the batch thread
        // writes to both by reference; they must outlive it.
        FileObserver observer;
        ProgressCalls calls (std::move (progress), observer);
        // Asked before the interpreter's lock is released, since it imports a module and calls
        // Python.
        const auto takesSignals = onMainThread();
        std::stop_source stopping;
        BatchOutcome outcome;
        bool raised = false;
        {
            // The order of these declarations matters. On leaving the block the jthread is joined
            // first, with the interpreter's lock still released; then that lock is taken back, and
            // the flag, condition and mutex go last, when the batch thread can no longer use them.
            std::mutex lock;
            std::condition_variable ended;
            bool finished = false;
            const py::gil_scoped_release unlocked;
            std::jthread batch;

            try
            {
                batch = std::jthread ([&] {
                    // The batch itself runs outside the mutex and just the handover of its result
                    // is guarded; otherwise the watching loop could not wake until the end.
                    auto result = plan.run (observer, stopping.get_token());
                    const std::scoped_lock guard (lock);
                    outcome = std::move (result);
                    finished = true;
                    ended.notify_one();
                });
            }
            catch (const std::system_error&)
            {
                // Without a thread to spare the batch runs here, and Ctrl-C waits for its end.
                return plan.run (observer);
            }

            std::unique_lock guard (lock);

            for (bool done = false; ! done;)
            {
                // Wakes when the batch ends or after 50 ms, so Ctrl-C is noticed between progress
                // calls too. When done turns true the body still runs once more, which gives
                // callIfDue its last call.
                done = ended.wait_for (guard, std::chrono::milliseconds (50), [&finished] { return finished; });
                // The mutex is free while Python runs, so a slow callback does not keep the batch
                // thread from handing over its result.
                guard.unlock();
                {
                    const py::gil_scoped_acquire locked;

                    // Once an error is set, Python is not called again and the loop just waits for
                    // the batch to end. Signals come first: when a handler raises, the callback is
                    // skipped, so it does not run with an error already pending.
                    if (! raised && ((takesSignals && PyErr_CheckSignals() != 0) || ! calls.callIfDue (done)))
                    {
                        raised = true;
                        stopping.request_stop();
                    }
                }
                guard.lock();
            }
        }

        // The error indicator belongs to this thread's Python state and is kept while the lock is
        // released, so the exception set inside the loop is still there to pick up. The batch's
        // outcome is dropped.
        if (raised)
            throw py::error_already_set();

        return outcome;
    }

    /** What a first pass measured, from the results of every shard's measure_only run. */
    Measurements measurementsOf (py::handle results)
    {
        Measurements measurements;

        for (const auto& item : results)
        {
            // Checked before the cast so that the message can show the item that does not belong.
            if (! py::isinstance<JobRecord> (item))
                throw WrongType ("gain_from must be the tarvox.Result objects of measure_only runs, not a list holding " + std::string (py::repr (item)));

            const auto& record = item.cast<const JobRecord&>();

            if (record.status == JobRecord::Status::written)
                throw InvalidValue ("gain_from holds a written result, not a measured one: " + record.output);

            // Records may come in any order, so both lists grow to fit the job at hand: job 7
            // arriving first makes eight places. Places that no record fills keep neither level
            // nor reason, which is how readerOf finds a missing job.
            if (measurements.levels.size() <= record.job)
            {
                measurements.levels.resize (record.job + 1);
                measurements.failures.resize (record.job + 1);
            }

            // When a job appears twice, the later record replaces the earlier one.
            measurements.levels[record.job] = record.level;
            measurements.failures[record.job] = record.status == JobRecord::Status::failed ? record.reason : std::string();
        }

        return measurements;
    }

    /** Reads the measurements into a plan, once its jobs are known: one for each job. */
    BatchPlan::MeasurementReader readerOf (Measurements measured)
    {
        return [measured = std::move (measured)] (const BatchPlan& plan, Measurements& into) -> std::string {
            const auto names = plan.getJobNames();

            // A failed job with a reason counts as measured; a job with neither level nor reason
            // does not. Jobs count from 0 here and from 1 in the message: with records for jobs 0
            // and 2 of three, the text names job 2.
            for (size_t job = 0; job < names.size(); ++job)
                if (job >= measured.levels.size() || (! measured.levels[job].has_value() && measured.failures[job].empty()))
                    return "gain_from holds no measurement of job " + std::to_string (job + 1) + " (" + names[job] + "): give the results of every shard";

            // The loop has found a measurement for each job of this plan, so a longer list must
            // come from a batch with more jobs.
            if (measured.levels.size() > names.size())
                return "gain_from holds measurements of " + std::to_string (measured.levels.size()) + " jobs, and this batch has " + std::to_string (names.size());

            // Copied, not moved, so the reader keeps its measurements and can be called again. The
            // empty text that follows means success.
            into = measured;
            return {};
        };
    }

    /** The report tarvox-cli writes of these records: CSV, or JSON Lines for a name ending in .jsonl. */
    void writeReportOf (const std::string& path, const std::vector<JobRecord>& records, const ReportLayout& layout)
    {
        const auto text = isJsonLinesReport (path) ? formatReportLines (records, layout) : formatReport (records, layout);

        if (! writeReport (path, text))
            throw EngineFailure ("Could not write the report: " + path);
    }

    BatchPlan planOf (const BatchRequest& request, const BatchPlan::MeasurementReader& reader = {})
    {
        // The request and the reader hold plain C++ values, so the plan can be made without the
        // interpreter's lock. The lambda limits the release to that one step: the lock is back
        // before the plan's problem is looked at.
        auto plan = [&] {
            const py::gil_scoped_release unlocked;
            return BatchPlan::make (request, reader);
        }();

        if (! plan.getProblem().empty())
            throw EngineFailure (plan.getProblem());

        return plan;
    }

    py::list run (py::handle sources, py::handle irs, const py::dict& options, py::object progress)
    {
        // Arguments and gain_from are read in full before the plan is made, so a mistake in them
        // is raised before the batch starts.
        const auto request = requestOf (sources, irs, options);
        const auto gainFrom = options.contains ("gain_from") ? py::reinterpret_borrow<py::object> (options["gain_from"]) : py::none();
        const auto reader = gainFrom.is_none() ? BatchPlan::MeasurementReader() : readerOf (measurementsOf (gainFrom));

        const auto plan = planOf (request, reader);
        // Warnings are given before the run: if the caller's filter turns them into errors, the
        // exception leaves here and the batch does not start.
        const auto warn = py::module_::import ("warnings").attr ("warn");
        for (const auto& line : plan.getSkipped())
            warn (line);

        const auto outcome = runWatched (plan, std::move (progress));

        // The last failure text becomes the message of the tarvox.Error, and neither a report nor
        // a list of results is made.
        if (outcome.irUnreadable)
            throw EngineFailure (outcome.failures.back());

        // Written before the list is built: when the report cannot be written, the call raises and
        // returns no results, although the batch has run.
        if (! request.reportFile.empty())
            writeReportOf (request.reportFile, outcome.records, reportLayoutOf (request, plan.namesIrs()));

        py::list results;
        // pybind11 copies the record into a Python object of its own, so the list does not depend
        // on outcome.
        for (const auto& record : outcome.records)
            results.append (record);

        return results;
    }

    /** The batch tarvox.run would run, for a front end that runs it in shares: every job of the
        whole list as (source, ir, output), whether the jobs name their IRs, and the names skipped.
        Refuses the batch as tarvox.run does, before anything is read.
    */
    py::tuple plan (py::handle sources, py::handle irs, const py::dict& options)
    {
        // No reader is passed, so the contents of gain_from are not looked at here; requestOf
        // still checks whether that keyword goes with the others.
        const auto plan = planOf (requestOf (sources, irs, options));
        py::list jobs;

        for (const auto& job : plan.getJobFiles())
            jobs.append (py::make_tuple (job.source, job.ir, job.output));

        return py::make_tuple (jobs, plan.namesIrs(), py::cast (plan.getSkipped()));
    }

    /** Writes the report of a batch run in shares, from the records of all of them. */
    void report (const std::string& path, const std::vector<JobRecord>& records, bool namesIrs, bool givesLoudness)
    {
        // pybind11 has already converted the arguments to C++ values, so the writing needs no
        // lock. If it throws, the lock is taken back before the exception is translated.
        const py::gil_scoped_release unlocked;
        ReportLayout layout;
        layout.namesIrs = namesIrs;
        layout.givesLoudness = givesLoudness;
        writeReportOf (path, records, layout);
    }

    JobRecord::Status statusNamed (const std::string& name)
    {
        // Asks statusOf for the names, so the two directions cannot disagree. A new status must be
        // added to this list as well, or its name is refused.
        for (const auto status : { JobRecord::Status::written, JobRecord::Status::measured, JobRecord::Status::failed })
            if (name == statusOf (status))
                return status;

        throw InvalidValue ("not the status of a tarvox.Result: " + name);
    }

    /** A record as plain values, so that it can go from one process to another. */
    py::tuple stateOf (const JobRecord& r)
    {
        const auto level = r.level.has_value() ? py::object (py::make_tuple (r.level->heldPeak, r.level->exponent, r.level->loudness)) : py::object (py::none());
        // The order of these fifteen values is a contract with recordOf, which reads them by
        // position; change both together. The status goes by name and the level as a tuple of
        // three, or None.
        return py::make_tuple (r.job, r.source, r.ir, r.output, statusOf (r.status), r.reason, r.frames, r.channels, r.sampleRate, r.peak, r.gain, r.clippedSamples, r.loudness, r.peakLimited, level);
    }

    JobRecord recordOf (const py::tuple& state)
    {
        // The reads below go by index and count on this size.
        if (state.size() != 15)
            throw InvalidValue ("not the state of a tarvox.Result: " + std::string (py::repr (state)));

        JobRecord r;
        r.job = state[0].cast<std::size_t>();
        r.source = state[1].cast<std::string>();
        r.ir = state[2].cast<std::string>();
        r.output = state[3].cast<std::string>();
        r.status = statusNamed (state[4].cast<std::string>());
        r.reason = state[5].cast<std::string>();
        r.frames = state[6].cast<std::int64_t>();
        r.channels = state[7].cast<int>();
        r.sampleRate = state[8].cast<double>();
        r.peak = state[9].cast<float>();
        r.gain = state[10].cast<float>();
        r.clippedSamples = state[11].cast<std::int64_t>();
        r.loudness = state[12].cast<double>();
        r.peakLimited = state[13].cast<bool>();

        if (! state[14].is_none())
        {
            // Same order as stateOf packs it: held peak, exponent, loudness. Without a level the
            // record's optional stays empty.
            const auto level = state[14].cast<py::tuple>();
            r.level = LevelMeasure { level[0].cast<float>(), level[1].cast<int>(), level[2].cast<double>() };
        }

        return r;
    }

    void init_result (py::module_& module)
    {
        py::class_<JobRecord> result (module, "Result", "What became of one job of tarvox.run: written, measured (measure_only) or failed with its reason.");
        // pickle finds a class by its module and name, so a Result is looked up as tarvox.Result
        // when it is loaded in another process.
        result.attr ("__module__") = "tarvox";
        result.def_readonly ("job", &JobRecord::job, "The job's place in the whole job list, from 0.")
            .def_readonly ("source", &JobRecord::source)
            .def_readonly ("ir", &JobRecord::ir, "The impulse response; empty for a source refused before the batch.")
            .def_readonly ("output", &JobRecord::output)
            .def_property_readonly (
                "status",
                [] (const JobRecord& r) { return statusOf (r.status); },
                "'written', 'measured' or 'failed'.")
            .def_readonly ("reason", &JobRecord::reason, "Why the job failed; empty otherwise.")
            .def_readonly ("frames", &JobRecord::frames)
            .def_readonly ("channels", &JobRecord::channels)
            .def_readonly ("sample_rate", &JobRecord::sampleRate)
            .def_readonly ("peak", &JobRecord::peak, "The result's peak before the gain.")
            .def_readonly ("gain", &JobRecord::gain, "The gain applied.")
            .def_readonly ("clipped_samples", &JobRecord::clippedSamples)
            .def_readonly ("loudness_before", &JobRecord::loudness, "LUFS before the gain, when loudness was measured; -inf for silence or none.")
            .def_property_readonly (
                "loudness_after",
                [] (const JobRecord& r) { return r.loudness + Decibels::fromGain (static_cast<double> (r.gain)); },
                "LUFS after the gain.")
            .def_readonly ("peak_limited", &JobRecord::peakLimited, "The peak ceiling held the gain below the loudness target's.")
            .def_property_readonly (
                "metadata",
                [] (const JobRecord& r) {
                    // Builds a new list on each access, so changing it in Python leaves the record
                    // as it is.
                    py::list names;
                    for (const auto& name : r.metadata)
                        names.append (name);
                    return names;
                },
                "What the file carries of its source's metadata: 'bext', 'LIST/INFO', 'iXML', 'cue', 'smpl', 'VORBIS_COMMENT'.")
            .def_property_readonly (
                "level",
                [] (const JobRecord& r) -> py::object { return r.level.has_value() ? py::object (py::make_tuple (r.level->heldPeak, r.level->exponent, r.level->loudness)) : py::object (py::none()); },
                "A measured job's exact level (held peak, exponent, loudness), which gain_from takes; None otherwise.")
            .def (py::pickle (&stateOf, &recordOf))
            .def ("__repr__", [] (const JobRecord& r) {
                // Going through Python's repr quotes and escapes the texts. A failed job shows its
                // reason, the others their output.
                return "Result(source=" + std::string (py::repr (py::str (r.source))) + ", status='" + statusOf (r.status) + "'"
                       + (r.status == JobRecord::Status::failed ? ", reason=" + std::string (py::repr (py::str (r.reason))) : ", output=" + std::string (py::repr (py::str (r.output)))) + ")";
            });
    }
} // namespace

void init_files (py::module_& module)
{
    init_result (module);
    // The keywords travel as one dict, which requestOf takes apart; a new keyword needs no change
    // to this signature.
    module.def ("_run", &run, py::arg ("sources"), py::arg ("irs"), py::arg ("options"), py::arg ("progress"), "The batch of tarvox.run; see its help.");
    module.def ("_plan", &plan, py::arg ("sources"), py::arg ("irs"), py::arg ("options"), "The job list of tarvox.run's batch, for running it in shares.");
    module.def ("_report", &report, py::arg ("path"), py::arg ("records"), py::arg ("names_irs"), py::arg ("gives_loudness"), "Writes tarvox.run's report of these records.");
}
} // namespace tarvox::python

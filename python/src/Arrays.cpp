#include "Arrays.h"

#include "Errors.h"

#include <chrono>
#include <climits>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stop_token>
#include <system_error>
#include <thread>

namespace py = pybind11;

namespace tarvox::python
{
namespace
{
    using Floats = py::array_t<float, py::array::c_style | py::array::forcecast>;

    std::vector<ArrayConvolution::SignalView> viewsOf (const std::vector<InputArray>& arrays)
    {
        std::vector<ArrayConvolution::SignalView> views;
        views.reserve (arrays.size());

        for (const auto& array : arrays)
            views.push_back (array.view());

        return views;
    }

    /** The result as a new NumPy array, which frees its samples when it goes. */
    py::array_t<float> arrayOf (ArrayConvolution::Signal&& signal)
    {
        auto* samples = signal.samples.release();
        py::capsule owner (samples, [] (void* floats) { delete[] static_cast<float*> (floats); });
        const auto frames = static_cast<py::ssize_t> (signal.numFrames);
        return py::array_t<float> ({ static_cast<py::ssize_t> (signal.numChannels), frames },
                                   { frames * static_cast<py::ssize_t> (sizeof (float)), static_cast<py::ssize_t> (sizeof (float)) },
                                   samples,
                                   owner);
    }

    bool onMainThread()
    {
        const auto threading = py::module_::import ("threading");
        return threading.attr ("current_thread")().is (threading.attr ("main_thread")());
    }

    /** Whether the jobs end about as soon as a thread of their own to wait on would start:
        results of a few million samples in all.
    */
    bool endAtOnce (const std::vector<ArrayConvolution::SignalView>& signals, const std::vector<ArrayConvolution::SignalView>& irs, const std::vector<ArrayConvolution::Job>& jobs)
    {
        constexpr double fewSamples = 1 << 22;
        double samples = 0.0;

        for (const auto& job : jobs)
        {
            const auto& signal = signals[job.signal];
            const auto& ir = irs[job.ir];
            samples += static_cast<double> (std::max (signal.numChannels, ir.numChannels)) * static_cast<double> (signal.numFrames + ir.numFrames);
        }

        return samples < fewSamples;
    }

    using EngineWork = std::function<ArrayConvolution::Outcome (std::stop_token)>;

    /** The work without the interpreter's lock. On the main thread, where Python takes its
        signals, work that does not end at once runs on a thread of its own while this one looks
        at them every 50 ms, so that Ctrl-C stops it; the KeyboardInterrupt is raised once the
        work has ended.
    */
    ArrayConvolution::Outcome runUnlocked (const EngineWork& work, bool atOnce)
    {
        if (atOnce || ! onMainThread())
        {
            const py::gil_scoped_release unlocked;
            return work ({});
        }

        std::stop_source stopping;
        ArrayConvolution::Outcome outcome;
        auto interrupted = false;
        {
            const py::gil_scoped_release unlocked;
            std::mutex lock;
            std::condition_variable ended;
            auto finished = false;
            std::jthread engine;

            try
            {
                engine = std::jthread ([&] {
                    auto result = work (stopping.get_token());
                    const std::scoped_lock guard (lock);
                    outcome = std::move (result);
                    finished = true;
                    ended.notify_one();
                });
            }
            catch (const std::system_error&)
            {
                // Without a thread to spare the work runs here, and Ctrl-C waits for its end.
                return work ({});
            }

            std::unique_lock guard (lock);

            while (! ended.wait_for (guard, std::chrono::milliseconds (50), [&finished] { return finished; }))
            {
                guard.unlock();
                {
                    const py::gil_scoped_acquire locked;
                    if (! interrupted && PyErr_CheckSignals() != 0)
                    {
                        interrupted = true;
                        stopping.request_stop();
                    }
                }
                guard.lock();
            }
        }

        if (interrupted)
            throw py::error_already_set();

        return outcome;
    }
} // namespace

InputArray::InputArray (py::handle argument, std::string name)
    : array (py::array::ensure (argument))
{
    if (! array)
        throw WrongType (name + " must be a NumPy array of float32 or float64 samples, not " + std::string (py::str (py::type::handle_of (argument).attr ("__name__"))));

    const auto type = array.dtype();

    if (type.kind() != 'f' || (type.itemsize() != 4 && type.itemsize() != 8))
        throw WrongType (name + " must hold float32 or float64 samples, not " + std::string (py::str (static_cast<const py::handle&> (type))));

    if (array.ndim() != 1 && array.ndim() != 2)
        throw InvalidValue (name + " must have one dimension (one channel) or two (channels, frames), not " + std::to_string (array.ndim()));

    const auto channels = array.ndim() == 1 ? py::ssize_t { 1 } : array.shape (0);
    signal.name = std::move (name);
    signal.numChannels = static_cast<int> (std::min<py::ssize_t> (channels, INT_MAX));
    signal.numFrames = array.shape (array.ndim() - 1);
}

void InputArray::load()
{
    Floats floats (array);

    // Only a view into a larger buffer can lie off the floats' alignment; its copy does not.
    if ((floats.flags() & py::detail::npy_api::NPY_ARRAY_ALIGNED_) == 0)
        floats = Floats (floats.attr ("copy")());

    signal.samples = floats.data();
    array = std::move (floats);
}

std::vector<py::array_t<float>> convolveArrays (std::vector<InputArray>& signals,
                                                std::vector<InputArray>& irs,
                                                const std::vector<ArrayConvolution::Job>& jobs,
                                                const ArrayConvolution::Options& options)
{
    // Huge or malformed inputs are refused before any of them is converted.
    if (const auto problem = ArrayConvolution::findProblem (viewsOf (signals), viewsOf (irs), jobs, options))
        raise (*problem);

    for (auto* arrays : { &signals, &irs })
        for (auto& array : *arrays)
            array.load();

    const auto signalViews = viewsOf (signals);
    const auto irViews = viewsOf (irs);
    auto outcome = runUnlocked (
        [&] (std::stop_token stop) {
            auto stoppable = options;
            stoppable.stop = std::move (stop);
            return ArrayConvolution::convolve (signalViews, irViews, jobs, stoppable);
        },
        endAtOnce (signalViews, irViews, jobs));

    if (outcome.failure.has_value())
        raise (*outcome.failure);

    std::vector<py::array_t<float>> results;
    results.reserve (outcome.results.size());

    for (auto& result : outcome.results)
        results.push_back (arrayOf (std::move (result)));

    return results;
}

py::array_t<float> toArray (std::vector<float>&& samples)
{
    auto* owned = new std::vector<float> (std::move (samples));
    py::capsule owner (owned, [] (void* floats) { delete static_cast<std::vector<float>*> (floats); });
    return py::array_t<float> (static_cast<py::ssize_t> (owned->size()), owned->data(), owner);
}
} // namespace tarvox::python

#include "Arrays.h"

#include "Errors.h"

#include <climits>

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
    ArrayConvolution::Outcome outcome;
    {
        const py::gil_scoped_release unlocked;
        outcome = ArrayConvolution::convolve (signalViews, irViews, jobs, options);
    }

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

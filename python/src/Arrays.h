#pragma once

#include "tarvox/ArrayConvolution.h"

#include <pybind11/numpy.h>

#include <string>
#include <vector>

namespace tarvox::python
{
/** An array argument the engine reads: the Python object whose samples it reads, held for as
    long as this lives, and their shape as the engine takes it, (channels, frames).
*/
class InputArray
{
public:
    /** The argument as NumPy holds it, not converted yet: an array, or anything NumPy makes one
        of, of float32 or float64 samples with one dimension (one channel) or two (channels,
        frames). Throws WrongType or InvalidValue, naming the argument by name.
    */
    InputArray (pybind11::handle argument, std::string name);

    /** The shape; the samples once loaded. */
    const ArrayConvolution::SignalView& view() const noexcept { return signal; }

    /** Makes the samples float32 in C order: the array itself where it is that already,
        otherwise a copy converted once.
    */
    void load();

private:
    pybind11::array array;
    ArrayConvolution::SignalView signal;
};

/** The results of the jobs, each a new float32 NumPy array of (channels, frames): the shapes
    and options checked before any array is converted, then the engine's work done without the
    interpreter's lock, stopped by Ctrl-C on the main thread. Throws the failure of its kind
    when there are none, and the KeyboardInterrupt when stopped.
*/
std::vector<pybind11::array_t<float>> convolveArrays (std::vector<InputArray>& signals,
                                                      std::vector<InputArray>& irs,
                                                      const std::vector<ArrayConvolution::Job>& jobs,
                                                      const ArrayConvolution::Options& options);

/** A one-dimensional float32 NumPy array that takes over the samples. */
pybind11::array_t<float> toArray (std::vector<float>&& samples);
} // namespace tarvox::python

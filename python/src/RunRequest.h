#pragma once

#include "tarvox/BatchRequest.h"

#include <pybind11/pybind11.h>

#include <string>
#include <vector>

namespace tarvox::python
{
/** The keywords of tarvox.run as a batch request, with tarvox-cli's meaning of each (an option
    --per-file-gain is per_file_gain=True, --memory-budget 64 is memory_budget=64), but mix, a
    fraction as in convolve. Throws WrongType or InvalidValue naming the keyword for a value of
    the wrong kind, out of its range, or that cannot go with another.
*/
BatchRequest requestOf (pybind11::handle sources, pybind11::handle irs, const pybind11::dict& options);

/** A path argument (a str or an os.PathLike) as UTF-8; throws WrongType naming it otherwise. */
std::string pathOf (pybind11::handle argument, const char* name);

/** One path, or a list or tuple of them. */
std::vector<std::string> pathsOf (pybind11::handle argument, const char* name);
} // namespace tarvox::python

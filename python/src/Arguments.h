#pragma once

#include <pybind11/pybind11.h>

#include <optional>
#include <vector>

namespace tarvox::python
{
/** The arguments the functions share, read from Python with the texts of their mistakes. */
namespace Arguments
{
    /** A real number (not a bool); throws WrongType naming the argument. */
    double number (pybind11::handle argument, const char* name);

    /** The same, or nothing for None. */
    std::optional<double> optionalNumber (pybind11::handle argument, const char* name);

    /** None for one thread per core (0), or a count of at least 1. */
    int threads (pybind11::handle argument);

    /** One array for a single one, or a list or tuple of them; throws WrongType otherwise. */
    std::vector<pybind11::object> arrays (pybind11::handle argument, const char* name, bool singleAllowed);
} // namespace Arguments
} // namespace tarvox::python

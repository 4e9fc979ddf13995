/*
 * Reads Python arguments into C++ values and refuses the wrong kind with messages that name the
 * argument. A wrong type throws WrongType and a count out of range InvalidValue, while other
 * errors Python raises during a conversion go on as they are.
 */
#include "Arguments.h"

#include "Errors.h"

#include <pybind11/numpy.h>

#include <climits>
#include <string>

namespace py = pybind11;

namespace tarvox::python
{
namespace Arguments
{
    namespace
    {
        std::string typeNameOf (py::handle argument)
        {
            return py::str (py::type::handle_of (argument).attr ("__name__"));
        }
    } // namespace

    double number (py::handle argument, const char* name)
    {
        // Whatever Python takes as a real number, but a bool.
        if (! PyBool_Check (argument.ptr()))
        {
            const auto value = PyFloat_AsDouble (argument.ptr());

            // -1.0 is both a valid number and PyFloat_AsDouble's mark of failure, so only a
            // pending error tells them apart.
            if (! (value == -1.0 && PyErr_Occurred()))
                return value;

            // Only a TypeError becomes WrongType. An int too large for a double, such as 10**400,
            // keeps its OverflowError.
            if (! PyErr_ExceptionMatches (PyExc_TypeError))
                throw py::error_already_set();

            PyErr_Clear();
        }

        throw WrongType (std::string (name) + " must be a number, not " + typeNameOf (argument));
    }

    std::optional<double> optionalNumber (py::handle argument, const char* name)
    {
        if (argument.is_none())
            return std::nullopt;

        return number (argument, name);
    }

    int threads (py::handle argument)
    {
        if (argument.is_none())
            return 0;

        // The index check lets NumPy integers through and refuses 2.0. A bool would pass it as 0
        // or 1, hence its own check.
        if (PyBool_Check (argument.ptr()) || ! PyIndex_Check (argument.ptr()))
            throw WrongType ("threads must be an int or None, not " + typeNameOf (argument));

        // With no exception type given, a huge int is clipped to Py_ssize_t instead of raising;
        // the return below then caps it at INT_MAX.
        const auto count = PyNumber_AsSsize_t (argument.ptr(), nullptr);

        if (count == -1 && PyErr_Occurred())
            throw py::error_already_set();

        if (count < 1)
            throw InvalidValue ("threads must be at least 1, or None for one per core, not " + std::to_string (count));

        return static_cast<int> (std::min<Py_ssize_t> (count, INT_MAX));
    }

    std::vector<py::object> arrays (py::handle argument, const char* name, bool singleAllowed)
    {
        if (singleAllowed && py::isinstance<py::array> (argument))
            return { py::reinterpret_borrow<py::object> (argument) };

        // An array gets this far only when singleAllowed is false.
        if (! py::isinstance<py::list> (argument) && ! py::isinstance<py::tuple> (argument))
            throw WrongType (std::string (name) + " must be a list of arrays" + (singleAllowed ? " or one array" : "") + ", not " + typeNameOf (argument)
                             + (py::isinstance<py::array> (argument) ? " (list (clips) makes one of a 2-D array of clips)" : ""));

        std::vector<py::object> items;
        for (const auto item : argument)
            items.push_back (py::reinterpret_borrow<py::object> (item));

        return items;
    }
} // namespace Arguments
} // namespace tarvox::python

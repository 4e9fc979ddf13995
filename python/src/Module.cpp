#include "Convolution.h"
#include "Errors.h"
#include "Files.h"
#include "Sweep.h"

#include "Version.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

// Each docstring opens with its own signature, as the stubs give it.
PYBIND11_MODULE (_tarvox, module)
{
    py::options options;
    options.disable_function_signatures();

    module.doc() = "The engine of tarvox, bound for Python; the package tarvox gives its functions.";
    module.attr ("__version__") = versionString;

    tarvox::python::init_errors (module);
    tarvox::python::init_convolution (module);
    tarvox::python::init_sweep (module);
    tarvox::python::init_files (module);
}

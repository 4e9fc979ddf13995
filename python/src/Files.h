#pragma once

#include <pybind11/pybind11.h>

namespace tarvox::python
{
/** tarvox.run, the command line's batch on files, and tarvox.Result, what became of each job. */
void init_files (pybind11::module_& module);
} // namespace tarvox::python

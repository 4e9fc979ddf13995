#pragma once

#include <pybind11/pybind11.h>

namespace tarvox::python
{
/** sweep and deconvolve: measuring an impulse response. */
void init_sweep (pybind11::module_& module);
} // namespace tarvox::python

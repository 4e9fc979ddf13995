#pragma once

#include <pybind11/pybind11.h>

namespace tarvox::python
{
/** convolve and convolve_batch. */
void init_convolution (pybind11::module_& module);
} // namespace tarvox::python

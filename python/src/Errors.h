#pragma once

#include "tarvox/ArrayConvolution.h"

#include <pybind11/pybind11.h>

#include <stdexcept>

namespace tarvox::python
{
/** An argument the call cannot take, raised as ValueError. */
struct InvalidValue : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** An argument of a type the call does not take, raised as TypeError. */
struct WrongType : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** What the engine could not do, raised as tarvox.Error. */
struct EngineFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

/** Throws the failure as the exception of its kind. */
[[noreturn]] void raise (const ArrayConvolution::Failure& failure);

/** tarvox.Error, and the one translation of the binding's exceptions into Python's. */
void init_errors (pybind11::module_& module);
} // namespace tarvox::python

/*
 * Turns the binding's failures into Python exceptions in two steps: raise throws a C++ exception
 * chosen by the failure's kind, and the translator that init_errors registers sets the matching
 * Python error once it leaves a bound function.
 */
#include "Errors.h"

namespace py = pybind11;

namespace tarvox::python
{
namespace
{
    // The module holds the class for as long as the interpreter runs.
    PyObject* errorClass = nullptr;
} // namespace

void raise (const ArrayConvolution::Failure& failure)
{
    switch (failure.kind)
    {
        case ArrayConvolution::Failure::Kind::invalidArgument:
            throw InvalidValue (failure.text);
        case ArrayConvolution::Failure::Kind::engine:
        case ArrayConvolution::Failure::Kind::stopped:
            break;
    }

    // An engine failure and a stopped run both end here; throwing after the switch also keeps the
    // [[noreturn]] promise for a kind the switch does not name.
    throw EngineFailure (failure.text);
}

void init_errors (py::module_& module)
{
    const py::exception<EngineFailure> error (module, "Error", PyExc_Exception);
    errorClass = error.ptr();
    error.attr ("__module__") = "tarvox";
    error.doc() = "A failure of the engine: not enough memory for the work, an impulse response that "
                  "cannot be resampled. Mistakes in the arguments raise ValueError or TypeError instead.";

    // pybind11 takes a plain function pointer here, so the lambda captures nothing and finds the
    // class through errorClass.
    py::register_exception_translator ([] (std::exception_ptr thrown) {
        try
        {
            if (thrown)
                std::rethrow_exception (thrown);
        }
        catch (const InvalidValue& mistake)
        {
            PyErr_SetString (PyExc_ValueError, mistake.what());
        }
        catch (const WrongType& mistake)
        {
            PyErr_SetString (PyExc_TypeError, mistake.what());
        }
        catch (const EngineFailure& failure)
        {
            PyErr_SetString (errorClass, failure.what());
        }
    });
}
} // namespace tarvox::python

/*
 * Gives Python two functions: one makes a measuring sweep with its inverse filter, the other turns
 * recordings of that sweep into impulse responses. Both take raw Python objects, pass them through
 * Arguments or InputArray, and throw when a check fails, before the heavy work starts. The first
 * function's results feed the second: the inverse is the filter the recordings are convolved with,
 * and the sweep's length goes to the engine as a deconvolution setting. Neither keeps state
 * between calls.
 */
#include "Sweep.h"

#include "Arguments.h"
#include "Arrays.h"
#include "Errors.h"

#include "tarvox/SineSweep.h"

#include <pybind11/stl.h>

namespace py = pybind11;

namespace tarvox::python
{
namespace
{
    py::tuple sweep (py::object sampleRate, py::object seconds, py::object startHz, py::object endHz)
    {
        // The values go to the members of Settings by position, and a braced list is evaluated
        // left to right, so of two bad arguments the first is reported.
        const SineSweep::Settings settings { Arguments::number (sampleRate, "sample_rate"),
                                             Arguments::number (seconds, "seconds"),
                                             Arguments::number (startHz, "start_hz"),
                                             Arguments::number (endHz, "end_hz") };

        // With the default end_hz of 20000, a sample_rate of 8000 is refused here, since the band
        // may then reach 4000 Hz at most.
        if (const auto problem = SineSweep::findProblem (settings); problem.isNotEmpty())
            throw InvalidValue (problem.toStdString());

        SineSweep::Signals signals;
        {
            // Other Python threads can run during the synthesis, so nothing in this block may
            // touch a Python object. The lock is taken back when the block is left, also by an
            // exception, and the arrays are made after that.
            const py::gil_scoped_release unlocked;

            try
            {
                signals = SineSweep::make (settings);
            }
            catch (const std::bad_alloc&)
            {
                // The longest sweep at the highest rate has 600 * 768000 = 460,800,000 samples,
                // about 1.8 GB as float32 for each of the two signals.
                throw EngineFailure ("Not enough memory for the sweep");
            }
        }

        return py::make_tuple (toArray (std::move (signals.sweep)), toArray (std::move (signals.inverse)));
    }

    py::object deconvolve (py::object recordings, py::object sweepArray, py::object inverse, py::object sampleRate, py::object irSeconds, py::object threads)
    {
        // A bare array and a list holding one array differ in what comes back: an array for the
        // first, a list for the second.
        const auto single = py::isinstance<py::array> (recordings);
        std::vector<InputArray> signals, irs;

        if (single)
            signals.emplace_back (recordings, "recordings");
        else
        {
            const auto items = Arguments::arrays (recordings, "recordings", true);
            for (size_t k = 0; k < items.size(); ++k)
                signals.emplace_back (items[k], "recordings[" + std::to_string (k) + "]");
        }

        // Read for its frame and channel counts alone; its samples take no part in the result.
        const InputArray sweepShape (sweepArray, "sweep");
        irs.emplace_back (inverse, "inverse");

        ArrayConvolution::Options options;
        options.sampleRate = Arguments::number (sampleRate, "sample_rate");
        // With ir_seconds left at None, a 12 s recording of a 10 s sweep gives a 2 s response.
        options.deconvolution = ArrayConvolution::Options::Deconvolution { sweepShape.view().numFrames, Arguments::optionalNumber (irSeconds, "ir_seconds") };
        options.threads = Arguments::threads (threads);

        if (sweepShape.view().numChannels != 1)
            throw InvalidValue ("sweep must be the one channel tarvox.sweep gives, not " + std::to_string (sweepShape.view().numChannels));

        auto responses = convolveArrays (signals, irs, ArrayConvolution::everySignalWithEveryIr (signals.size(), 1), options);

        if (single)
            return std::move (responses.front());

        // The conversion from vector to list comes from pybind11/stl.h; without that include this
        // cast would fail at run time.
        return py::cast (std::move (responses));
    }

    // The defaults in this text repeat those given to module.def below; change both together.
    const char* const sweepDoc = R"doc(sweep(sample_rate=48000, seconds=10, start_hz=20, end_hz=20000)

An exponential sine sweep for measuring an impulse response, and its inverse filter.

The samples ``tarvox-cli sweep`` writes to its two files: the sweep at -6 dBFS, with a short
fade at both ends, and its inverse filter, the time-reversed sweep falling 6 dB an octave,
scaled so that the sweep convolved with it is an impulse of height one in its band. Play the
sweep through the system, record it, and :func:`deconvolve` the recording.

Parameters
----------
sample_rate : float, default 48000
    From 8000 to 768000 Hz.
seconds : float, default 10
    The sweep's length, from 0.1 to 600 seconds.
start_hz, end_hz : float, default 20 and 20000
    The band it rises through, from at least 1 Hz to at most half the sample rate.

Returns
-------
tuple of numpy.ndarray
    ``(sweep, inverse)``: two 1-D float32 arrays of ``round(seconds * sample_rate)`` samples.

Raises
------
ValueError
    Settings that cannot make a sweep.

Examples
--------
>>> import tarvox
>>> sweep, inverse = tarvox.sweep(sample_rate=8000, seconds=1, start_hz=50, end_hz=4000)
>>> sweep.shape, inverse.shape, sweep.dtype
((8000,), (8000,), dtype('float32'))
)doc";

    // In the example the cut starts 1 ms, or 8 samples, before the direct sound at 100, so the
    // peaks land near samples 8 and 208, inside the 0.03 * 8000 = 240 frames. It prints their
    // distance and ratio because neither depends on where the cut falls.
    const char* const deconvolveDoc = R"doc(deconvolve(recordings, sweep, inverse, *, sample_rate, ir_seconds=None, threads=None)

The impulse response a recording of a sweep measured.

Each recording is convolved with the sweep's inverse filter and cut to the measured system's
linear impulse response, as ``tarvox-cli --deconvolve`` does: from the sweep's time zero,
before which the harmonic distortion products lie, or from a millisecond before the direct
sound where that comes later (the latency of the playback). The response keeps the level it
was measured at (``tarvox-cli`` normalises it unless given ``--no-normalise``).

Parameters
----------
recordings : numpy.ndarray or list of numpy.ndarray
    One recording, ``(channels, frames)`` or 1-D, or a list of them; each channel gives a
    channel of the response.
sweep : numpy.ndarray
    The sweep that was played, as :func:`sweep` gives it; only its length is used.
inverse : numpy.ndarray
    Its inverse filter, as :func:`sweep` gives it.
sample_rate : float
    The recordings' rate in Hz.
ir_seconds : float, optional
    The response's length, from 0.001 to 3600 seconds; by default the recording's length
    less the sweep's.
threads : int, optional
    How many threads work on it; None for one per core.

Returns
-------
numpy.ndarray or list of numpy.ndarray
    One float32 array ``(channels, frames)`` per recording: an array for an array, a list for
    a list.

Raises
------
ValueError, TypeError, tarvox.Error
    As :func:`convolve` raises them.

Examples
--------
>>> import numpy as np, tarvox
>>> sweep, inverse = tarvox.sweep(sample_rate=8000, seconds=1, start_hz=50, end_hz=4000)
>>> room = np.zeros(400, np.float32); room[100], room[300] = 0.5, 0.25
>>> recording = tarvox.convolve(sweep, room)
>>> response = tarvox.deconvolve(recording, sweep, inverse, sample_rate=8000, ir_seconds=0.03)
>>> response.shape
(1, 240)
>>> first, second = np.sort(np.argsort(response[0])[-2:])
>>> int(second - first), round(float(response[0, second] / response[0, first]), 2)
(200, 0.5)
)doc";
} // namespace

void init_sweep (py::module_& module)
{
    module.def ("sweep",
                &sweep,
                py::arg ("sample_rate") = 48000,
                py::arg ("seconds") = 10,
                py::arg ("start_hz") = 20,
                py::arg ("end_hz") = 20000,
                sweepDoc);

    // The names match the C++ parameters by position, so both lists must keep one order. Leaving
    // out sample_rate is a TypeError from pybind11 before deconvolve runs, because it has no
    // default.
    module.def ("deconvolve",
                &deconvolve,
                py::arg ("recordings"),
                py::arg ("sweep"),
                py::arg ("inverse"),
                py::kw_only(),
                py::arg ("sample_rate"),
                py::arg ("ir_seconds") = py::none(),
                py::arg ("threads") = py::none(),
                deconvolveDoc);
}
} // namespace tarvox::python

/*
 * Defines the two Python functions, one for a single signal and one for a batch, and turns their
 * arguments into the input arrays, jobs and options that convolveArrays takes. Both wrap the
 * arrays first and fill a fresh Options afterwards through the same helpers, so a bad array is
 * reported before a bad option. Wrapping converts no samples; convolveArrays does that after its
 * own checks. Mistakes found here leave as WrongType or InvalidValue, or as the Python error
 * already set.
 */
#include "Convolution.h"

#include "Arguments.h"
#include "Arrays.h"
#include "Errors.h"

#include <pybind11/stl.h>

#include <string>

namespace py = pybind11;

namespace tarvox::python
{
namespace
{
    using ArrayConvolution::Job;
    using ArrayConvolution::Options;

    /** What the result is made of, as both functions take it. */
    void applyResultOptions (Options& options, py::handle sampleRate, py::handle irSampleRate, py::handle mix, bool keepLength, bool trueStereo, py::handle threads)
    {
        // A rate left at None stays empty, which keeps "not given" apart from any number.
        options.sampleRate = Arguments::optionalNumber (sampleRate, "sample_rate");
        options.irSampleRate = Arguments::optionalNumber (irSampleRate, "ir_sample_rate");
        // Unlike the rates, mix has no empty state: None is refused as not a number. Its range is
        // not checked here, so 1.5 is passed on as it is.
        options.wet = Arguments::number (mix, "mix");
        options.keepLength = keepLength;
        options.trueStereo = trueStereo;
        options.threads = Arguments::threads (threads);
    }

    /** None normalises only where a target asks for it. */
    void applyNormalisation (Options& options, py::handle normalise, py::handle peakDbfs, py::handle loudnessLufs)
    {
        // The targets are read first because either one alone turns normalising on: peak_dbfs=-1
        // with normalise=None gives true, and neither target gives false.
        options.peakDbfs = Arguments::optionalNumber (peakDbfs, "peak_dbfs");
        options.loudnessLufs = Arguments::optionalNumber (loudnessLufs, "loudness_lufs");
        options.normalise = options.peakDbfs.has_value() || options.loudnessLufs.has_value();

        if (normalise.is_none())
            return;

        // Built up front because the type check and the value check share it. The repr keeps a
        // string's quotes, so the text ends in "not 'Peak'" for a string and "not 3" for a number.
        const auto mistake = "normalise must be None, 'peak' or 'loudness', not " + std::string (py::repr (normalise));

        // Checked before the cast, so that a number gets this message and not the cast's own
        // failure.
        if (! py::isinstance<py::str> (normalise))
            throw WrongType (mistake);

        const auto asked = normalise.cast<std::string>();

        // The match is exact: 'Peak' and an empty string are both refused.
        if (asked != "peak" && asked != "loudness")
            throw InvalidValue (mistake);

        // 'peak' may come without a target, but 'loudness' has none to fall back on.
        if (asked == "loudness" && ! options.loudnessLufs.has_value())
            throw InvalidValue ("normalise='loudness' needs loudness_lufs, the loudness to normalise to");

        // Only the flag is kept, not the word. 'peak' with loudness_lufs=-16 therefore leaves the
        // same options as 'loudness' with it, which lets convolve_batch keep its 'peak' default
        // when a caller just adds a loudness target.
        options.normalise = true;
    }

    // Wraps each object in the order given, since jobs refer to the arrays by their position here.
    // The position also goes into the name used in messages: the third of "signals" is
    // "signals[2]". No objects give an empty vector.
    std::vector<InputArray> inputArrays (const std::vector<py::object>& arguments, const std::string& name)
    {
        std::vector<InputArray> arrays;
        arrays.reserve (arguments.size());

        for (size_t k = 0; k < arguments.size(); ++k)
            arrays.emplace_back (arguments[k], name + "[" + std::to_string (k) + "]");

        return arrays;
    }

    /** One impulse response, or a list of them. */
    std::vector<InputArray> irsOf (py::handle irList)
    {
        // A NumPy array is one impulse response whatever its shape: (2, 48000) is a stereo IR, not
        // two mono ones. Taking it here also names it "irs" in messages, where the list path would
        // call it "irs[0]".
        if (py::isinstance<py::array> (irList))
        {
            std::vector<InputArray> one;
            one.emplace_back (irList, "irs");
            return one;
        }

        // Arrays have been dealt with above, so the true only adds "or one array" to the message
        // for a wrong type.
        auto irs = inputArrays (Arguments::arrays (irList, "irs", true), "irs");

        // An empty list passes the type check above and is caught here. Signals get no such check
        // in this code.
        if (irs.empty())
            throw InvalidValue ("irs must hold at least one impulse response");

        return irs;
    }

    /** The jobs a list of (signal_index, ir_index) pairs names, or an array of them, (jobs, 2). */
    std::vector<Job> jobsOf (py::handle pairs)
    {
        // Iterating an array of shape (jobs, 2) yields its rows, each a sequence of two NumPy
        // integers, so arrays and lists share the loop below.
        if (! py::isinstance<py::list> (pairs) && ! py::isinstance<py::tuple> (pairs) && ! py::isinstance<py::array> (pairs))
            throw WrongType ("pairs must be a list of (signal_index, ir_index) pairs, not " + std::string (py::str (py::type::handle_of (pairs).attr ("__name__"))));

        std::vector<Job> jobs;
        size_t k = 0;

        for (const auto pair : pairs)
        {
            // The counter moves on as the name is made, so every message in this round speaks of
            // the same pair, the first being "pairs[0]".
            const auto place = "pairs[" + std::to_string (k++) + "]";
            // Accepts Python and NumPy integers and refuses floats. Bools are refused separately,
            // as True would otherwise count as index 1.
            const auto isIndex = [] (py::object index) { return PyIndex_Check (index.ptr()) && ! PyBool_Check (index.ptr()); };

            // The order matters: the length is known to be 2 before either item is fetched, so a
            // shorter pair gives this message and not an IndexError.
            if (! py::isinstance<py::sequence> (pair) || py::isinstance<py::str> (pair) || py::len (pair) != 2 || ! isIndex (pair[py::int_ (0)]) || ! isIndex (pair[py::int_ (1)]))
                throw WrongType (place + " must be a pair of ints (signal_index, ir_index), not " + std::string (py::repr (pair)));

            // With no exception type given, an int too large for Py_ssize_t is clipped to its
            // limit instead of raising: 10**30 becomes the largest index, and -10**30 the lowest,
            // which the sign check below refuses.
            const auto signal = PyNumber_AsSsize_t (pair[py::int_ (0)].ptr(), nullptr);
            const auto ir = PyNumber_AsSsize_t (pair[py::int_ (1)].ptr(), nullptr);

            // An object's own __index__ may raise. Its error goes on as it is, where the -1
            // returned with it would otherwise be reported as a negative index.
            if (PyErr_Occurred())
                throw py::error_already_set();

            // Must come before the casts, which would turn -1 into a huge unsigned index. Counting
            // from the end, as Python does with negative indices, is not offered.
            if (signal < 0 || ir < 0)
                throw InvalidValue (place + " holds a negative index: " + std::string (py::repr (pair)));

            // The upper bound is not checked here, because this function does not know how many
            // signals and IRs there are.
            jobs.push_back ({ static_cast<size_t> (signal), static_cast<size_t> (ir) });
        }

        // An empty list gives no jobs, which is not the same as None: the caller takes None for
        // every signal with every IR.
        return jobs;
    }

    // The functions take objects, so that a call's mistakes name them as Python does.
    py::array_t<float> convolve (py::object signal,
                                 py::object ir,
                                 py::object sampleRate,
                                 py::object irSampleRate,
                                 py::object mix,
                                 bool keepLength,
                                 bool trueStereo,
                                 py::object normalise,
                                 py::object peakDbfs,
                                 py::object loudnessLufs,
                                 py::object threads)
    {
        // One-element vectors, so that a single convolution takes the same path as a batch. The
        // plain names "signal" and "ir" appear in messages without an index.
        std::vector<InputArray> signals, irs;
        signals.emplace_back (signal, "signal");
        irs.emplace_back (ir, "ir");

        Options options;
        applyResultOptions (options, sampleRate, irSampleRate, mix, keepLength, trueStereo, threads);
        applyNormalisation (options, normalise, peakDbfs, loudnessLufs);

        // The one job pairs the only signal with the only IR. A failure throws inside
        // convolveArrays, before front() is reached, and the temporary vector lives until the
        // returned array has been moved out of it.
        return std::move (convolveArrays (signals, irs, { Job {} }, options).front());
    }

    // The batch form: lists in, one array per job out, in the order of the jobs. The header
    // pybind11/stl.h turns the returned vector into a Python list.
    std::vector<py::array_t<float>> convolveBatch (py::object signalList,
                                                   py::object irList,
                                                   py::object pairs,
                                                   py::object sampleRate,
                                                   py::object irSampleRate,
                                                   py::object mix,
                                                   bool keepLength,
                                                   bool trueStereo,
                                                   bool sharedGain,
                                                   py::object normalise,
                                                   py::object peakDbfs,
                                                   py::object loudnessLufs,
                                                   py::object threads)
    {
        // A single array is refused here, though Python could iterate it: a 2-D one might be one
        // signal's channels or a stack of clips. The message points to list (clips) for the second
        // case.
        auto signals = inputArrays (Arguments::arrays (signalList, "signals", false), "signals");
        auto irs = irsOf (irList);
        // Without pairs the signals run fastest: two signals and two IRs give (0, 0), (1, 0), (0,
        // 1), (1, 1). Both lists must be read before this, as it needs their sizes.
        const auto jobs = pairs.is_none() ? ArrayConvolution::everySignalWithEveryIr (signals.size(), irs.size()) : jobsOf (pairs);

        Options options;
        applyResultOptions (options, sampleRate, irSampleRate, mix, keepLength, trueStereo, threads);
        applyNormalisation (options, normalise, peakDbfs, loudnessLufs);
        // Set apart from the shared helpers because only the batch offers it; convolve leaves the
        // default, having one result.
        options.sharedGain = sharedGain;

        return convolveArrays (signals, irs, jobs, options);
    }

    // The first line writes out the signature and defaults by hand, so a default changed in
    // init_convolution has to be changed here too. In the example, 2 + 3 - 1 gives 4 frames, and
    // the 0.5 at frame 2 of the IR's second channel puts 0.5 at frames 2 and 3 of the result.
    const char* const convolveDoc = R"doc(convolve(signal, ir, *, sample_rate=None, ir_sample_rate=None, mix=1.0, keep_length=False, true_stereo=False, normalise=None, peak_dbfs=None, loudness_lufs=None, threads=None)

Convolve one signal with an impulse response.

The full linear convolution by FFT, on every core: ``frames(signal) + frames(ir) - 1``
frames, with the channels of the input that has more. The other input's last channel serves
the channels beyond its own: a mono signal through a stereo IR gives stereo, and a stereo
signal through a mono IR has each channel convolved with it.

Parameters
----------
signal : numpy.ndarray
    float32 or float64 samples, ``(channels, frames)``, or 1-D for one channel. A
    C-contiguous float32 array is read where it lies; any other is converted once.
ir : numpy.ndarray
    The impulse response, shaped as ``signal``.
sample_rate : float, optional
    The signal's rate in Hz, which ``ir_sample_rate`` and ``loudness_lufs`` need.
ir_sample_rate : float, optional
    The IR's rate in Hz. Another one than ``sample_rate`` converts the IR to
    ``sample_rate`` first (libsoxr, very high quality), as ``tarvox-cli --resample-ir`` does.
mix : float, default 1.0
    The wet share from 0 to 1: ``mix * (signal * ir) + (1 - mix) * signal``, the signal's
    channels paired with the result's as the IR's are (``tarvox-cli --mix`` takes a percent).
keep_length : bool, default False
    Cut the result back to the signal's length.
true_stereo : bool, default False
    Take a four-channel IR on a stereo signal as LL, LR, RL, RR:
    ``L = Ls * LL + Rs * RL`` and ``R = Ls * LR + Rs * RR``.
normalise : {None, 'peak', 'loudness'}, default None
    None leaves the result at its level, unless ``peak_dbfs`` or ``loudness_lufs`` asks for a
    target; 'peak' brings its peak to 0.99 (or ``peak_dbfs``); 'loudness' needs
    ``loudness_lufs``. A silent result gets no gain.
peak_dbfs : float, optional
    The peak to normalise to, from -400 to 0 dBFS; with ``loudness_lufs``, the ceiling no gain
    drives the peak beyond.
loudness_lufs : float, optional
    Normalise to this integrated loudness (ITU-R BS.1770), from -70 to 0 LUFS, the peak held
    at or below 0.99 (or ``peak_dbfs``). Needs ``sample_rate``.
threads : int, optional
    How many threads work on it; None for one per core. The result is the same floats for
    every count.

Returns
-------
numpy.ndarray
    A new float32 array, ``(channels, frames)``.

Raises
------
ValueError
    An empty array, one holding NaN or infinity, a shape the engine cannot take (such as
    more than 256 channels, or a result beyond 2**30 frames), an option out of its range.
TypeError
    An argument of the wrong type, such as an array of integers.
tarvox.Error
    What the engine could not do: memory for the result, converting the IR's rate.

See Also
--------
convolve_batch : many signals and impulse responses at once.

Notes
-----
The work runs without the interpreter's lock: other Python threads go on meanwhile, and may
call ``convolve`` at the same time. The arrays must not change during the call. On the main
thread, Ctrl-C stops the work and raises KeyboardInterrupt.

Examples
--------
>>> import numpy as np, tarvox
>>> ir = np.zeros((2, 3), np.float32)
>>> ir[0, 0], ir[1, 2] = 1.0, 0.5
>>> result = tarvox.convolve(np.ones(2, np.float32), ir)
>>> result.shape, result.dtype
((2, 4), dtype('float32'))
>>> np.allclose(result, [[1, 1, 0, 0], [0, 0, 0.5, 0.5]], atol=1e-6)
True
)doc";

    // The signature line must be kept in step with the bindings here as well. The last example
    // shows the shared gain: the loudest result peaks at 1, so the gain is 0.99, and the second
    // result's 0.5 becomes 0.495 instead of being raised to 0.99 itself.
    const char* const convolveBatchDoc = R"doc(convolve_batch(signals, irs, *, pairs=None, sample_rate=None, ir_sample_rate=None, mix=1.0, keep_length=False, true_stereo=False, shared_gain=True, normalise='peak', peak_dbfs=None, loudness_lufs=None, threads=None)

Convolve many signals with one or more impulse responses at once, on every core.

Each result is made as :func:`convolve` makes it, several at a time, and the gains are
chosen once all of them exist, as ``tarvox-cli`` chooses them for a batch of files: by
default one gain for the whole batch, which brings its loudest result's peak to 0.99 and keeps
the others' levels relative to it.

Parameters
----------
signals : list of numpy.ndarray
    The signals, each as :func:`convolve` takes one, all at ``sample_rate``.
irs : numpy.ndarray or list of numpy.ndarray
    One impulse response for every signal, or several: then every signal is convolved with
    every IR, in ``tarvox-cli``'s order of jobs (every signal with the first IR, then every
    signal with the second, and so on).
pairs : list of (int, int), optional
    Instead of every signal with every IR, the jobs ``(signal_index, ir_index)`` in this order
    (or an integer array of them, ``(jobs, 2)``).
sample_rate, ir_sample_rate, mix, keep_length, true_stereo
    As for :func:`convolve`, for every job.
shared_gain : bool, default True
    One gain for all the results; False gives each its own.
normalise : {'peak', 'loudness', None}, default 'peak'
    'peak' normalises the peak to 0.99 (or ``peak_dbfs``); None leaves every result at its
    level, unless a target asks; 'loudness' needs ``loudness_lufs``. A silent result gets no
    gain.
peak_dbfs, loudness_lufs
    As for :func:`convolve`: ``loudness_lufs`` normalises the loudest result's integrated
    loudness (or each one's) to it, the peak target then a ceiling.
threads : int, optional
    How many threads work on the batch; None for one per core. The results are the same
    floats for every count.

Returns
-------
list of numpy.ndarray
    One new float32 array ``(channels, frames)`` per job, in the order of the jobs.

Raises
------
ValueError, TypeError, tarvox.Error
    As :func:`convolve` raises them, naming the array concerned (``signals[3]``); also for a
    pair naming a signal or IR that is not there.

Notes
-----
Every result is held in memory until the call returns; work whose results would take more
than the machine's memory is refused before it starts. As :func:`convolve`, it works without the
interpreter's lock, and Ctrl-C on the main thread stops it.

Examples
--------
>>> import numpy as np, tarvox
>>> clips = [np.ones(2, np.float32), np.full(3, 0.5, np.float32)]
>>> [r.shape for r in tarvox.convolve_batch(clips, [np.ones(2, np.float32), np.ones((2, 1), np.float32)])]
[(1, 3), (1, 4), (2, 2), (2, 3)]
>>> np.round(tarvox.convolve_batch(clips, np.ones(1, np.float32))[1], 4)
array([[0.495, 0.495, 0.495]], dtype=float32)
)doc";
} // namespace

// Adds both functions to the module. pybind11 pairs each py::arg with a C++ parameter by position,
// so the two lists must stay in the same order; swapping two entries of the same type would
// compile and mix up their values.
void init_convolution (py::module_& module)
{
    // Everything after kw_only must be passed by name. The bool parameters are converted by
    // pybind11 before the function runs, so a mistake in them gets pybind11's message and not one
    // from Arguments.
    module.def ("convolve",
                &convolve,
                py::arg ("signal"),
                py::arg ("ir"),
                py::kw_only(),
                py::arg ("sample_rate") = py::none(),
                py::arg ("ir_sample_rate") = py::none(),
                py::arg ("mix") = 1.0,
                py::arg ("keep_length") = false,
                py::arg ("true_stereo") = false,
                py::arg ("normalise") = py::none(),
                py::arg ("peak_dbfs") = py::none(),
                py::arg ("loudness_lufs") = py::none(),
                py::arg ("threads") = py::none(),
                convolveDoc);

    // normalise starts as 'peak' here but as None in convolve, so a batch is brought to the peak
    // target unless the caller passes None and gives no target.
    module.def ("convolve_batch",
                &convolveBatch,
                py::arg ("signals"),
                py::arg ("irs"),
                py::kw_only(),
                py::arg ("pairs") = py::none(),
                py::arg ("sample_rate") = py::none(),
                py::arg ("ir_sample_rate") = py::none(),
                py::arg ("mix") = 1.0,
                py::arg ("keep_length") = false,
                py::arg ("true_stereo") = false,
                py::arg ("shared_gain") = true,
                py::arg ("normalise") = "peak",
                py::arg ("peak_dbfs") = py::none(),
                py::arg ("loudness_lufs") = py::none(),
                py::arg ("threads") = py::none(),
                convolveBatchDoc);
}
} // namespace tarvox::python

"""What the package refuses, and how: a clear ValueError, TypeError or tarvox.Error, never a crash."""

import re

import numpy as np
import pytest

import tarvox

x = np.ones((2, 1000), np.float32)
h = np.ones((1, 100), np.float32)
with_nan = x.copy()
with_nan[1, 500] = np.nan
with_inf = h.copy()
with_inf[0, 3] = np.inf
sweep, inverse = tarvox.sweep(sample_rate=8000, seconds=0.5, end_hz=4000)


def huge(frames):
    """An array of many frames that takes no memory: one sample, broadcast."""
    return np.broadcast_to(np.float32(0.5), (frames,))


# the call, the exception, what its text says
MISTAKES = [
    (lambda: tarvox.convolve(np.zeros(0, np.float32), h), ValueError, "signal holds no samples"),
    (lambda: tarvox.convolve(x, np.zeros((2, 0), np.float32)), ValueError, "ir holds no samples"),
    (lambda: tarvox.convolve(np.zeros((0, 10), np.float32), h), ValueError, "signal holds no samples"),
    (lambda: tarvox.convolve(np.ones((2, 2, 10), np.float32), h), ValueError, "one dimension (one channel) or two (channels, frames), not 3"),
    (lambda: tarvox.convolve(np.float32(1.0), h), ValueError, "not 0"),
    (lambda: tarvox.convolve(np.ones((48000, 2), np.float32), h), ValueError, "48000 channels, more than the 256"),
    (lambda: tarvox.convolve(x.astype(np.int16), h), TypeError, "signal must hold float32 or float64 samples, not int16"),
    (lambda: tarvox.convolve(x, h.astype(np.complex64)), TypeError, "ir must hold float32 or float64 samples, not complex64"),
    (lambda: tarvox.convolve(x.astype(np.float16), h), TypeError, "float16"),
    (lambda: tarvox.convolve(x > 0, h), TypeError, "bool"),
    (lambda: tarvox.convolve("loud", h), TypeError, "float32 or float64"),
    (lambda: tarvox.convolve(None, h), TypeError, "float32 or float64"),
    (lambda: tarvox.convolve([[1.0, 2.0], [3.0]], h), TypeError, "signal must be a NumPy array"),
    (lambda: tarvox.convolve(with_nan, h), ValueError, "not finite numbers: signal"),
    (lambda: tarvox.convolve(x, with_inf), ValueError, "not finite numbers: ir"),
    (lambda: tarvox.convolve(x, h, mix=1.5), ValueError, "mix must be a wet share from 0 to 1, not 1.5"),
    (lambda: tarvox.convolve(x, h, mix=float("nan")), ValueError, "mix"),
    (lambda: tarvox.convolve(x, h, mix="half"), TypeError, "mix must be a number, not str"),
    (lambda: tarvox.convolve(x, h, mix=True), TypeError, "mix must be a number, not bool"),
    (lambda: tarvox.convolve(x, h, peak_dbfs=3), ValueError, "peak target must be from -400 to 0 dBFS, not 3"),
    (lambda: tarvox.convolve(x, h, loudness_lufs=-80, sample_rate=48000), ValueError, "loudness target must be from -70 to 0 LUFS"),
    (lambda: tarvox.convolve(x, h, loudness_lufs=-23), ValueError, "needs the signals' sample rate"),
    (lambda: tarvox.convolve(x, h, normalise="rms"), ValueError, "normalise must be None, 'peak' or 'loudness', not 'rms'"),
    (lambda: tarvox.convolve(x, h, normalise=True), TypeError, "normalise must be None, 'peak' or 'loudness', not True"),
    (lambda: tarvox.convolve(x, h, normalise="loudness"), ValueError, "needs loudness_lufs"),
    (lambda: tarvox.convolve(x, h, sample_rate=-44100), ValueError, "sample rate must be from 1000 to 768000 Hz, not -44100"),
    (lambda: tarvox.convolve(x, h, sample_rate=0), ValueError, "sample rate must be from 1000 to 768000 Hz, not 0"),
    (lambda: tarvox.convolve(x, h, sample_rate=10, loudness_lufs=-23), ValueError, "sample rate must be from 1000"),
    (lambda: tarvox.convolve(x, h, sample_rate=1e9), ValueError, "to 768000 Hz, not 1e+09"),
    (lambda: tarvox.convolve(x, h, sample_rate=48000, ir_sample_rate=-1), ValueError, "impulse responses' sample rate must be from 1000"),
    (lambda: tarvox.convolve(x, h, sample_rate=float("inf")), ValueError, "sample rate"),
    (lambda: tarvox.convolve(x, h, ir_sample_rate=48000), ValueError, "needs the signals' sample rate too"),
    (lambda: tarvox.convolve(x, h, threads=0), ValueError, "threads must be at least 1, or None for one per core, not 0"),
    (lambda: tarvox.convolve(x, h, threads=-2), ValueError, "threads must be at least 1"),
    (lambda: tarvox.convolve(x, h, threads=1.5), TypeError, "threads must be an int or None, not float"),
    (lambda: tarvox.convolve(x, h, threads=True), TypeError, "threads must be an int or None, not bool"),
    (lambda: tarvox.convolve(x, h, colour="warm"), TypeError, "colour"),
    (lambda: tarvox.convolve(x, h, 48000), TypeError, "incompatible function arguments"),
    (lambda: tarvox.convolve_batch(x, h), TypeError, r"signals must be a list of arrays, not ndarray \(list \(clips\)"),
    (lambda: tarvox.convolve_batch([x], []), ValueError, "irs must hold at least one impulse response"),
    (lambda: tarvox.convolve_batch([x], "room.wav"), TypeError, "irs must be a list of arrays or one array, not str"),
    (lambda: tarvox.convolve_batch([x, with_nan], h), ValueError, r"not finite numbers: signals\[1\]"),
    (lambda: tarvox.convolve_batch([x], [h, with_inf]), ValueError, r"not finite numbers: irs\[1\]"),
    (lambda: tarvox.convolve_batch([x, x.astype(np.int32)], h), TypeError, r"signals\[1\] must hold float32 or float64"),
    (lambda: tarvox.convolve_batch([x], h, pairs=[(0, 0), (3, 0)]), ValueError, "Job 1 pairs signal 3 with impulse response 0, of 1 signals and 1 impulse responses"),
    (lambda: tarvox.convolve_batch([x], [h], pairs=[(0, 1)]), ValueError, "Job 0 pairs signal 0 with impulse response 1"),
    (lambda: tarvox.convolve_batch([x], h, pairs=[(0, -1)]), ValueError, r"pairs\[0\] holds a negative index"),
    (lambda: tarvox.convolve_batch([x], h, pairs=[(0,)]), TypeError, r"pairs\[0\] must be a pair of ints"),
    (lambda: tarvox.convolve_batch([x], h, pairs=[(0, 0.0)]), TypeError, r"pairs\[0\] must be a pair of ints"),
    (lambda: tarvox.convolve_batch([x], h, pairs=[(True, 0)]), TypeError, r"pairs\[0\] must be a pair of ints"),
    (lambda: tarvox.convolve_batch([x], h, pairs="00"), TypeError, "pairs must be a list of"),
    (lambda: tarvox.convolve_batch([x], h, pairs=["ab"]), TypeError, r"pairs\[0\] must be a pair of ints"),
    (lambda: tarvox.sweep(seconds=0), ValueError, "The sweep must last from 0.1 to 600 seconds"),
    (lambda: tarvox.sweep(sample_rate=48000, end_hz=30000), ValueError, "at most half the sample rate"),
    (lambda: tarvox.sweep(sample_rate="fast"), TypeError, "sample_rate must be a number, not str"),
    (lambda: tarvox.deconvolve(x, sweep, inverse), TypeError, "sample_rate"),
    (lambda: tarvox.deconvolve(x, sweep, inverse, sample_rate=8000, ir_seconds=0), ValueError, "length must be from 0.001 to 3600 seconds"),
    (lambda: tarvox.deconvolve(x, np.stack([sweep, sweep]), inverse, sample_rate=8000), ValueError, "sweep must be the one channel"),
    (lambda: tarvox.deconvolve(x, sweep, inverse, sample_rate=768000, ir_seconds=3600), ValueError, "is more than the longest result at 768000 Hz"),
    (lambda: tarvox.deconvolve(x, sweep, inverse, sample_rate=None), TypeError, "sample_rate must be a number, not NoneType"),
    (lambda: tarvox.deconvolve([x, with_nan], sweep, inverse, sample_rate=8000), ValueError, r"not finite numbers: recordings\[1\]"),
]


@pytest.mark.parametrize("call, exception, text", MISTAKES, ids=[m[2][:60] for m in MISTAKES])
def test_a_mistake_is_refused_with_a_clear_text(call, exception, text):
    with pytest.raises(exception, match=text if "\\" in text else re.escape(text)):
        call()


# sizes beyond what the engine makes, refused before any sample is converted or allocated
HUGE = [
    (lambda: tarvox.convolve(huge(2**31), h), ValueError, r"Too long to convolve: signal \(2147483648 frames, the longest result is 1073741824\)"),
    (lambda: tarvox.convolve(x, huge(2**30 + 1)), ValueError, "Too long to convolve: ir"),
    (lambda: tarvox.convolve(huge(2**29), huge(2**29 + 10)), ValueError, r"Too long to convolve: signal with ir \(its result would be 1073741833 frames"),
    (lambda: tarvox.convolve(h, huge(2**29 + 1), sample_rate=8000, ir_sample_rate=4000), ValueError, "ir is too long at 8000 Hz"),
    (lambda: tarvox.convolve_batch([huge(2**29)] * 100, h), tarvox.Error, "Not enough memory for the results: they would take"),
    (lambda: tarvox.convolve_batch([huge(2**29)], h, pairs=[(0, 0)] * 10**5), tarvox.Error, "Not enough memory for the results"),
]


@pytest.mark.parametrize("call, exception, text", HUGE, ids=[m[2][:60] for m in HUGE])
def test_a_size_beyond_the_engine_is_refused_before_anything_is_converted(call, exception, text):
    with pytest.raises(exception, match=text):
        call()


def test_the_engine_s_error_is_an_exception_of_the_package():
    assert issubclass(tarvox.Error, Exception) and not issubclass(tarvox.Error, (ValueError, TypeError))
    assert tarvox.Error.__module__ == "tarvox" and tarvox.Error.__name__ == "Error"


def random_argument(rng):
    """Anything a caller might pass as an array."""
    shape = tuple(int(n) for n in rng.integers(0, 5, size=int(rng.integers(0, 4))))
    dtype = rng.choice(["float32", "float64", "int16", "bool", "complex64", ">f4", "float16"])
    array = rng.standard_normal(shape).astype(dtype) if shape else np.array(rng.standard_normal(), dtype=dtype)
    if array.size and rng.random() < 0.2:
        array.flat[0] = rng.choice([np.nan, np.inf, np.finfo(array.dtype).max]) if array.dtype.kind == "f" else 0
    forms = [array, array.T, array.tolist(), None, "x", 3.0]
    return forms[rng.choice(len(forms), p=[0.7, 0.1, 0.1, 0.04, 0.03, 0.03])]


def random_options(rng):
    """Valid and invalid values of every keyword."""
    choices = {
        "sample_rate": [None, 48000, 44100.0, 0, -1, 1e12, float("nan"), "48k"],
        "ir_sample_rate": [None, 48000, 22050, 0, True],
        "mix": [0.0, 0.5, 1.0, -0.1, 2, None],
        "keep_length": [False, True],
        "true_stereo": [False, True],
        "normalise": [None, "peak", "loudness", "x", 1],
        "peak_dbfs": [None, -1.0, 5.0, -1000.0],
        "loudness_lufs": [None, -23.0, -100.0, 0.0],
        "threads": [None, 1, 3, 0, -1, 2.5],
    }
    return {key: values[int(rng.integers(len(values)))] for key, values in choices.items() if rng.random() < 0.5}


def test_whatever_the_input_the_call_gives_a_result_or_one_of_three_exceptions():
    rng = np.random.default_rng(2024)
    outcomes = set()
    for _ in range(600):
        arguments = (random_argument(rng), random_argument(rng))
        options = random_options(rng)
        try:
            if rng.random() < 0.5:
                result = tarvox.convolve(*arguments, **options)
                results = [result]
            else:
                results = tarvox.convolve_batch([arguments[0]], [arguments[1]], **options)
            assert all(r.dtype == np.float32 and r.ndim == 2 and np.all(np.isfinite(r)) for r in results)
            outcomes.add("result")
        except (ValueError, TypeError, tarvox.Error) as refusal:
            assert str(refusal)
            outcomes.add(type(refusal).__name__)
    assert {"result", "ValueError", "TypeError"} <= outcomes

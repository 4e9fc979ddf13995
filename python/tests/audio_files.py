"""32-bit floating-point WAV files, which hold the package's floats exactly."""

import numpy as np
from scipy.io import wavfile


def write_float_wav(path, samples, rate):
    """(channels, frames) as a 32-bit floating-point WAV file."""
    wavfile.write(path, int(rate), np.ascontiguousarray(np.atleast_2d(samples).T.astype(np.float32)))


def read_wav(path):
    """A WAV file's samples as (channels, frames)."""
    _, samples = wavfile.read(path)
    return np.atleast_2d(samples.T)

"""WAV files for the tests: 32-bit floating point, which holds the package's floats exactly, and 24-bit PCM."""

import struct

import numpy as np
from scipy.io import wavfile


def write_float_wav(path, samples, rate):
    """(channels, frames) as a 32-bit floating-point WAV file."""
    wavfile.write(path, int(rate), np.ascontiguousarray(np.atleast_2d(samples).T.astype(np.float32)))


def read_wav(path):
    """A WAV file's samples as (channels, frames)."""
    _, samples = wavfile.read(path)
    return np.atleast_2d(samples.T)


def write_pcm24_wav(path, samples, rate):
    """(channels, frames) from -1 to 1 as a 24-bit PCM WAV file."""
    frames = np.ascontiguousarray(np.atleast_2d(samples).T)
    channels = frames.shape[1]
    ints = np.clip(np.round(frames * 8388607.0), -8388608, 8388607).astype("<i4")
    data = ints.view(np.uint8).reshape(-1, 4)[:, :3].tobytes()
    header = struct.pack("<4sI4s4sIHHIIHH4sI", b"RIFF", 36 + len(data), b"WAVE", b"fmt ", 16, 1, channels, int(rate), int(rate) * channels * 3, channels * 3, 24, b"data", len(data))
    with open(path, "wb") as file:
        file.write(header + data)

"""What the package's results are held to: float64 convolution, a BS.1770 loudness meter, and
the signals the tests convolve."""

import numpy as np
from scipy import signal as sps


def noise(channels, frames, seed=0, level=1.0):
    """Seeded white noise, float32, (channels, frames)."""
    rng = np.random.default_rng(seed)
    return (level * rng.standard_normal((channels, frames))).astype(np.float32)


def decaying_noise(channels, frames, seed=0, rate=48000.0, seconds_to_silence=0.2):
    """A room-like impulse response: noise under an exponential decay, float32."""
    decay = np.exp(-np.arange(frames) / (rate * seconds_to_silence / 6.9))
    return (noise(channels, frames, seed) * decay).astype(np.float32)


def as_channels(array):
    """Any input as float64 (channels, frames)."""
    return np.atleast_2d(np.asarray(array, dtype=np.float64))


def convolution(signal, ir):
    """The full linear convolution in float64, directly (numpy.convolve), with the engine's
    pairing: as many channels as the input with more, the other's last channel serving the rest."""
    s, h = as_channels(signal), as_channels(ir)
    channels = max(len(s), len(h))
    return np.stack([np.convolve(s[min(c, len(s) - 1)], h[min(c, len(h) - 1)]) for c in range(channels)])


def true_stereo(signal, ir):
    """L = Ls*LL + Rs*RL, R = Ls*LR + Rs*RR in float64 for a stereo signal and a four-channel IR."""
    s, h = as_channels(signal), as_channels(ir)
    return np.stack([np.convolve(s[0], h[0]) + np.convolve(s[1], h[2]), np.convolve(s[0], h[1]) + np.convolve(s[1], h[3])])


def padded(signal, frames):
    """The signal's channels followed by silence up to frames."""
    s = as_channels(signal)
    return np.pad(s, ((0, 0), (0, frames - s.shape[1])))


def assert_close(result, reference, tolerance=1e-5):
    """Within tolerance of the reference's peak, as float32 FFT convolution gets there."""
    assert result.shape == reference.shape
    error = np.max(np.abs(result.astype(np.float64) - reference))
    assert error <= tolerance * np.max(np.abs(reference)), f"error {error} against a peak of {np.max(np.abs(reference))}"


def loudness(samples, rate=48000):
    """Integrated loudness in LUFS of mono or stereo samples at 48 kHz, as ITU-R BS.1770-4 defines
    it: K-weighting, 400 ms blocks every 100 ms, the absolute gate at -70 LUFS and the relative
    one 10 LU below the mean of the blocks that pass it."""
    assert rate == 48000, "the filters below are the standard's coefficients for 48 kHz"
    x = as_channels(samples)
    shelf = sps.lfilter([1.53512485958697, -2.69169618940638, 1.19839281085285], [1.0, -1.69065929318241, 0.73248077421585], x)
    weighted = sps.lfilter([1.0, -2.0, 1.0], [1.0, -1.99004745483398, 0.99007225036621], shelf)
    block, step = int(0.4 * rate), int(0.1 * rate)
    starts = range(0, weighted.shape[1] - block + 1, step)
    powers = np.array([np.sum(np.mean(weighted[:, s:s + block] ** 2, axis=1)) for s in starts])
    with np.errstate(divide="ignore"):
        levels = -0.691 + 10 * np.log10(powers)
    passed = powers[levels > -70]
    relative = -0.691 + 10 * np.log10(np.mean(passed)) - 10
    return -0.691 + 10 * np.log10(np.mean(powers[(levels > -70) & (levels > relative)]))

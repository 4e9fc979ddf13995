"""tarvox.convolve against float64 references: shapes, channel pairing and every option."""

import tracemalloc

import numpy as np
import pytest
from scipy import signal as sps

import tarvox
from references import as_channels, assert_close, convolution, decaying_noise, loudness, noise, padded, true_stereo

# signal channels, IR channels, result channels
PAIRINGS = [(1, 1, 1), (1, 2, 2), (2, 1, 2), (2, 2, 2), (3, 2, 3), (2, 3, 3), (1, 4, 4), (2, 4, 4)]


@pytest.mark.parametrize("signal_channels, ir_channels, result_channels", PAIRINGS)
def test_pairs_channels_as_the_engine_does(signal_channels, ir_channels, result_channels):
    x, h = noise(signal_channels, 3000, seed=1), decaying_noise(ir_channels, 700, seed=2)
    y = tarvox.convolve(x, h)
    assert y.shape == (result_channels, 3000 + 700 - 1)
    assert y.dtype == np.float32
    assert_close(y, convolution(x, h))


def test_a_one_dimensional_array_is_one_channel():
    x, h = noise(1, 5000, seed=3), decaying_noise(1, 300, seed=4)
    assert np.array_equal(tarvox.convolve(x[0], h[0]), tarvox.convolve(x, h))
    assert tarvox.convolve(x[0], h[0]).shape == (1, 5299)


def test_a_result_longer_than_one_block_is_the_whole_linear_convolution():
    x, h = noise(2, 200_000, seed=5), decaying_noise(2, 20_000, seed=6)
    assert_close(tarvox.convolve(x, h), convolution(x, h))


def test_a_result_is_a_new_array_of_its_own_and_the_inputs_stay_as_they_were():
    x, h = noise(2, 4000, seed=7), decaying_noise(1, 100, seed=8)
    x_before, h_before = x.copy(), h.copy()
    y = tarvox.convolve(x, h)
    assert np.array_equal(x, x_before) and np.array_equal(h, h_before)
    assert y.flags.c_contiguous and y.flags.writeable and not np.shares_memory(y, x)
    del x, h
    y[:] = 1.0
    assert np.all(y == 1.0)


def layouts(x):
    """The same samples as other arrays: float64, Fortran order, a strided view, the other byte
    order, read-only, a list."""
    strided = np.zeros((x.shape[0], 2 * x.shape[1]), np.float32)
    strided[:, ::2] = x
    read_only = x.copy()
    read_only.flags.writeable = False
    return {
        "float64": x.astype(np.float64),
        "fortran": np.asfortranarray(x),
        "strided": strided[:, ::2],
        "big-endian": x.astype(">f4"),
        "read-only": read_only,
        "list": x.tolist(),
    }


@pytest.mark.parametrize("layout", ["float64", "fortran", "strided", "big-endian", "read-only", "list"])
def test_any_layout_gives_the_floats_of_a_contiguous_float32_array(layout):
    x, h = noise(2, 6000, seed=9), decaying_noise(2, 500, seed=10)
    expected = tarvox.convolve(x, h)
    assert np.array_equal(tarvox.convolve(layouts(x)[layout], h), expected)
    assert np.array_equal(tarvox.convolve(x, layouts(h)[layout]), expected)


def traced_peak(call):
    """The most memory NumPy and Python held at once during the call beyond what they held before."""
    tracemalloc.start()
    try:
        call()
        return tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()


def test_a_contiguous_float32_array_is_read_where_it_lies_and_others_are_converted_once():
    x, h = noise(1, 4_000_000, seed=11), np.ones(1, np.float32)
    # The result comes from the engine's memory, which NumPy does not trace; any copy of the
    # input would be NumPy's.
    assert traced_peak(lambda: tarvox.convolve(x, h)) < x.nbytes / 10
    converted = x.astype(np.float64)
    assert x.nbytes <= traced_peak(lambda: tarvox.convolve(converted, h)) < 2 * x.nbytes


@pytest.mark.parametrize("mix", [0.0, 0.25, 0.5, 1.0])
def test_mix_adds_the_dry_signal_paired_as_the_ir_is(mix):
    x, h = noise(1, 4000, seed=12), decaying_noise(2, 600, seed=13)
    y = tarvox.convolve(x, h, mix=mix)
    assert_close(y, mix * convolution(x, h) + (1 - mix) * padded(np.repeat(x, 2, axis=0), 4599))


def test_no_mix_at_all_gives_the_signal_itself():
    x, h = noise(2, 3000, seed=14), decaying_noise(2, 400, seed=15)
    y = tarvox.convolve(x, h, mix=0.0)
    assert np.array_equal(y[:, :3000], x) and not np.any(y[:, 3000:])


def test_keep_length_cuts_the_result_back_to_the_signal():
    x, h = noise(2, 5000, seed=16), decaying_noise(1, 900, seed=17)
    y = tarvox.convolve(x, h, keep_length=True)
    assert y.shape == x.shape
    assert np.array_equal(y, tarvox.convolve(x, h)[:, :5000])


def test_keep_length_with_mix_mixes_first():
    x, h = noise(1, 5000, seed=18), decaying_noise(1, 900, seed=19)
    y = tarvox.convolve(x, h, keep_length=True, mix=0.4)
    assert_close(y, (0.4 * convolution(x, h) + 0.6 * padded(x, 5899))[:, :5000])


def test_true_stereo_takes_four_channels_as_ll_lr_rl_rr():
    x, h = noise(2, 4000, seed=20), decaying_noise(4, 800, seed=21)
    y = tarvox.convolve(x, h, true_stereo=True)
    assert y.shape == (2, 4799)
    assert_close(y, true_stereo(x, h))


@pytest.mark.parametrize("signal_channels, ir_channels", [(1, 4), (2, 2), (3, 4)])
def test_true_stereo_convolves_other_pairings_as_usual(signal_channels, ir_channels):
    x, h = noise(signal_channels, 2000, seed=22), decaying_noise(ir_channels, 300, seed=23)
    assert np.array_equal(tarvox.convolve(x, h, true_stereo=True), tarvox.convolve(x, h))


def band_limited_ir(channels, frames, rate, seed):
    """A decaying IR with nothing above 16 kHz, its onset too, where two good resamplers differ
    by little more than their rounding."""
    b, a = sps.butter(8, 16000, fs=rate)
    room = np.pad(decaying_noise(channels, frames - 400, seed=seed, rate=rate, seconds_to_silence=0.05), ((0, 0), (200, 200)))
    return sps.filtfilt(b, a, room).astype(np.float32)


@pytest.mark.parametrize("rate, ir_rate, up, down", [(44100, 48000, 147, 160), (48000, 44100, 160, 147), (96000, 48000, 2, 1)])
def test_an_ir_at_another_rate_is_converted_to_the_signals(rate, ir_rate, up, down):
    x, h = noise(1, 20000, seed=24), band_limited_ir(2, 4800, ir_rate, seed=25)
    y = tarvox.convolve(x, h, sample_rate=rate, ir_sample_rate=ir_rate)
    ir_frames = round(4800 * rate / ir_rate)
    assert y.shape == (2, 20000 + ir_frames - 1)

    resampled = sps.resample_poly(as_channels(h), up, down, axis=1, window=("kaiser", 12.0))
    assert_close(y, convolution(x, resampled[:, :ir_frames]), tolerance=1.5e-3)


def test_an_ir_at_the_signals_rate_is_used_as_it_is():
    x, h = noise(1, 3000, seed=26), decaying_noise(1, 200, seed=27)
    assert np.array_equal(tarvox.convolve(x, h, sample_rate=48000, ir_sample_rate=48000), tarvox.convolve(x, h))


@pytest.mark.parametrize("asked, peak", [({"normalise": "peak"}, 0.99), ({"peak_dbfs": -6.0}, 10 ** (-6 / 20)), ({"normalise": "peak", "peak_dbfs": -0.5}, 10 ** (-0.5 / 20))])
def test_peak_normalisation_scales_the_result_to_its_target(asked, peak):
    x, h = noise(2, 8000, seed=28), decaying_noise(2, 1000, seed=29)
    plain = tarvox.convolve(x, h)
    y = tarvox.convolve(x, h, **asked)
    assert np.max(np.abs(y)) == pytest.approx(peak, rel=1e-6)
    np.testing.assert_allclose(y, plain * (peak / np.max(np.abs(plain))), rtol=1e-6, atol=1e-9)


def test_without_normalising_the_result_keeps_its_level():
    x, h = noise(1, 3000, seed=30, level=50.0), decaying_noise(1, 300, seed=31)
    assert np.max(np.abs(tarvox.convolve(x, h))) > 50.0


@pytest.mark.parametrize("target", [-30.0, -23.0, -16.0])
def test_loudness_normalisation_reaches_its_target(target):
    x, h = noise(2, 3 * 48000, seed=32, level=0.05), decaying_noise(2, 4800, seed=33)
    y = tarvox.convolve(x, h, sample_rate=48000, loudness_lufs=target)
    assert loudness(y) == pytest.approx(target, abs=0.1)
    assert np.max(np.abs(y)) <= 0.99


def test_loudness_is_held_by_the_peak_ceiling():
    x = np.zeros((1, 3 * 48000), np.float32)
    x[0, ::4800] = 1.0  # clicks: a high peak for little loudness
    h = decaying_noise(1, 100, seed=34)
    y = tarvox.convolve(x, h, sample_rate=48000, loudness_lufs=-5.0, peak_dbfs=-1.0)
    assert np.max(np.abs(y)) == pytest.approx(10 ** (-1 / 20), rel=1e-6)
    assert loudness(y) < -5.0


@pytest.mark.parametrize("asked", [{"normalise": "peak"}, {"loudness_lufs": -23.0, "sample_rate": 48000}])
def test_a_silent_result_gets_no_gain(asked):
    y = tarvox.convolve(np.zeros((2, 48000), np.float32), decaying_noise(1, 100, seed=35), **asked)
    assert not np.any(y) and np.all(np.isfinite(y))


@pytest.mark.parametrize("scale", [2.0**-100, 2.0**60])
def test_levels_far_from_full_scale_keep_every_bit(scale):
    x, h = noise(2, 5000, seed=36), decaying_noise(1, 500, seed=37)
    plain = tarvox.convolve(x, h)
    assert np.array_equal(tarvox.convolve(x * np.float32(scale), h), (plain.astype(np.float64) * scale).astype(np.float32))
    assert np.array_equal(tarvox.convolve(x * np.float32(scale), h, normalise="peak"), tarvox.convolve(x, h, normalise="peak"))


def test_the_same_floats_on_one_thread_and_on_many():
    x, h = noise(2, 10 * 48000, seed=38), decaying_noise(2, 48000, seed=39)
    one = tarvox.convolve(x, h, threads=1)
    assert np.array_equal(tarvox.convolve(x, h, threads=3), one)
    assert np.array_equal(tarvox.convolve(x, h), one)
    assert np.array_equal(tarvox.convolve(x, h, threads=64), one)

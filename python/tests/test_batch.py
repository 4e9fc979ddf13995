"""tarvox.convolve_batch: the jobs, their order, the batch's gains, and tarvox-cli's floats."""

import numpy as np
import pytest

import tarvox
from audio_files import read_wav, write_float_wav
from references import decaying_noise, loudness, noise


def clips(count, seed=0, rate=48000):
    """Mono and stereo clips of different lengths and levels."""
    rng = np.random.default_rng(seed)
    return [noise(1 + k % 2, int(rng.integers(rate // 10, rate // 3)), seed=seed + k, level=float(rng.uniform(0.05, 1.0))) for k in range(count)]


def rooms(count, seed=100):
    return [decaying_noise(1 + k % 2, 2000 + 500 * k, seed=seed + k) for k in range(count)]


def test_every_signal_with_every_ir_in_the_order_of_a_batch_of_files():
    signals, irs = clips(3), rooms(2)
    results = tarvox.convolve_batch(signals, irs, normalise=None)
    expected = [tarvox.convolve(s, h) for h in irs for s in signals]
    assert len(results) == 6
    assert all(np.array_equal(r, e) for r, e in zip(results, expected))


def test_one_ir_for_every_signal():
    signals, (h,) = clips(4), rooms(1)
    results = tarvox.convolve_batch(signals, h, normalise=None)
    assert all(np.array_equal(r, tarvox.convolve(s, h)) for r, s in zip(results, signals))


def test_pairs_name_the_jobs_in_their_order():
    signals, irs = clips(3), rooms(2)
    pairs = [(2, 1), (0, 0), (2, 1), (1, 0)]
    results = tarvox.convolve_batch(signals, irs, pairs=pairs, normalise=None)
    assert len(results) == 4
    assert all(np.array_equal(r, tarvox.convolve(signals[s], irs[i])) for r, (s, i) in zip(results, pairs))


def test_pairs_may_be_an_integer_array():
    signals, irs = clips(3), rooms(2)
    pairs = np.array([[1, 1], [2, 0]])
    results = tarvox.convolve_batch(signals, irs, pairs=pairs, normalise=None)
    assert all(np.array_equal(r, tarvox.convolve(signals[s], irs[i])) for r, (s, i) in zip(results, pairs))


def test_no_signals_give_no_results():
    assert tarvox.convolve_batch([], rooms(1)) == []
    assert tarvox.convolve_batch(clips(2), rooms(1), pairs=[]) == []


def peaks(results):
    return np.array([np.max(np.abs(r)) for r in results])


def test_one_shared_gain_brings_the_loudest_result_to_the_target_and_keeps_the_others_relative():
    signals, irs = clips(5), rooms(2)
    plain = tarvox.convolve_batch(signals, irs, normalise=None)
    shared = tarvox.convolve_batch(signals, irs)
    gain = 0.99 / peaks(plain).max()
    assert peaks(shared).max() == pytest.approx(0.99, rel=1e-6)
    for result, unscaled in zip(shared, plain):
        np.testing.assert_allclose(result, unscaled * gain, rtol=1e-6, atol=1e-9)


@pytest.mark.parametrize("asked, target", [({}, 0.99), ({"peak_dbfs": -3.0}, 10 ** (-3 / 20))])
def test_a_gain_per_clip_brings_each_result_to_the_target(asked, target):
    results = tarvox.convolve_batch(clips(5), rooms(2), shared_gain=False, **asked)
    np.testing.assert_allclose(peaks(results), target, rtol=1e-6)


@pytest.mark.parametrize("shared_gain", [True, False])
def test_a_silent_result_gets_no_gain_and_changes_no_other(shared_gain):
    signals = clips(3)
    with_silence = signals[:1] + [np.zeros((1, 5000), np.float32)] + signals[1:]
    results = tarvox.convolve_batch(with_silence, rooms(1), shared_gain=shared_gain)
    assert not np.any(results[1])
    others = tarvox.convolve_batch(signals, rooms(1), shared_gain=shared_gain)
    assert all(np.array_equal(a, b) for a, b in zip(results[:1] + results[2:], others))


def test_loudness_with_one_gain_brings_the_loudest_result_to_the_target():
    signals = [noise(2, 2 * 48000, seed=k, level=level) for k, level in enumerate([0.02, 0.05, 0.01])]
    plain = tarvox.convolve_batch(signals, rooms(1), normalise=None)
    results = tarvox.convolve_batch(signals, rooms(1), sample_rate=48000, loudness_lufs=-24.0)
    levels = [loudness(r) for r in results]
    assert max(levels) == pytest.approx(-24.0, abs=0.1)
    ratios = [np.max(np.abs(r)) / np.max(np.abs(p)) for r, p in zip(results, plain)]
    np.testing.assert_allclose(ratios, ratios[0], rtol=1e-6)


def test_loudness_with_a_gain_per_clip_brings_each_result_to_the_target():
    signals = [noise(2, 2 * 48000, seed=k, level=level) for k, level in enumerate([0.02, 0.05, 0.01])]
    results = tarvox.convolve_batch(signals, rooms(1), sample_rate=48000, normalise="loudness", loudness_lufs=-30.0, shared_gain=False)
    np.testing.assert_allclose([loudness(r) for r in results], -30.0, atol=0.1)


def test_the_options_of_convolve_apply_to_every_job():
    signals, irs = clips(3), rooms(2)
    options = {"mix": 0.3, "keep_length": True, "sample_rate": 44100, "ir_sample_rate": 48000}
    results = tarvox.convolve_batch(signals, irs, normalise=None, **options)
    assert all(np.array_equal(r, tarvox.convolve(s, h, **options)) for r, (s, h) in zip(results, [(s, h) for h in irs for s in signals]))


@pytest.mark.parametrize("threads", [2, 5, 64, None])
def test_the_same_floats_on_one_thread_and_on_many(threads):
    signals, irs = clips(40, seed=7), rooms(3)
    one = tarvox.convolve_batch(signals, irs, threads=1)
    assert all(np.array_equal(a, b) for a, b in zip(tarvox.convolve_batch(signals, irs, threads=threads), one))


# convolve_batch's keywords, and tarvox-cli's options for the same batch.
CLI_CASES = [
    ({}, []),
    ({"shared_gain": False}, ["--per-file-gain"]),
    ({"normalise": None}, ["--no-normalise"]),
    ({"peak_dbfs": -6.0}, ["--peak", "-6"]),
    ({"mix": 0.3}, ["--mix", "30"]),
    ({"keep_length": True}, ["--keep-length"]),
    ({"loudness_lufs": -20.0}, ["--loudness", "-20"]),
    ({"loudness_lufs": -20.0, "shared_gain": False, "peak_dbfs": -3.0}, ["--loudness", "-20", "--per-file-gain", "--peak", "-3"]),
    ({"ir_sample_rate": 44100}, ["--resample-ir"]),
    ({"true_stereo": True}, ["--true-stereo"]),
]


@pytest.mark.parametrize("keywords, options", CLI_CASES, ids=[" ".join(o) or "defaults" for _, o in CLI_CASES])
def test_the_floats_tarvox_cli_writes_for_the_same_batch(tmp_path, cli, keywords, options):
    rate = 48000
    signals = [noise(2, 7000 + 1000 * k, seed=k, level=0.1 * (k + 1)) for k in range(3)]
    irs = [decaying_noise(4 if keywords.get("true_stereo") else 1 + k, 1500 + 700 * k, seed=10 + k) for k in range(2)]
    for k, s in enumerate(signals):
        write_float_wav(tmp_path / f"s{k}.wav", s, rate)
    for k, h in enumerate(irs):
        write_float_wav(tmp_path / f"ir{k}.wav", h, keywords.get("ir_sample_rate", rate))
    (tmp_path / "out").mkdir()

    cli("--quiet", "--ir", tmp_path / "ir0.wav", "--ir", tmp_path / "ir1.wav", "--output-dir", tmp_path / "out", "--bits", "32f", *options, *[tmp_path / f"s{k}.wav" for k in range(3)])
    written = [read_wav(tmp_path / "out" / f"conv_ir{i}_s{k}.wav") for i in range(2) for k in range(3)]

    results = tarvox.convolve_batch(signals, irs, sample_rate=rate, **keywords)
    assert len(results) == len(written)
    for result, file in zip(results, written):
        assert result.shape == file.shape
        assert np.array_equal(result, file)

"""tarvox.sweep and tarvox.deconvolve: measuring an impulse response as tarvox-cli does."""

import numpy as np
import pytest

import tarvox
from audio_files import read_wav, write_float_wav

SETTINGS = [
    {},
    {"sample_rate": 44100, "seconds": 3, "start_hz": 40, "end_hz": 18000},
    {"sample_rate": 8000, "seconds": 0.5, "start_hz": 100, "end_hz": 4000},
]


@pytest.mark.parametrize("settings", SETTINGS)
def test_the_sweep_and_its_inverse_are_the_samples_tarvox_cli_writes(tmp_path, cli, settings):
    sweep, inverse = tarvox.sweep(**settings)
    rate, seconds = settings.get("sample_rate", 48000), settings.get("seconds", 10)
    assert sweep.shape == inverse.shape == (round(rate * seconds),)
    assert sweep.dtype == inverse.dtype == np.float32

    cli("sweep", "--rate", rate, "--seconds", seconds, "--from", settings.get("start_hz", 20), "--to", settings.get("end_hz", 20000), tmp_path / "sweep.wav")
    assert np.array_equal(read_wav(tmp_path / "sweep.wav")[0], sweep)
    assert np.array_equal(read_wav(tmp_path / "sweep-inverse.wav")[0], inverse)


def test_the_sweep_convolved_with_its_inverse_is_an_impulse_of_height_one_in_its_band():
    sweep, inverse = tarvox.sweep(sample_rate=48000, seconds=2, start_hz=20, end_hz=20000)
    spectrum = np.abs(np.fft.rfft(tarvox.convolve(sweep, inverse)[0].astype(np.float64)))
    frequencies = np.fft.rfftfreq(2 * len(sweep) - 1, 1 / 48000)
    band = (frequencies > 100) & (frequencies < 15000)
    np.testing.assert_allclose(spectrum[band], 1.0, atol=0.05)


def room(rate):
    """The direct sound at 10 ms, and one reflection of opposite sign and half its height 50 ms later."""
    response = np.zeros(int(0.1 * rate), np.float32)
    response[int(0.01 * rate)] = 0.5
    response[int(0.06 * rate)] = -0.25
    return response


def test_deconvolving_a_recording_gives_the_room_from_its_direct_sound_on():
    rate = 48000
    sweep, inverse = tarvox.sweep(sample_rate=rate, seconds=2)
    recording = tarvox.convolve(sweep, room(rate))
    response = tarvox.deconvolve(recording, sweep, inverse, sample_rate=rate)[0]

    assert len(response) == recording.shape[1] - len(sweep)
    direct = int(np.argmax(np.abs(response)))
    # A millisecond before the direct sound is where a band-limited impulse starts to rise.
    assert rate // 1000 <= direct <= rate // 1000 + 20
    reflection = direct + int(0.05 * rate)
    assert int(np.argmax(np.abs(response[direct + 100:]))) + direct + 100 == reflection
    assert response[reflection] / response[direct] == pytest.approx(-0.5, rel=0.02)
    impulse = np.max(tarvox.convolve(sweep, inverse))  # the sweep's band-limited impulse
    assert response[direct] == pytest.approx(0.5 * impulse, rel=1e-3)


def test_each_channel_of_a_recording_gives_a_channel_and_a_list_gives_a_list():
    rate = 16000
    sweep, inverse = tarvox.sweep(sample_rate=rate, seconds=1, start_hz=50, end_hz=7000)
    recordings = [tarvox.convolve(sweep, np.stack([room(rate), 0.5 * room(rate)])), tarvox.convolve(sweep, room(rate))]
    responses = tarvox.deconvolve(recordings, sweep, inverse, sample_rate=rate, ir_seconds=0.08)
    assert isinstance(responses, list) and [r.shape for r in responses] == [(2, 1280), (1, 1280)]
    np.testing.assert_allclose(responses[0][1], 0.5 * responses[0][0], rtol=1e-5, atol=1e-7)
    assert np.array_equal(responses[1], tarvox.deconvolve(recordings[1], sweep, inverse, sample_rate=rate, ir_seconds=0.08))


@pytest.mark.parametrize("ir_seconds", [None, 0.05])
def test_the_response_tarvox_cli_writes_for_the_same_recording(tmp_path, cli, ir_seconds):
    rate = 8000
    cli("sweep", "--rate", rate, "--seconds", 1, "--from", 50, "--to", 4000, tmp_path / "sweep.wav")
    sweep, inverse = tarvox.sweep(sample_rate=rate, seconds=1, start_hz=50, end_hz=4000)
    recording = tarvox.convolve(sweep, np.stack([room(rate), room(rate)[::-1].copy()]))
    write_float_wav(tmp_path / "take.wav", recording, rate)
    (tmp_path / "out").mkdir()

    length = ["--ir-length", ir_seconds] if ir_seconds is not None else []
    cli("--quiet", "--deconvolve", tmp_path / "sweep.wav", "--no-normalise", "--bits", "32f", *length, "--output-dir", tmp_path / "out", tmp_path / "take.wav")
    assert np.array_equal(tarvox.deconvolve(recording, sweep, inverse, sample_rate=rate, ir_seconds=ir_seconds), read_wav(tmp_path / "out" / "conv_take.wav"))

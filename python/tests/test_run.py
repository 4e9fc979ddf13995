"""tarvox.run: the command line's batch on files, the same bytes as tarvox-cli."""

import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import numpy as np
import pytest

import tarvox
from audio_files import write_float_wav
from scipy.io import wavfile


@pytest.fixture
def batch(tmp_path):
    """Six 16-bit takes at their own levels and two stereo rooms."""
    rng = np.random.default_rng(3)
    for i in range(6):
        take = (rng.standard_normal(4000 + 300 * i) * 0.1 * (i + 1)).clip(-1, 1)
        wavfile.write(tmp_path / f"take{i}.wav", 44100, (take * 32767).astype(np.int16))
    for i in range(2):
        write_float_wav(tmp_path / f"room{i}.wav", rng.standard_normal((2, 900)) * np.exp(-np.arange(900) / 200) * 0.3, 44100)
    return tmp_path


def takes(folder):
    return sorted(str(p) for p in folder.glob("take*.wav"))


def files_in(folder):
    return {p.name: p.read_bytes() for p in sorted(Path(folder).iterdir())}


CASES = [
    ("default", {}, []),
    ("per file gain", {"per_file_gain": True}, ["--per-file-gain"]),
    ("loudness under a ceiling", {"loudness": -20.0, "peak": -1.0}, ["--loudness", "-20", "--peak", "-1"]),
    ("a mix kept to length", {"mix": 0.4, "keep_length": True}, ["--mix", "40", "--keep-length"]),
    ("dithered 16 bits", {"bits": 16, "dither": True, "dither_seed": 9}, ["--bits", "16", "--dither", "--dither-seed", "9"]),
    ("FLAC", {"format": "flac", "bits": "24"}, ["--format", "flac", "--bits", "24"]),
    ("W64", {"format": "w64"}, ["--format", "w64"]),
    ("CAF of floats", {"format": "caf", "bits": "32f"}, ["--format", "caf", "--bits", "32f"]),
    ("no metadata", {"strip_metadata": True}, ["--strip-metadata"]),
    ("a fixed gain", {"no_normalise": True, "gain": -6.0}, ["--no-normalise", "--gain", "-6"]),
    ("a trimmed IR", {"ir_trim_start": -20.0, "ir_trim_tail": -40.0, "bits": "32f"}, ["--ir-trim-start", "-20", "--ir-trim-tail", "-40", "--bits", "32f"]),
    ("random rooms", {"ir_choice": "random", "seed": 4, "name": "{source_stem}-{ir_stem}.{ext}"}, ["--ir-choice", "random", "--seed", "4", "--name", "{source_stem}-{ir_stem}.{ext}"]),
    ("a small memory budget on one thread", {"memory_budget": 0, "jobs": 1}, ["--memory-budget", "0", "--jobs", "1"]),
    ("aligned at the peak, energy matched", {"align": "peak", "match_energy": True}, ["--align", "peak", "--match-energy"]),
    ("the early part alone", {"early": 5.0, "align": "peak"}, ["--early", "5", "--align", "peak"]),
    ("training targets", {"early": 5.0, "target": "early", "per_file_gain": True}, ["--early", "5", "--target", "early", "--per-file-gain"]),
    ("some sources dry", {"ir_choice": "random", "seed": 3, "probability": 0.5}, ["--ir-choice", "random", "--seed", "3", "--probability", "0.5"]),
]


@pytest.mark.parametrize("options, arguments", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_run_writes_the_bytes_tarvox_cli_writes(batch, cli, options, arguments):
    rooms = [str(batch / "room0.wav"), str(batch / "room1.wav")]
    results = tarvox.run(takes(batch), rooms, output_dir=batch / "py", mkdir=True, report=batch / "py.csv", **options)
    cli("--output-dir", batch / "cli", "--mkdir", "--report", batch / "cli.csv", *sum((["--ir", r] for r in rooms), []), *arguments, *takes(batch))

    assert files_in(batch / "py") == files_in(batch / "cli")
    assert [r.status for r in results] == ["written"] * len(results)
    assert {Path(r.output).name for r in results} <= set(files_in(batch / "py"))
    assert (batch / "py.csv").read_text().replace("/py/", "/cli/") == (batch / "cli.csv").read_text()


def test_pairs_as_values_and_a_list_file_give_the_same_jobs(batch, cli, monkeypatch):
    def listed(folder):
        return [(f"take{i}.wav", f"room{i % 2}.wav", f"{folder}/p{i}.wav") for i in range(3)] + [("take5.wav", "room1.wav")]

    (batch / "jobs.csv").write_text("source,ir,output\n" + "".join(f"{p[0]},{p[1]},{p[2] if len(p) > 2 else ''}\n" for p in listed("cli")))
    monkeypatch.chdir(batch)
    results = tarvox.run(pairs=listed("py"), output_dir="py", mkdir=True)
    cli("--pairs", batch / "jobs.csv", "--output-dir", batch / "cli", "--mkdir")

    assert [r.ir for r in results] == [str(batch / p[1]) for p in listed("py")]
    assert [Path(r.output).name for r in results] == ["p0.wav", "p1.wav", "p2.wav", "conv_room1_take5.wav"]
    assert files_in(batch / "py") == files_in(batch / "cli")


def test_a_result_says_what_its_file_carries_of_its_sources_metadata(batch):
    info = b"INFO" + b"INAM" + (6).to_bytes(4, "little") + b"Title\0"
    chunk = b"LIST" + len(info).to_bytes(4, "little") + info
    plain = (batch / "take0.wav").read_bytes()
    (batch / "tagged.wav").write_bytes(b"RIFF" + (len(plain) - 8 + len(chunk)).to_bytes(4, "little") + plain[8:] + chunk)

    kept = tarvox.run([batch / "tagged.wav"], batch / "room0.wav", output_dir=batch / "kept", mkdir=True)
    stripped = tarvox.run([batch / "tagged.wav"], batch / "room0.wav", output_dir=batch / "stripped", mkdir=True, strip_metadata=True)

    assert [r.metadata for r in kept] == [["LIST/INFO"]]
    assert [r.metadata for r in stripped] == [[]]
    assert (batch / "kept" / "conv_tagged.wav").read_bytes().endswith(chunk)
    assert not (batch / "stripped" / "conv_tagged.wav").read_bytes().endswith(chunk)


def test_a_report_as_json_lines_has_numbers_as_numbers(batch):
    import json

    tarvox.run(takes(batch)[:2], batch / "room0.wav", output_dir=batch, prefix="wet_", report=batch / "r.jsonl", loudness=-23.0)
    lines = [json.loads(line) for line in (batch / "r.jsonl").read_text().splitlines()]
    assert [line["status"] for line in lines] == ["written", "written"]
    assert isinstance(lines[0]["frames"], int) and isinstance(lines[0]["gain_applied"], float)
    assert lines[0]["peak_limited"] in (True, False)


def test_shards_measured_then_written_give_the_whole_batchs_bytes(batch):
    rooms = [batch / "room0.wav", batch / "room1.wav"]
    tarvox.run(takes(batch), rooms, output_dir=batch / "whole", mkdir=True)
    measured = []
    for k in (1, 2, 3):
        share = tarvox.run(takes(batch), rooms, output_dir=batch / "shards", mkdir=True, shard=(k, 3), measure_only=True)
        assert {r.status for r in share} == {"measured"} and all(r.level is not None for r in share)
        measured += share
    for k in (1, 2, 3):
        tarvox.run(takes(batch), rooms, output_dir=batch / "shards", mkdir=True, shard=f"{k}/3", gain_from=measured)
    assert files_in(batch / "shards") == files_in(batch / "whole")

    with pytest.raises(tarvox.Error, match="gain_from holds no measurement of job 2"):
        tarvox.run(takes(batch), rooms, output_dir=batch / "shards", shard=(1, 3), gain_from=measured[:1])


def test_a_failing_file_is_a_record_and_a_refused_batch_is_an_error(batch):
    (batch / "broken.wav").write_bytes(b"RIFF....WAVEjunk")
    results = tarvox.run([batch / "take0.wav", batch / "broken.wav"], batch / "room0.wav", output_dir=batch / "out", mkdir=True)
    assert [r.status for r in results] == ["written", "failed"]
    assert results[1].reason
    assert "failed" in repr(results[1])

    refusals = [
        (dict(sources=[batch / "take0.wav"], irs=batch / "none.wav", output_dir=batch), tarvox.Error, "Impulse response not found: "),
        (dict(sources=[batch / "take0.wav"], irs=batch / "room0.wav", output_dir=batch, prefix=""), tarvox.Error, "Output would replace an input: "),
        (dict(sources=[batch / "take0.wav"], irs=batch / "room0.wav", output_dir=batch, mix=1.5), ValueError, "mix must be from 0"),
        (dict(sources=[batch / "take0.wav"], irs=batch / "room0.wav", output_dir=batch, gain=-3.0), ValueError, "gain needs no_normalise"),
        (dict(sources=[batch / "take0.wav"], irs=batch / "room0.wav", output_dir=batch, shard=(1, 2)), ValueError, "shard with one gain"),
        (dict(sources=[batch / "take0.wav"], irs=batch / "room0.wav", output_dir=batch, bits="12"), ValueError, "bits must be one of"),
        (dict(sources=[batch / "take0.wav"], irs=batch / "room0.wav", output_dir=batch, name="x{source"), ValueError, "has a '{' without its '}'"),
        (dict(sources=3, irs=batch / "room0.wav", output_dir=batch), TypeError, "sources must be a path or a list of paths"),
        (dict(sources=[batch / "take0.wav"], irs=batch / "room0.wav", output_dir=batch, jobs=0), ValueError, ""),
        (dict(sources=[batch / "take0.wav"], irs=batch / "room0.wav", output_dir=batch, probability=0.5), ValueError, "probability needs ir_choice='random'"),
        (dict(sources=[batch / "take0.wav"], irs=batch / "room0.wav", output_dir=batch, target="early"), ValueError, "target='early' needs early"),
        (dict(sources=[batch / "take0.wav"], irs=batch / "room0.wav", output_dir=batch, align="middle"), ValueError, "align must be one of"),
    ]
    for options, error, text in refusals:
        with pytest.raises(error, match=text.replace("(", r"\(") if text else None):
            tarvox.run(**options)


def test_progress_is_called_at_most_ten_times_a_second_and_ends_at_one(batch):
    calls = []
    tarvox.run(takes(batch), [batch / "room0.wav", batch / "room1.wav"], output_dir=batch / "out", mkdir=True, progress=lambda f, job: calls.append((time.monotonic(), f, job)))
    assert calls and calls[-1][1] == 1.0
    assert all(b[0] - a[0] >= 0.099 for a, b in zip(calls, calls[1:]))
    assert all(0.0 <= f <= 1.0 for _, f, _ in calls)


def test_a_progress_callback_that_raises_stops_the_batch(batch):
    def fail(fraction, job):
        raise RuntimeError("enough")

    with pytest.raises(RuntimeError, match="enough"):
        tarvox.run(takes(batch), batch / "room0.wav", output_dir=batch / "out", mkdir=True, progress=fail)


def test_four_python_threads_run_batches_at_once(batch, cli):
    outcomes = {}

    def one(k):
        outcomes[k] = tarvox.run(takes(batch), batch / f"room{k % 2}.wav", output_dir=batch / f"t{k}", mkdir=True, jobs=1)

    threads = [threading.Thread(target=one, args=(k,)) for k in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    cli("--ir", batch / "room0.wav", "--output-dir", batch / "cli", "--mkdir", *takes(batch))
    assert files_in(batch / "t0") == files_in(batch / "t2") == files_in(batch / "cli")
    assert all(len(outcomes[k]) == 6 for k in range(4))


CTRL_C = """
import sys, tarvox
def working(fraction, job):
    if fraction > 0:
        print("working", flush=True)
try:
    tarvox.run(sys.argv[1:-2], sys.argv[-2], output_dir=sys.argv[-1], jobs=1, progress=working)
except KeyboardInterrupt:
    print("interrupted", flush=True)
"""


def test_ctrl_c_stops_a_running_batch_within_a_second_and_leaves_old_or_new_outputs(tmp_path):
    rng = np.random.default_rng(1)
    sources = []
    for i in range(8):
        path = tmp_path / f"long{i}.wav"
        write_float_wav(path, rng.standard_normal((2, 44100 * 60)) * 0.1, 44100)
        sources.append(str(path))
    write_float_wav(tmp_path / "hall.wav", rng.standard_normal((2, 44100 * 4)) * 0.1, 44100)
    out = tmp_path / "out"
    out.mkdir()
    (out / "conv_long0.wav").write_bytes(b"the old take")

    child = subprocess.Popen([sys.executable, "-c", CTRL_C, *sources, str(tmp_path / "hall.wav"), str(out)], stdout=subprocess.PIPE, text=True, env={**os.environ, "PYTHONPATH": str(Path(tarvox.__file__).parents[1])})
    assert child.stdout.readline().strip() == "working"
    sent = time.monotonic()
    child.send_signal(signal.SIGINT)
    try:
        said, _ = child.communicate(timeout=30)
    except subprocess.TimeoutExpired:
        child.kill()
        said, _ = child.communicate()
        pytest.fail(f"the batch had not stopped 30 s after Ctrl-C; the child said {said!r}")
    waited = time.monotonic() - sent

    assert "interrupted" in said, f"the child said {said!r} and ended with {child.returncode}"
    assert waited < 1.5, f"the batch took {waited:.2f} s to stop"
    assert (out / "conv_long0.wav").read_bytes() == b"the old take"
    assert sorted(p.name for p in out.iterdir()) == ["conv_long0.wav"]

#!/usr/bin/python3
"""The Python package against SciPy on the same float32 data, side by side in one run:

- 1000 one-shots (0.2 to 1 s of mono at 44.1 kHz, a 1 s stereo IR) through one
  tarvox.convolve_batch against a loop of scipy.signal.oaconvolve;
- a 10-minute stereo array through tarvox.convolve against scipy.signal.oaconvolve;
- four Python threads calling tarvox.convolve(..., threads=1) at once against the same calls
  one after another.

Each time is the best of a few runs; each pair's results are checked against each other, so
that both did the same work. Run after `make build`, with the build folder as its argument when
it is not build/.
"""
import sys
import time
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

import numpy as np
from scipy import signal

BUILD = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "build"
sys.path.insert(0, str(BUILD.resolve() / "python"))
import tarvox  # noqa: E402

RATE = 44100
rng = np.random.default_rng(1)
ir = (rng.standard_normal((2, RATE)) * np.exp(-np.arange(RATE) / (RATE / 7))).astype(np.float32)


def best_of(runs, work):
    """The shortest time of runs calls of work, and its last result."""
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        result = work()
        times.append(time.perf_counter() - start)
    return min(times), result


def check(ours, theirs):
    """The largest difference of two lists of results, relative to their peak."""
    worst = 0.0
    for a, b in zip(ours, theirs):
        assert a.shape == b.shape, (a.shape, b.shape)
        worst = max(worst, float(np.max(np.abs(a.astype(np.float64) - b)) / np.max(np.abs(b))))
    return worst


def one_shots():
    clips = [(0.3 * rng.standard_normal(int(rng.uniform(0.2, 1.0) * RATE))).astype(np.float32) for _ in range(1000)]
    ours_time, ours = best_of(3, lambda: tarvox.convolve_batch(clips, ir, normalise=None))
    theirs_time, theirs = best_of(2, lambda: [signal.oaconvolve(clip[np.newaxis, :], ir, axes=1) for clip in clips])
    return "1000 one-shots: convolve_batch / oaconvolve loop", ours_time, theirs_time, 0.1, check(ours, theirs)


def long_stereo():
    x = (0.3 * rng.standard_normal((2, 10 * 60 * RATE))).astype(np.float32)
    ours_time, ours = best_of(3, lambda: tarvox.convolve(x, ir))
    theirs_time, theirs = best_of(2, lambda: signal.oaconvolve(x, ir, axes=1))
    return "10-minute stereo: convolve / oaconvolve", ours_time, theirs_time, 0.2, check([ours], [theirs])


def four_threads():
    calls = [((0.3 * rng.standard_normal(3 * RATE)).astype(np.float32), ir) for _ in range(200)]
    work = lambda call: tarvox.convolve(call[0], call[1], threads=1)  # noqa: E731
    serial_time, serial = best_of(3, lambda: [work(call) for call in calls])
    with ThreadPoolExecutor(4) as pool:
        parallel_time, parallel = best_of(3, lambda: list(pool.map(work, calls)))
    assert all(np.array_equal(a, b) for a, b in zip(parallel, serial))
    return "200 calls, threads=1: 4 Python threads / serial", parallel_time, serial_time, 0.35, 0.0


def main():
    print(f"tarvox {tarvox.__version__} against SciPy {__import__('scipy').__version__}, NumPy {np.__version__}, on {__import__('os').cpu_count()} cores")
    print(f"{'workload':50} {'tarvox':>9} {'other':>9} {'ratio':>7} {'target':>7} {'difference':>11}")
    missed = False
    for workload in (one_shots, long_stereo, four_threads):
        name, ours, theirs, target, difference = workload()
        ratio = ours / theirs
        missed |= ratio > target
        print(f"{name:50} {ours:8.3f}s {theirs:8.3f}s {ratio:6.3f}x {target:6.2f}x {difference:11.1e}" + ("" if ratio <= target else "  (missed)"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())

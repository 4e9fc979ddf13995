"""Calls from several Python threads at once: the same results as one after another, the
interpreter free while the engine works, and Ctrl-C heard."""

import _thread
import threading
import time
from concurrent.futures import ThreadPoolExecutor

import numpy as np
import pytest

import tarvox
from references import decaying_noise, noise


def test_four_threads_calling_convolve_at_once_get_the_results_of_serial_calls():
    jobs = [(noise(1 + k % 2, 30000 + 5000 * k, seed=k), decaying_noise(2 - k % 2, 4000 + 1000 * k, seed=50 + k)) for k in range(12)]
    serial = [tarvox.convolve(x, h, threads=1, normalise="peak") for x, h in jobs]
    barrier = threading.Barrier(4)

    def call(job):
        barrier.wait() if job < 4 else None
        x, h = jobs[job]
        return tarvox.convolve(x, h, threads=1, normalise="peak")

    with ThreadPoolExecutor(4) as pool:
        parallel = list(pool.map(call, range(len(jobs))))
    assert all(np.array_equal(a, b) for a, b in zip(parallel, serial))


def test_four_threads_calling_convolve_batch_at_once_get_the_results_of_serial_calls():
    batches = [[noise(1, 8000 + 100 * k, seed=10 * b + k) for k in range(10)] for b in range(4)]
    h = decaying_noise(2, 3000, seed=99)
    serial = [tarvox.convolve_batch(signals, h) for signals in batches]
    with ThreadPoolExecutor(4) as pool:
        parallel = list(pool.map(lambda signals: tarvox.convolve_batch(signals, h), batches))
    assert all(np.array_equal(a, b) for p, s in zip(parallel, serial) for a, b in zip(p, s))


def test_other_python_threads_run_while_the_engine_works():
    x, h = noise(2, 5 * 60 * 48000, seed=1), decaying_noise(2, 48000, seed=2)
    done = threading.Event()
    span = {}

    def work():
        start = time.perf_counter()
        tarvox.convolve(x, h, threads=1)
        span["call"] = time.perf_counter() - start
        done.set()

    worker = threading.Thread(target=work)
    longest_stall, last = 0.0, time.perf_counter()
    worker.start()
    while not done.is_set():
        now = time.perf_counter()
        longest_stall, last = max(longest_stall, now - last), now
    worker.join()
    # Holding the interpreter's lock, the call would stop this loop for as long as it lasts.
    assert longest_stall < span["call"] / 2, f"this thread stood still for {longest_stall:.3f} s of the call's {span['call']:.3f} s"


def test_ctrl_c_stops_a_call_on_the_main_thread_and_raises_keyboard_interrupt():
    x, h = noise(2, 10 * 60 * 48000, seed=3), decaying_noise(2, 48000, seed=4)
    threading.Timer(0.05, _thread.interrupt_main).start()
    with pytest.raises(KeyboardInterrupt):
        tarvox.convolve(x, h, threads=1)
    assert np.array_equal(tarvox.convolve(x[:, :1000], h), tarvox.convolve(x[:, :1000], h, threads=1))

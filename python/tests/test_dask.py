"""tarvox.dask.run: the batch on a cluster of four worker processes, the bytes of tarvox-cli."""

import logging
import os
import signal
import subprocess
import sys
import threading
import time
from pathlib import Path

import distributed
import numpy as np
import pytest
from distributed.diagnostics.plugin import WorkerPlugin

import tarvox
import tarvox.dask
from audio_files import write_pcm24_wav

# Debian's tornado and distributed disagree on how a loop is made current; nothing of ours.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

HERE = Path(__file__).resolve().parent
RATE = 44100


def within(seconds, what, call, seen):
    """call() on a thread of its own; fails the test with seen() if it has not ended in time."""
    outcome = {}

    def calling():
        try:
            outcome["value"] = call()
        except BaseException as error:  # handed to the test's thread
            outcome["error"] = error

    thread = threading.Thread(target=calling, daemon=True)
    thread.start()
    thread.join(seconds)
    if thread.is_alive():
        pytest.fail(f"{what} had not ended after {seconds} s; {seen()}")
    if "error" in outcome:
        raise outcome["error"]
    return outcome["value"]


@pytest.fixture(scope="module")
def client():
    # The workers unpickle the test's plugins, which they import from here.
    path = os.environ.get("PYTHONPATH", "")
    os.environ["PYTHONPATH"] = os.pathsep.join(p for p in (path, str(HERE)) if p)
    cluster = within(60, "starting four workers", lambda: distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True, dashboard_address=None, silence_logs=logging.CRITICAL), lambda: "no cluster")
    client = distributed.Client(cluster, timeout=30)
    yield client
    within(60, "stopping the cluster", lambda: (client.close(timeout=30), cluster.close(timeout=30)), lambda: f"workers {list(cluster.workers)}")
    os.environ["PYTHONPATH"] = path


def cluster_state(client):
    return lambda: f"workers {client.scheduler_info()['workers'].keys()} processing {client.processing()}"


@pytest.fixture
def batch(tmp_path):
    """Eight stereo 24-bit takes of two to four seconds at their own levels, two stereo rooms."""
    rng = np.random.default_rng(11)
    for i in range(8):
        take = rng.uniform(-1, 1, (2, int(RATE * (2 + i / 4)))) * rng.uniform(0.1, 0.8)
        write_pcm24_wav(tmp_path / f"take{i}.wav", take, RATE)
    for i in range(2):
        write_pcm24_wav(tmp_path / f"room{i}.wav", rng.standard_normal((2, RATE // 2)) * np.exp(-np.arange(RATE // 2) / (RATE / 12)) * 0.3, RATE)
    return tmp_path


def takes(folder):
    return sorted(str(p) for p in folder.glob("take*.wav"))


def rooms(folder):
    return sorted(str(p) for p in folder.glob("room*.wav"))


def files_in(folder):
    return {p.name: p.read_bytes() for p in sorted(Path(folder).iterdir())}


def fields(records, folder):
    """Every field of each record, its output named within its folder."""
    return [(*r.__getstate__()[:3], os.path.relpath(r.output, folder) if r.output else "", *r.__getstate__()[4:]) for r in records]


CLI = Path(os.environ.get("TARVOX_CLI", HERE.parents[1] / "build" / "bin" / "tarvox-cli"))


def tarvox_cli(*arguments):
    """tarvox-cli as it ends for a batch in which some files fail (1)."""
    done = subprocess.run([str(CLI), *map(str, arguments)], capture_output=True, text=True, timeout=120)
    assert done.returncode in (0, 1), done.stderr
    return done


CASES = [
    ("one gain", {}, []),
    ("a gain per file", {"per_file_gain": True}, ["--per-file-gain"]),
    ("loudness under a ceiling", {"loudness": -20.0, "peak": -1.0}, ["--loudness", "-20", "--peak", "-1"]),
    ("dithered 16 bits", {"bits": 16, "dither": True, "dither_seed": 3}, ["--bits", "16", "--dither", "--dither-seed", "3"]),
]


@pytest.mark.parametrize("options, arguments", [c[1:] for c in CASES], ids=[c[0] for c in CASES])
def test_the_cluster_writes_the_bytes_and_records_of_one_machine(client, batch, options, arguments):
    calls = []
    results = within(120, "the batch on the cluster", lambda: tarvox.dask.run(client, takes(batch), rooms(batch), output_dir=batch / "dask", mkdir=True, report=batch / "dask.csv", progress=lambda f, job: calls.append(f), **options), cluster_state(client))
    tarvox_cli("--output-dir", batch / "cli", "--mkdir", "--report", batch / "cli.csv", *sum((["--ir", r] for r in rooms(batch)), []), *arguments, *takes(batch))
    alone = tarvox.run(takes(batch), rooms(batch), output_dir=batch / "one", mkdir=True, **options)

    assert len(results) == 16 and files_in(batch / "dask") == files_in(batch / "cli")
    assert fields(results, batch / "dask") == fields(alone, batch / "one")
    assert (batch / "dask.csv").read_text().replace("/dask/", "/cli/") == (batch / "cli.csv").read_text()
    assert calls and calls[-1] == 1.0 and calls == sorted(calls)


def test_shares_measured_and_written_as_asked_give_the_whole_batchs_bytes(client, batch):
    measured = within(120, "measuring on the cluster", lambda: tarvox.dask.run(client, takes(batch), rooms(batch), output_dir=batch / "dask", mkdir=True, shard=(2, 3), measure_only=True), cluster_state(client))
    assert {r.status for r in measured} == {"measured"} and [r.job for r in measured] == list(range(1, 16, 3))
    others = tarvox.run(takes(batch), rooms(batch), output_dir=batch / "dask", shard=(1, 3), measure_only=True) + tarvox.run(takes(batch), rooms(batch), output_dir=batch / "dask", shard=(3, 3), measure_only=True)
    within(120, "writing on the cluster", lambda: tarvox.dask.run(client, takes(batch), rooms(batch), output_dir=batch / "dask", gain_from=measured + others), cluster_state(client))
    tarvox_cli("--output-dir", batch / "cli", "--mkdir", *sum((["--ir", r] for r in rooms(batch)), []), *takes(batch))
    assert files_in(batch / "dask") == files_in(batch / "cli")


class KillDuringPass(WorkerPlugin):
    """Kills the first worker seen inside a task of the pass while it has a file of the folder
    open, once for the whole cluster: the mark file says which and what it saw. It leaves in
    the outputs' folder what it would leave where the file system has no unnamed files."""

    def __init__(self, pass_name, folder, mark, outputs):
        self.pass_name, self.folder, self.mark, self.outputs = pass_name, str(folder), str(mark), outputs

    def setup(self, worker):
        self.worker = worker

    def transition(self, key, start, finish, **kwargs):
        if finish == "executing" and str(key).startswith(f"tarvox-{self.pass_name}-") and not os.path.exists(self.mark):
            threading.Thread(target=self.kill_when_busy, args=(str(key),), daemon=True).start()

    def open_files(self):
        seen = []
        for fd in os.listdir("/proc/self/fd"):
            try:
                seen.append(os.readlink(f"/proc/self/fd/{fd}"))
            except OSError:
                pass
        return [name for name in seen if name.startswith(self.folder + "/")]

    def kill_when_busy(self, key):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and key in self.worker.state.tasks and self.worker.state.tasks[key].state == "executing":
            if busy := self.open_files():
                try:
                    mark = os.open(self.mark, os.O_CREAT | os.O_EXCL | os.O_WRONLY)
                except FileExistsError:
                    return
                os.write(mark, f"{key} with {busy}".encode())
                os.close(mark)
                for name in LEFT_BY_A_KILLED_WORKER:
                    (self.outputs / name).write_bytes(b"half")
                os.kill(os.getpid(), signal.SIGKILL)
            time.sleep(0.0002)


LEFT_BY_A_KILLED_WORKER = [".tarvox-k1ll3d", "tarvox-spill-k1ll3d.f32"]


@pytest.mark.parametrize("pass_name, watched", [("measure", "sources"), ("write", "dask")])
def test_a_worker_killed_during_a_pass_has_its_share_run_again_with_the_same_bytes(client, tmp_path, pass_name, watched):
    rng = np.random.default_rng(5)
    (tmp_path / "sources").mkdir()
    sources = []
    for i in range(8):
        sources.append(tmp_path / "sources" / f"take{i}.wav")
        write_pcm24_wav(sources[-1], rng.uniform(-1, 1, (2, RATE * 4)) * rng.uniform(0.1, 0.8), RATE)
    hall = tmp_path / "hall.wav"
    write_pcm24_wav(hall, rng.standard_normal((2, RATE)) * np.exp(-np.arange(RATE) / (RATE / 8)) * 0.3, RATE)
    (tmp_path / "dask").mkdir()
    (tmp_path / "dask" / "conv_take3.wav").write_bytes(b"the old take")
    # Another batch's, for all the cluster knows.
    (tmp_path / "dask" / ".tarvox-before").write_bytes(b"someone else's")
    mark = tmp_path / "killed"

    client.register_worker_plugin(KillDuringPass(pass_name, tmp_path / watched, mark, tmp_path / "dask"), name="kill-during-pass")
    try:
        results = within(180, f"the batch with a worker killed while it {pass_name}s", lambda: tarvox.dask.run(client, sources, hall, output_dir=tmp_path / "dask", memory_budget=0), cluster_state(client))
    finally:
        client.unregister_worker_plugin("kill-during-pass")
    tarvox_cli("--ir", hall, "--output-dir", tmp_path / "cli", "--mkdir", *sources)

    assert mark.exists(), f"no worker was killed: no task of the {pass_name} pass was seen with a file of {watched} open"
    assert (tmp_path / "dask" / ".tarvox-before").read_bytes() == b"someone else's"
    (tmp_path / "dask" / ".tarvox-before").unlink()
    assert files_in(tmp_path / "dask") == files_in(tmp_path / "cli"), f"killed {mark.read_text()}"
    assert [r.status for r in results] == ["written"] * 8
    within(60, "the cluster getting its fourth worker back", lambda: client.wait_for_workers(4, timeout=50), cluster_state(client))


def test_a_failing_file_is_its_jobs_failed_record_and_a_refused_batch_an_error(client, batch):
    (batch / "take9.wav").write_bytes(b"RIFF....WAVEjunk")
    results = within(120, "the batch on the cluster", lambda: tarvox.dask.run(client, takes(batch), rooms(batch)[0], output_dir=batch / "dask", mkdir=True), cluster_state(client))
    alone = tarvox.run(takes(batch), rooms(batch)[0], output_dir=batch / "one", mkdir=True)
    tarvox_cli("--output-dir", batch / "cli", "--mkdir", "--ir", rooms(batch)[0], *takes(batch))

    assert [r.status for r in results] == ["written"] * 8 + ["failed"]
    assert results[8].reason and fields(results, batch / "dask") == fields(alone, batch / "one")
    assert files_in(batch / "dask") == files_in(batch / "cli")

    with pytest.raises(tarvox.Error, match="Impulse response not found: "):
        within(60, "a refused batch", lambda: tarvox.dask.run(client, takes(batch), batch / "none.wav", output_dir=batch), cluster_state(client))
    with pytest.raises(ValueError, match="mix must be from 0"):
        within(60, "a refused batch", lambda: tarvox.dask.run(client, takes(batch), rooms(batch), output_dir=batch, mix=2.0), cluster_state(client))


def test_a_client_interrupted_leaves_every_output_old_or_new(client, batch):
    tarvox_cli("--output-dir", batch / "cli", "--mkdir", "--ir", rooms(batch)[0], "--per-file-gain", *takes(batch))
    new = files_in(batch / "cli")
    (batch / "dask").mkdir()
    for name in new:
        (batch / "dask" / name).write_bytes(b"the old take")

    def interrupt(fraction, job):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        within(120, "the interrupted batch", lambda: tarvox.dask.run(client, takes(batch), rooms(batch)[0], output_dir=batch / "dask", per_file_gain=True, progress=interrupt), cluster_state(client))

    # A cancelled task that was running goes on to the end of its share.
    def running():
        return {worker: tasks for worker, tasks in client.run(lambda dask_worker: [task.key for task in dask_worker.state.executing]).items() if tasks}

    deadline = time.monotonic() + 60
    while running() and time.monotonic() < deadline:
        time.sleep(0.05)
    assert not running(), f"the workers still run {running()}"
    left = files_in(batch / "dask")
    assert sorted(left) == sorted(new)
    assert all(left[name] in (b"the old take", new[name]) for name in new)


def test_every_argument_of_run_is_one_of_the_clusters_with_its_default():
    import inspect

    alone, clustered = inspect.signature(tarvox.run).parameters, inspect.signature(tarvox.dask.run).parameters
    assert list(clustered) == ["client", *alone]
    assert all(clustered[name].default == p.default and clustered[name].kind == p.kind for name, p in alone.items())


def workers(count, threads):
    return [{"nthreads": threads, "resources": {}} for _ in range(count)]


@pytest.mark.parametrize(
    "weights, shard, cluster, count",
    [
        ([0.1] * 40, (1, 1), workers(4, 4), 4),
        ([0.1] * 3, (1, 1), workers(4, 4), 3),
        ([1.0] * 1000, (1, 1), workers(4, 4), 63),
        ([1.0] * 1000, (1, 1), [{"nthreads": 8, "resources": {"tarvox": 2}}] * 4, 63),
        ([1.0] * 1000, (2, 5), workers(2, 1), 50),
        ([], (1, 1), workers(4, 4), 1),
    ],
    ids=["small: a share a worker", "fewer jobs than workers", "large: shares of four seconds", "two at once on a worker", "a share of the batch", "no jobs"],
)
def test_the_shares_take_each_job_once_in_tasks_of_a_few_seconds(weights, shard, cluster, count):
    shares = tarvox.dask._shares(weights, shard, cluster)
    assert len(shares) == count
    k, n = shard
    held = sorted(job for (index, of), _ in shares for job in range(len(weights)) if job % of == index - 1)
    assert held == [job for job in range(len(weights)) if job % n == k - 1]
    assert sum(weight for _, weight in shares) == pytest.approx(sum(weights[k - 1 :: n]))

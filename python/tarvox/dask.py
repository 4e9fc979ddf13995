"""tarvox.dask.run: tarvox.run's batch on a Dask cluster, byte for byte what one machine writes.

Imported only when used, so that the rest of the package needs no Dask.
"""

import math
import os
import re
import time
import uuid
import warnings
from typing import Callable, Iterable, Optional, Sequence, Tuple, Union

import distributed
from distributed.diagnostics.plugin import WorkerPlugin

from . import _files, _tarvox

__all__ = ["run", "RESOURCE"]

Path = Union[str, "os.PathLike[str]"]

#: The worker resource a task of a batch takes one of. Every worker is given one unless it was
#: started with some (``--resources tarvox=2`` runs two tasks at once, on half its threads each).
RESOURCE = "tarvox"

# A task of a few seconds: long enough that planning a share and reading its IRs are nothing
# beside it, short enough that a lost worker costs little and the last tasks end together. A
# thread of the engine convolves and writes about this many bytes of a job's source and IR (the
# IR's standing for the tail) a second, and each job costs about this long besides, opening and
# naming its files: 1000 one-shots and 20 reverb takes measured on 16 threads, rounded up.
_SECONDS_PER_TASK = 4.0
_BYTES_PER_THREAD_SECOND = 40e6
_SECONDS_PER_JOB = 0.015

# The names the engine gives the files it writes before they are done: where the file system
# has no unnamed files, and for an output between getting a name and taking its target's.
_SCRATCH_NAME = re.compile(r"(\.tarvox-[a-z0-9]{6}|tarvox-spill-[a-z0-9]{6}\.f32)")

_MIB = 1024 * 1024


class _OneTaskAtATime(WorkerPlugin):
    """Gives each worker one unit of RESOURCE, so that it runs one task of a batch at a time,
    on all its threads, instead of one per thread, each on all of them."""

    name = "tarvox-one-task-at-a-time"

    async def setup(self, worker):
        if RESOURCE not in worker.state.total_resources:
            await worker.set_resources(**{RESOURCE: 1})


def _absolute(path):
    """A path from the client's current folder, which the workers do not share."""
    if isinstance(path, str) or hasattr(path, "__fspath__"):
        name = os.fspath(path)
        return os.path.abspath(name) if isinstance(name, str) else path
    return path


def _absolute_paths(paths):
    if isinstance(paths, (list, tuple)):
        return [_absolute(p) for p in paths]
    return _absolute(paths)


def _absolute_pairs(pairs):
    if isinstance(pairs, (list, tuple)):
        return [type(p)(_absolute(part) for part in p) if isinstance(p, (list, tuple)) else p for p in pairs]
    return _absolute(pairs)


def _shard_of(shard):
    """(K, N) of a shard as tarvox.run takes it; the whole batch for None. The plan has
    already refused any other."""
    if shard is None:
        return 1, 1
    if isinstance(shard, str):
        k, n = shard.split("/")
        return int(k), int(n)
    return int(shard[0]), int(shard[1])


def _shares(weights, shard, workers):
    """The shards of the tasks that run shard (K, N) of a batch whose jobs weigh weights, on
    workers as the scheduler describes them: one task a worker at least, tasks of a few seconds
    at most, never more than the jobs; each with its weight."""
    k, n = shard
    listed = weights[k - 1 :: n]
    threads = max(1.0, sum(w["nthreads"] / max(1, w["resources"].get(RESOURCE, 1)) for w in workers) / max(1, len(workers)))
    count = max(1, min(len(listed), max(len(workers), math.ceil(sum(listed) / threads / _SECONDS_PER_TASK))))
    # Share r of these is share k + r n of n * count: the same jobs, in their places.
    return [((k + r * n, n * count), sum(listed[r::count])) for r in range(count)]


def _size(path):
    try:
        return os.stat(path).st_size if path else 0
    except OSError:
        return 0


def _scratch_files(folders):
    found = set()
    for folder in folders:
        try:
            names = os.listdir(folder)
        except OSError:
            continue
        found.update(os.path.join(folder, name) for name in names if _SCRATCH_NAME.fullmatch(name))
    return found


def _plan(sources, irs, options):
    """On a worker, which sees the files: the weight of each job of the whole list in seconds of
    one thread, and the engine's unfinished files already in the outputs' folders."""
    jobs, names_irs, skipped = _tarvox._plan(sources, irs, options)
    weights = [(_size(source) + _size(ir)) / _BYTES_PER_THREAD_SECOND + _SECONDS_PER_JOB for source, ir, _ in jobs]
    folders = sorted({os.path.dirname(output) for _, _, output in jobs if output})
    return weights, names_irs, skipped, folders, _scratch_files(folders)


def _run_share(sources, irs, options, shard, gain_from=None):
    """On a worker: one share of the batch, on the worker's threads, its memory shared with the
    tasks it runs at once."""
    worker = distributed.get_worker()
    at_once = max(1, int(worker.state.total_resources.get(RESOURCE, 1)))
    options = dict(options, shard=shard)
    if options.get("jobs") is None:
        options["jobs"] = max(1, worker.state.nthreads // at_once)
    limit = worker.memory_manager.memory_limit
    if options.get("memory_budget") is None and limit:
        options["memory_budget"] = max(1, int(limit // at_once // 2 // _MIB))
    if gain_from is not None:
        options["gain_from"] = gain_from
    with warnings.catch_warnings():
        # The client tells the names skipped, once.
        warnings.simplefilter("ignore")
        return _files.run(sources, irs, **options)


def _finish(report, records, names_irs, gives_loudness, folders, before, retried):
    """On a worker: the batch's report, and, when a task ran again after its worker was lost,
    the unfinished files the lost one left in the outputs' folders."""
    if retried:
        for path in _scratch_files(folders) - before:
            try:
                os.unlink(path)
            except FileNotFoundError:
                pass
    if report is not None:
        _tarvox._report(report, records, names_irs, gives_loudness)


def _retried(keys, dask_scheduler=None):
    """Whether a worker was lost while running any of these tasks, as the scheduler counts."""
    tasks = dask_scheduler.tasks
    return any(tasks[key].suspicious > 0 for key in keys if key in tasks)


class _Progress:
    """Calls progress(fraction, job) on the client at most ten times a second, as tasks end."""

    def __init__(self, callback, total):
        self.callback = callback
        self.total = total or 1.0
        self.done = 0.0
        self.last_call = None
        self.told = None

    def task_done(self, weight, records, last=False):
        self.done += weight
        if self.callback is None:
            return
        now = time.monotonic()
        if self.last_call is not None and now - self.last_call < 0.1:
            if not last:
                return
            time.sleep(0.1 - (now - self.last_call))
        fraction = 1.0 if last else min(self.done / self.total, 1.0)
        if fraction == self.told:
            return
        self.last_call = time.monotonic()
        self.told = fraction
        self.callback(fraction, records[-1].job if records else None)


def run(
    client: "distributed.Client",
    sources: Union[Path, Sequence[Path], None] = None,
    irs: Union[Path, Sequence[Path], None] = None,
    *,
    pairs: Union[Path, Sequence[Tuple[Path, ...]], None] = None,
    output_dir: Optional[Path] = None,
    prefix: str = "conv_",
    name: Optional[str] = None,
    ir_dir: Optional[Path] = None,
    ir_choice: str = "every",
    seed: Optional[int] = None,
    deconvolve: Optional[Path] = None,
    ir_length: Optional[float] = None,
    mkdir: bool = False,
    in_place: bool = False,
    per_file_gain: bool = False,
    memory_budget: Optional[int] = None,
    jobs: Optional[int] = None,
    resample_ir: bool = False,
    mix: float = 1.0,
    peak: Optional[float] = None,
    loudness: Optional[float] = None,
    no_normalise: bool = False,
    gain: Optional[float] = None,
    bits: Union[str, int] = "source",
    format: str = "wav",
    dither: bool = False,
    dither_seed: Optional[int] = None,
    ir_trim_start: Optional[float] = None,
    ir_trim_tail: Optional[float] = None,
    keep_length: bool = False,
    true_stereo: bool = False,
    align: str = "start",
    match_energy: bool = False,
    early: Optional[float] = None,
    target: str = "none",
    probability: Optional[float] = None,
    strip_metadata: bool = False,
    report: Optional[Path] = None,
    shard: Union[str, Tuple[int, int], None] = None,
    measure_only: bool = False,
    gain_from: Optional[Iterable["_tarvox.Result"]] = None,
    progress: Optional[Callable[[float, Optional[int]], None]] = None,
) -> list:
    """Run tarvox.run's batch on the workers of a Dask cluster: the same files, byte for byte,
    and the same records as ``tarvox.run`` with these arguments on one machine.

    Every argument after ``client`` is that of ``tarvox.run`` (see its help). The workers read
    and write the paths given, so they must all see the same files under the same names (a
    shared file system); relative paths are taken from the client's current folder.

    The jobs are split into shares of a few seconds each, from their files' sizes and the
    workers there are. With one gain for the batch the workers first measure every share, then
    write every share with the one gain of all the measurements; with ``per_file_gain`` or
    ``no_normalise`` each share is written at once. Each worker runs one share at a time on
    all its threads (``jobs`` threads if given), its memory budget half of the worker's memory
    limit unless ``memory_budget`` says otherwise: every worker is given one unit of the
    resource ``tarvox.dask.RESOURCE`` for this, which the tasks take.

    A worker lost while it runs a share (its process killed, its host gone) has the share run
    again on another: every output is still its old or its new version, written with the same
    bytes, and the unfinished files the lost worker left are removed at the end. A job that
    fails for its file is a failed record, as on one machine. ``report`` is written once, of
    the whole batch, when everything else is done. ``progress(fraction, job)`` is called on the
    client as shares end. On Ctrl-C (or any exception of ``progress``) the shares not started
    are cancelled and those running end their share; every output is its old or its new
    version.

    Returns
    -------
    list of tarvox.Result
        One per job of the batch (of ``shard`` when given), in the job list's order.

    Raises
    ------
    tarvox.Error, ValueError, TypeError
        As ``tarvox.run`` raises them, from the worker that planned or ran the batch.

    Examples
    --------
    >>> from distributed import Client, LocalCluster  # doctest: +SKIP
    >>> import tarvox.dask
    >>> with LocalCluster(n_workers=4, threads_per_worker=4) as cluster, Client(cluster) as client:  # doctest: +SKIP
    ...     results = tarvox.dask.run(client, sorted(glob.glob("/data/takes/*.wav")), "/data/hall.wav",
    ...                               output_dir="/data/wet", mkdir=True)
    """
    options = dict(locals())
    for key in ("client", "sources", "irs", "progress"):
        del options[key]
    sources, irs = _absolute_paths(sources), _absolute_paths(irs)
    for key in ("output_dir", "ir_dir", "deconvolve", "report"):
        options[key] = _absolute(options[key])
    options["pairs"] = _absolute_pairs(pairs)
    if gain_from is not None and not isinstance(gain_from, list):
        options["gain_from"] = list(gain_from)

    client.register_worker_plugin(_OneTaskAtATime(), name=_OneTaskAtATime.name)
    token = uuid.uuid4().hex
    plan = client.submit(_plan, sources, irs, options, key=f"tarvox-plan-{token}", pure=False)
    weights, names_irs, skipped, folders, before = plan.result()
    plan.release()
    for line in skipped:
        warnings.warn(line)

    shards, share_weights = zip(*_shares(weights, _shard_of(shard), client.scheduler_info()["workers"].values()))
    shares = len(shards)

    task_options = dict(options, report=None)
    for key in ("shard", "gain_from", "measure_only"):
        del task_options[key]
    two_passes = not (measure_only or gain_from is not None or per_file_gain or no_normalise)

    # The second pass's tasks take the first pass's records from every worker alike, so that
    # they do not all go where those records were gathered.
    passes = [("measure", dict(measure_only=True)), ("write", {})] if two_passes else [("measure" if measure_only else "write", dict(measure_only=measure_only))]
    given = options["gain_from"]
    calls = _Progress(progress, sum(share_weights) * len(passes))
    waited, retried = [], False
    try:
        for name, extra in passes:
            levels = None if given is None else client.scatter([given], broadcast=True, hash=False)[0]
            waited = [client.submit(_run_share, sources, irs, dict(task_options, **extra), shards[r], levels, key=f"tarvox-{name}-{token}-{r + 1}", pure=False, resources={RESOURCE: 1}) for r in range(shares)]
            weight_of = {future.key: weight for future, weight in zip(waited, share_weights)}
            given = []
            for future in distributed.as_completed(waited):
                records = future.result()
                given += records
                calls.task_done(weight_of[future.key], records)
            retried = retried or client.run_on_scheduler(_retried, list(weight_of))
        results = sorted(given, key=lambda record: record.job)
        client.submit(_finish, options["report"], results, names_irs, loudness is not None, folders, before, retried, key=f"tarvox-finish-{token}", pure=False).result()
        calls.task_done(0.0, results, last=True)
    except BaseException:
        client.cancel(waited)
        raise
    return results

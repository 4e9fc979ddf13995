#!/usr/bin/python3
"""tarvox.dask.run on a local cluster of four worker processes against one tarvox-cli process,
on the same batches as peers.py: 1000 one-shots and the reverb batch, with one gain for the
batch (so that the cluster measures every share, then writes it).

Each time is the best of a few runs, the two taking turns; the cluster is started beforehand
and warmed by one run, as a cluster that serves many batches would be. The outputs of both are
checked to be the same bytes. The target is the cluster's overhead: at most 1.5 times the one
process's time. Run after `make build`, with the build folder as its argument when it is not
build/.
"""
import filecmp
import logging
import math
import os
import shutil
import subprocess
import sys
import time
from pathlib import Path

BUILD = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[2] / "build"
sys.path.insert(0, str(BUILD.resolve() / "python"))
sys.path.insert(0, str(Path(__file__).resolve().parent))
import distributed  # noqa: E402
import peers  # noqa: E402
import tarvox.dask  # noqa: E402

CLI = BUILD.resolve() / "bin" / "tarvox-cli"
WORKERS = 4
RUNS = 5
TARGET = 1.5


def timed(work):
    start = time.perf_counter()
    work()
    return time.perf_counter() - start


def fresh(folder):
    shutil.rmtree(folder, ignore_errors=True)
    folder.mkdir(parents=True)
    return folder


def compare(name, client):
    folder = peers.generate(name)
    sources = [str(s) for s in peers.sources_of(folder)]
    ir = str(folder / "ir.wav")
    out = peers.WORK / "dask"
    one, cluster = fresh(out / f"{name}-cli"), fresh(out / f"{name}-dask")

    def by_one_process():
        subprocess.run([str(CLI), "--ir", ir, "--output-dir", str(one), "--prefix", "", *sources], check=True, stdout=subprocess.DEVNULL)

    def on_the_cluster():
        results = tarvox.dask.run(client, sources, ir, output_dir=cluster, prefix="")
        assert all(r.status == "written" for r in results), [r for r in results if r.status != "written"][:3]

    by_one_process(), on_the_cluster()
    times = {"cli": [], "dask": []}
    for _ in range(RUNS):
        times["cli"].append(timed(by_one_process))
        times["dask"].append(timed(on_the_cluster))
    names = sorted(os.listdir(one))
    _, mismatched, unread = filecmp.cmpfiles(one, cluster, names, shallow=False)
    same = names == sorted(os.listdir(cluster)) and not mismatched and not unread
    return min(times["cli"]), min(times["dask"]), same, len(sources)


def main():
    cores = os.cpu_count()
    threads = math.ceil(cores / WORKERS)
    started = time.perf_counter()
    with distributed.LocalCluster(n_workers=WORKERS, threads_per_worker=threads, processes=True, dashboard_address=None, silence_logs=logging.ERROR) as cluster, distributed.Client(cluster) as client:
        print(f"tarvox {tarvox.__version__}, Dask distributed {distributed.__version__}: {WORKERS} workers of {threads} threads (started in {time.perf_counter() - started:.1f} s) against one tarvox-cli on {cores} cores")
        print(f"{'batch':34} {'tarvox-cli':>10} {'dask':>9} {'ratio':>7} {'target':>7}  bytes")
        missed = False
        for name, label in (("library", "1000 one-shots"), ("reverb", "reverb: 20 x 30 s stereo, 3 s IR")):
            one, cluster_time, same, count = compare(name, client)
            ratio = cluster_time / one
            missed |= ratio > TARGET or not same
            print(f"{label:34} {one:9.3f}s {cluster_time:8.3f}s {ratio:6.2f}x {TARGET:6.2f}x  {'the same' if same else 'DIFFERENT'}" + ("" if ratio <= TARGET else "  (missed)"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())

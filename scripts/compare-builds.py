#!/usr/bin/python3
"""Runs two builds of tarvox-cli on the benchmark workloads with a table of option sets, on one
thread and on every core, and compares what each leaves: every output file, the reports, stdout,
stderr and the exit status, byte for byte.

    compare-builds.py OLD_CLI NEW_CLI [--only NAME,...]

Both builds run in the same folder one after the other, so that the paths they print are alike.
Exits 1 and names every difference when there is one.
"""
import argparse
import filecmp
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent / "bench"))
import peers  # noqa: E402

WORK = peers.WORK / "compare"

# name: the arguments after the program's, as a function of the workload's folder and the output folder.
def plain(*options):
    return lambda w, out: [*options, "--ir", str(w / "ir.wav"), "--output-dir", str(out)] + [str(s) for s in peers.sources_of(w)]


def several_irs(w, out):
    second = WORK / "ir-copy.wav"
    shutil.copyfile(w / "ir.wav", second)
    return ["--ir", str(w / "ir.wav"), "--ir", str(second), "--output-dir", str(out), "--report", str(out / "report.csv")] + [str(s) for s in peers.sources_of(w)][:6]


def pairs_list(w, out):
    sources = peers.sources_of(w)[:5]
    listing = WORK / "pairs.csv"
    listing.write_text("source,ir,output\n" + "".join(f"{s},{w / 'ir.wav'},{out / ('p' + s.name)}\n" for s in sources) + f"{w / 'missing.wav'},{w / 'ir.wav'},\n")
    return ["--pairs", str(listing), "--output-dir", str(out), "--report", "-"]


def with_bad_source(w, out):
    bad = WORK / "not-audio.wav"
    bad.write_bytes(b"RIFF....WAVEjunk")
    return plain("--report", str(out / "r.csv"))(w, out) + [str(bad), str(WORK / "absent.wav"), str(WORK / "notes.txt")]


OPTION_SETS = {
    "default": plain(),
    "per-file-gain": plain("--per-file-gain", "-v"),
    "loudness": plain("--loudness", "-23", "--report", "-"),
    "loudness-per-file": plain("--loudness", "-20", "--per-file-gain", "--peak", "-1"),
    "mix-keep-length": plain("--mix", "40", "--keep-length", "-v"),
    "resample-ir": plain("--resample-ir"),
    "flac-dither": plain("--format", "flac", "--bits", "16", "--dither", "--dither-seed", "7"),
    "float-trim": plain("--bits", "32f", "--ir-trim-start", "-30", "--ir-trim-tail", "-50"),
    "fixed-gain": plain("--no-normalise", "--gain", "-12", "--report", "-"),
    "peak-verbose": plain("--peak", "-3", "-v", "--prefix", "x_"),
    "true-stereo": plain("--true-stereo", "--bits", "24"),
    "spilled": plain("--memory-budget", "1", "--report", "-"),
    "name-template": plain("--name", "{source_stem}-{ir_stem}.{ext}", "-q"),
    "several-irs": several_irs,
    "pairs": pairs_list,
    "bad-sources": with_bad_source,
    "missing-ir": lambda w, out: ["--ir", str(w / "absent.wav"), "--output-dir", str(out), str(peers.sources_of(w)[0])],
    "missing-folder": lambda w, out: ["--ir", str(w / "ir.wav"), "--output-dir", str(out / "nowhere"), str(peers.sources_of(w)[0])],
    "replaces-input": lambda w, out: ["--ir", str(w / "ir.wav"), "--output-dir", str(w), "--prefix", "", str(peers.sources_of(w)[0])],
    "usage-mistake": lambda w, out: ["--mix", "140", "--ir", str(w / "ir.wav")],
}

SHARDS = 3


def run_one(cli, arguments, out):
    done = subprocess.run([str(cli), *arguments], capture_output=True, cwd=WORK)
    return done.returncode, done.stdout, done.stderr


def run_sharded(cli, w, out, threads):
    """Every shard measured, then every shard written with the levels of all."""
    results = []
    reports = out / "measured"
    reports.mkdir(parents=True, exist_ok=True)
    base = ["--jobs", threads, "--ir", str(w / "ir.wav"), "--output-dir", str(out)]
    sources = [str(s) for s in peers.sources_of(w)]
    for k in range(1, SHARDS + 1):
        results.append(run_one(cli, base + ["--measure-only", "--shard", f"{k}/{SHARDS}", "--report", str(reports / f"{k}.csv")] + sources, out))
    for k in range(1, SHARDS + 1):
        results.append(run_one(cli, base + ["--gain-from", str(reports), "--shard", f"{k}/{SHARDS}", "--report", str(out / f"written-{k}.csv")] + sources, out))
    return results


def sweep_run(cli, out):
    sweep = out / "sweep.wav"
    first = run_one(cli, ["sweep", "--seconds", "2", str(sweep)], out)
    recording = out / "recording.wav"
    subprocess.run(["sox", "-R", "-n", "-r", "48000", "-c", "1", "-b", "24", str(recording), "synth", "3", "pinknoise", "vol", "0.3"], check=True)
    second = run_one(cli, ["--deconvolve", str(sweep), "--ir-length", "0.5", "--output-dir", str(out), str(recording)], out)
    return [first, second]


def snapshot(out):
    return {p.relative_to(out): p for p in sorted(out.rglob("*")) if p.is_file()}


def compare(label, old, new, old_files, new_files, problems):
    if old != new:
        for name, a, b in zip(("exit status", "stdout", "stderr"), old, new):
            if a != b:
                problems.append(f"{label}: {name} differs:\n  old: {a!r:.400}\n  new: {b!r:.400}")
    if set(old_files) != set(new_files):
        problems.append(f"{label}: files differ: {sorted(map(str, set(old_files) ^ set(new_files)))}")
    for name in set(old_files) & set(new_files):
        if not filecmp.cmp(old_files[name], new_files[name], shallow=False):
            problems.append(f"{label}: {name} differs")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("old")
    parser.add_argument("new")
    parser.add_argument("--only", default="reverb,cabinet,library,measurement")
    arguments = parser.parse_args()
    old, new = Path(arguments.old).resolve(), Path(arguments.new).resolve()
    WORK.mkdir(parents=True, exist_ok=True)
    (WORK / "notes.txt").write_text("not audio\n")
    problems, runs = [], 0

    def both(label, work):
        nonlocal runs
        out = WORK / "out"
        kept = {}
        for which, cli in (("old", old), ("new", new)):
            shutil.rmtree(out, ignore_errors=True)
            out.mkdir(parents=True)
            result = work(cli, out)
            shutil.rmtree(WORK / which, ignore_errors=True)
            out.rename(WORK / which)
            kept[which] = (result, snapshot(WORK / which))
        compare(label, kept["old"][0], kept["new"][0], kept["old"][1], kept["new"][1], problems)
        runs += 1

    for name in arguments.only.split(","):
        w = peers.generate(name)
        for threads in ("1", str(os.cpu_count())):
            for option_set, make in OPTION_SETS.items():
                both(f"{name} {option_set} --jobs {threads}", lambda cli, out: run_one(cli, ["--jobs", threads] + make(w, out), out))
            both(f"{name} shards --jobs {threads}", lambda cli, out: run_sharded(cli, w, out, threads))
    both("sweep and deconvolve", sweep_run)

    for problem in problems:
        print(problem)
    print(f"{runs} comparisons, {len(problems)} differences")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

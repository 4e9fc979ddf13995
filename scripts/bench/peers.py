#!/usr/bin/python3
"""Tarvox against the tools people use for batch convolution, on the same files.

Every tool does the whole job: read, full linear convolution with the tail, one gain shared
by the batch that brings the loudest result to 0.99, write with the source's sample format.
Tools that cannot share a gain across files do it in two passes (convolve to float, measure,
then scale). Each output is checked against a float64 reference.

fconvolver, the file convolver of jconvolver on zita-convolver, runs as its users run it: once its
input has ended it feeds the last 16 384 input frames again and again instead of silence, so the
tail it writes after each source is wrong unless the source ends in that much silence (as the
measurement's recording does); the table's notes give its error within the sources' length and
in the tail. fconvolver-padded is given each source followed by the IR's
length of zeros and cuts its output there (-T), which makes its result right.

On the batches of several files, two peers run as a power user runs them on every core, one
process per core over the files and the same two passes: scipy-pool, a multiprocessing pool of
oaconvolve, and parallel-ffmpeg, GNU parallel starting one ffmpeg afir per file.

    peers.py run [--runs N] [--only NAME,...]   generate the workloads, run, print the table
    peers.py job TOOL WORKLOAD OUTDIR           one whole batch by one tool (used by run)
    peers.py scale                              Tarvox alone on an hour of 96 kHz stereo, the
                                                reverb batch on 1, 2, 4, 8 and all threads, and
                                                a batch twice its memory budget

Tarvox runs with --jobs 1 and on every core; "floor" is Tarvox's own reading and writing of the
same files without convolving them, on as many threads, measured in the same rounds. "peak" is
the largest resident set of any process of a run: the tool, its driver and whatever they start,
pipelines included (wait4's figure for the run and its descendants, through /usr/bin/time).
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# numpy, SciPy and soundfile are imported where they are used, so that a tool's run does not
# pay for loading libraries it does not need.

ROOT = Path(__file__).resolve().parents[2]
WORK = ROOT / "build" / "bench"
CLI = ROOT / "build" / "bin" / "tarvox-cli"
ESTIMATE = ROOT / "build" / "bin" / "tarvox-memory-estimate"
FLOOR = ROOT / "build" / "bin" / "tarvox-read-write-floor"
TARGET_PEAK = 0.99

# name: (sources, channels, seconds, rate, subtype, IR channels, IR length, IR subtype, kind);
# seconds as (shortest, longest) gives each source a length of its own between the two.
WORKLOADS = {
    "reverb": (20, 2, 30, 44100, "PCM_24", 2, 3 * 44100, "PCM_24", "reverb"),
    "long": (1, 2, 600, 48000, "PCM_24", 2, 5 * 48000, "PCM_24", "reverb"),
    "cabinet": (50, 1, 10, 44100, "PCM_16", 1, 1024, "PCM_24", "cabinet"),
    "measurement": (1, 1, 30, 48000, "FLOAT", 1, 15 * 48000, "FLOAT", "sweep"),
    "library": (1000, 1, (0.2, 1.0), 44100, "PCM_24", 2, 44100, "PCM_24", "one-shot"),
}


# ---------------------------------------------------------------------------- workloads
def decaying_noise(rng, channels, length, rate, decay_seconds):
    import numpy as np
    t = np.arange(length) / rate
    envelope = np.exp(-6.9 * t / decay_seconds)
    return (rng.standard_normal((length, channels)) * envelope[:, None] * 0.3).astype(np.float32)


def programme(rng, channels, length, rate):
    import numpy as np
    """Noise under a slowly moving level, like music or speech."""
    bursts = np.repeat(rng.uniform(0.05, 0.7, length // rate + 1), rate)[:length]
    return (rng.uniform(-1, 1, (length, channels)) * bursts[:, None] * 0.7).astype(np.float32)


def one_shot(rng, length, rate):
    """A struck sound: a sharp attack dying away within its length, at a level of its own."""
    import numpy as np
    hit = decaying_noise(rng, 1, length, rate, length / rate * rng.uniform(0.3, 0.9))
    return hit * np.float32(rng.uniform(0.1, 0.9) / np.abs(hit).max())


def sweep_pair(length, ir_length, rate):
    import numpy as np
    """An exponential sweep as recorded through a short room, and its inverse filter."""
    f1, f2 = 20.0, rate / 2.2
    t = np.arange(ir_length) / rate
    duration = ir_length / rate
    k = np.log(f2 / f1)
    sweep = np.sin(2 * np.pi * f1 * duration / k * (np.exp(t * k / duration) - 1))
    inverse = (sweep[::-1] * np.exp(-t * k / duration)).astype(np.float32)
    inverse /= np.abs(inverse).max()
    room = decaying_noise(np.random.default_rng(5), 1, rate // 2, rate, 0.4)[:, 0]
    recording = np.zeros(length)
    recording[: ir_length + room.size - 1] = np.convolve(sweep, room)[: length]
    recording = (recording / np.abs(recording).max() * 0.8).astype(np.float32)
    return recording[:, None], inverse[:, None]


def generate(name):
    import numpy as np
    import soundfile as sf
    folder = WORK / "workloads" / name
    stamp = folder / ".complete"
    if stamp.exists():
        return folder
    folder.mkdir(parents=True, exist_ok=True)
    count, channels, seconds, rate, subtype, ir_channels, ir_length, ir_subtype, kind = WORKLOADS[name]
    rng = np.random.default_rng(sum(map(ord, name)))
    if kind == "sweep":
        recording, inverse = sweep_pair(seconds * rate, ir_length, rate)
        sf.write(folder / "ir.wav", inverse, rate, subtype=ir_subtype)
        sf.write(folder / "source01.wav", recording, rate, subtype=subtype)
    else:
        decay = 0.02 if kind == "cabinet" else ir_length / rate * 0.8
        sf.write(folder / "ir.wav", decaying_noise(rng, ir_channels, ir_length, rate, decay), rate, subtype=ir_subtype)
        digits = max(2, len(str(count)))
        for i in range(count):
            if kind == "one-shot":
                samples = one_shot(rng, int(rng.uniform(*seconds) * rate), rate)
            else:
                samples = programme(rng, channels, seconds * rate, rate)
            sf.write(folder / f"source{i + 1:0{digits}d}.wav", samples, rate, subtype=subtype)
    stamp.touch()
    return folder


def sources_of(folder):
    return sorted(p for p in folder.glob("source*.wav"))


# ---------------------------------------------------------------------------- reference
def convolve_pairing(x, h, convolve):
    import numpy as np
    channels = max(x.shape[1], h.shape[1])
    columns = [convolve(x[:, min(c, x.shape[1] - 1)], h[:, min(c, h.shape[1] - 1)]) for c in range(channels)]
    return np.stack(columns, axis=1)


def reference(folder):
    import numpy as np
    import scipy.signal
    import soundfile as sf
    h = sf.read(folder / "ir.wav", dtype="float64", always_2d=True)[0]
    results = {s.name: convolve_pairing(sf.read(s, dtype="float64", always_2d=True)[0], h, scipy.signal.fftconvolve) for s in sources_of(folder)}
    gain = TARGET_PEAK / max(np.abs(r).max() for r in results.values())
    return {name: r * gain for name, r in results.items()}


def max_error(out_folder, expected):
    import numpy as np
    import soundfile as sf
    worst = 0.0
    for name, ref in expected.items():
        path = out_folder / name
        if not path.exists():
            return float("inf")
        got = sf.read(path, dtype="float64", always_2d=True)[0]
        if got.shape != ref.shape:
            return float("inf")
        worst = max(worst, float(np.abs(got - ref).max()))
    return worst


def errors_within_and_after(out_folder, expected, tail):
    """The largest differences to the reference within each source's length and in the tail
    of tail frames after it."""
    import numpy as np
    import soundfile as sf
    within, after = 0.0, 0.0
    for name, ref in expected.items():
        difference = np.abs(sf.read(out_folder / name, dtype="float64", always_2d=True)[0] - ref)
        within = max(within, float(difference[: ref.shape[0] - tail].max()))
        after = max(after, float(difference[ref.shape[0] - tail:].max()))
    return within, after


# ---------------------------------------------------------------------------- the tools
def tarvox_command(folder, out, *options):
    return [str(CLI), *options, "--ir", str(folder / "ir.wav"), "--output-dir", str(out), "--prefix", ""] + [str(s) for s in sources_of(folder)]


def job_tarvox(folder, out):
    subprocess.run(tarvox_command(folder, out), check=True, stdout=subprocess.DEVNULL)


def job_scipy(folder, out, method):
    import numpy as np
    import scipy.signal
    import soundfile as sf
    convolve = scipy.signal.oaconvolve if method == "oaconvolve" else scipy.signal.fftconvolve
    h = sf.read(folder / "ir.wav", dtype="float32", always_2d=True)[0]
    results = []
    for s in sources_of(folder):
        x = sf.read(s, dtype="float32", always_2d=True)[0]
        results.append((s, convolve_pairing(x, h, convolve)))
    gain = np.float32(TARGET_PEAK / max(np.abs(r).max() for _, r in results))
    for s, r in results:
        sf.write(out / s.name, r * gain, sf.info(s).samplerate, subtype=sf.info(s).subtype)


SOX_BITS = {"PCM_16": ["-b", "16"], "PCM_24": ["-b", "24"], "FLOAT": ["-e", "floating-point", "-b", "32"]}
FFMPEG_CODEC = {"PCM_16": "pcm_s16le", "PCM_24": "pcm_s24le", "FLOAT": "pcm_f32le"}


def job_sox(folder, out, temp):
    import numpy as np
    import soundfile as sf
    h = sf.read(folder / "ir.wav", dtype="float32", always_2d=True)[0]
    coefficients = []
    for c in range(h.shape[1]):
        path = temp / f"ir{c}.txt"
        np.savetxt(path, h[:, c], fmt="%.9g")
        coefficients.append(path)
    headroom = 1.0 / max(1.0, float(np.abs(h).sum(axis=0).max()))
    peak, floats = 0.0, []
    for s in sources_of(folder):
        info = sf.info(s)
        channels = max(info.channels, h.shape[1])
        parts = []
        for c in range(channels):
            part = temp / f"{s.stem}.{c}.wav"
            # fir takes its filter as linear-phase and advances the output by half its
            # length, so half the tail's padding goes in front. SoX clips at full scale
            # inside its chain, so the input is lowered by the most the IR can raise it.
            lead = (h.shape[0] - 1) // 2
            subprocess.run(["sox", "-D", str(s), "-e", "floating-point", "-b", "32", str(part), "remix", str(min(c, info.channels - 1) + 1),
                            "vol", f"{headroom:.9g}", "pad", f"{lead}s", f"{h.shape[0] - 1 - lead}s", "fir", str(coefficients[min(c, h.shape[1] - 1)])], check=True)
            parts.append(str(part))
        merged = temp / f"{s.stem}.f32.wav"
        subprocess.run(["sox", "-M"] + parts + [str(merged)] if len(parts) > 1 else ["cp", parts[0], str(merged)], check=True)
        stat = subprocess.run(["sox", str(merged), "-n", "stat"], check=True, capture_output=True, text=True).stderr
        peak = max([peak] + [abs(float(v)) for v in re.findall(r"(?:Maximum|Minimum) amplitude:\s*(\S+)", stat)])
        floats.append((s, merged, info.subtype))
    if peak == 0.0:
        sys.exit(f"sox fir wrote silence for a filter of {h.shape[0]} taps")
    gain = TARGET_PEAK / peak
    for s, merged, subtype in floats:
        subprocess.run(["sox", "-D", str(merged)] + SOX_BITS[subtype] + [str(out / s.name), "vol", f"{gain:.9g}"], check=True)


# fconvolver works on blocks of this many frames, and once its input has ended it feeds the last
# of them again and again instead of silence.
FCONVOLVER_BLOCK = 16384
# Its largest partition, the most efficient for a file: zita-convolver takes none larger.
FCONVOLVER_PARTITION = 8192


def job_fconvolver(folder, out, temp, padded):
    import numpy as np
    import soundfile as sf
    ir = folder / "ir.wav"
    ir_info = sf.info(ir)
    peak, floats = 0.0, []
    for s in sources_of(folder):
        info = sf.info(s)
        channels = max(info.channels, ir_info.channels)
        # Output c takes input c and IR channel c, or the last of either, as the reference pairs them.
        reads = "".join(f"/impulse/read {min(c, info.channels - 1) + 1} {c + 1} 1 0 0 0 {min(c, ir_info.channels - 1) + 1} {ir.name}\n" for c in range(channels))
        config = temp / f"{s.stem}.conf"
        config.write_text(f"/convolver/new {info.channels} {channels} {FCONVOLVER_PARTITION} {ir_info.frames} {1 / info.channels:.3f}\n/cd {folder}\n{reads}")
        merged = temp / f"{s.stem}.f32.wav"
        # Vector mode (-V) is its faster one: twice as fast on the long workload.
        if padded:
            # The tail comes out right from zeros fed as input, and -T cuts the output to them.
            source = temp / f"{s.stem}.padded.wav"
            subprocess.run(["sox", str(s), "-e", "floating-point", "-b", "32", str(source), "pad", "0", f"{ir_info.frames - 1}s"], check=True)
            subprocess.run(["fconvolver", "-V", "-T", str(config), str(source), str(merged)], check=True, stdout=subprocess.DEVNULL)
            source.unlink()
        else:
            subprocess.run(["fconvolver", "-V", str(config), str(s), str(merged)], check=True, stdout=subprocess.DEVNULL)
        # Its output is float beyond full scale: measured and scaled here, a block at a time.
        for block in sf.blocks(merged, blocksize=1 << 18, dtype="float32", always_2d=True):
            peak = max(peak, float(np.abs(block).max()))
        floats.append((s, merged, info.subtype))
    gain = TARGET_PEAK / peak
    for s, merged, subtype in floats:
        with sf.SoundFile(out / s.name, "w", sf.info(merged).samplerate, sf.info(merged).channels, subtype) as written:
            for block in sf.blocks(merged, blocksize=1 << 18, dtype="float64", always_2d=True):
                written.write(block * gain)
        merged.unlink()


def afir_graph(ir_length, spread=None):
    """The source padded with the IR's length of silence, so that the tail is kept, then afir as
    the plain linear convolution: no gain of its own on the IR, input and output unscaled.
    spread, (source channels, IR channels), first gives both as many channels as the larger,
    channel c taking the last one there is, as the reference pairs them."""
    if spread is None or spread[0] == spread[1]:
        return f"[0:a]apad=pad_len={ir_length - 1}[s];[s][1:a]afir=gtype=none:irfmt=input:maxir=60:dry=1:wet=1:minp=32768:maxp=32768[o]"
    channels = max(spread)
    source, ir = (f"pan={channels}c|" + "|".join(f"c{c}=c{min(c, n - 1)}" for c in range(channels)) for n in spread)
    return f"[0:a]{source},apad=pad_len={ir_length - 1}[s];[1:a]{ir}[h];[s][h]afir=gtype=none:irfmt=input:maxir=60:dry=1:wet=1:minp=32768:maxp=32768[o]"


FFMPEG_PEAK = "asetnsamples=n=262144,astats=measure_perchannel=none:measure_overall=Max_level+Min_level"


def ffmpeg_peak(said):
    """The largest magnitude in what astats told on ffmpeg's standard error."""
    return max([0.0] + [abs(float(v)) for v in re.findall(r"(?:Max|Min) level:\s*(\S+)", said)])


def job_ffmpeg(folder, out, temp):
    import soundfile as sf
    ir = folder / "ir.wav"
    ir_length = sf.info(ir).frames
    peak, floats = 0.0, []
    quiet = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]
    for s in sources_of(folder):
        merged = temp / f"{s.stem}.f32.wav"
        subprocess.run(quiet + ["-i", str(s), "-i", str(ir), "-filter_complex", afir_graph(ir_length), "-map", "[o]", "-c:a", "pcm_f32le", str(merged)], check=True)
        stats = subprocess.run(["ffmpeg", "-hide_banner", "-i", str(merged), "-af", FFMPEG_PEAK, "-f", "null", "-"],
                               check=True, capture_output=True, text=True).stderr
        peak = max(peak, ffmpeg_peak(stats))
        floats.append((s, merged, sf.info(s).subtype))
    gain = TARGET_PEAK / peak
    for s, merged, subtype in floats:
        subprocess.run(quiet + ["-i", str(merged), "-af", f"volume={gain:.9g}:precision=float", "-c:a", FFMPEG_CODEC[subtype], str(out / s.name)], check=True)


# The peers on every core: each worker of the pool loads the IR once and keeps it.
pool_ir = None


def pool_load_ir(ir):
    import soundfile as sf
    global pool_ir
    pool_ir = sf.read(ir, dtype="float32", always_2d=True)[0]


def pool_convolve(source, scratch):
    """Pass 1 for one file: its convolution to a float scratch file, and the result's peak."""
    import numpy as np
    import scipy.signal
    import soundfile as sf
    x, rate = sf.read(source, dtype="float32", always_2d=True)
    result = convolve_pairing(x, pool_ir, scipy.signal.oaconvolve)
    sf.write(scratch, result, rate, subtype="FLOAT")
    return float(np.abs(result).max())


def pool_scale(source, scratch, target, gain):
    """Pass 2 for one file: the scratch file at the batch's gain, in the source's sample format."""
    import numpy as np
    import soundfile as sf
    result, rate = sf.read(scratch, dtype="float32", always_2d=True)
    sf.write(target, result * np.float32(gain), rate, subtype=sf.info(source).subtype)


def job_scipy_pool(folder, out, temp):
    import multiprocessing
    sources = sources_of(folder)
    scratches = [temp / f"{s.stem}.f32.wav" for s in sources]
    # Forked while the driver has loaded no library and runs no thread, so each worker loads its
    # own and is the driver's own child: the run's peak counts every worker when it is reaped.
    with multiprocessing.get_context("fork").Pool(os.cpu_count(), initializer=pool_load_ir, initargs=(folder / "ir.wav",)) as pool:
        peaks = pool.starmap(pool_convolve, zip(sources, scratches))
        gain = TARGET_PEAK / max(peaks)
        pool.starmap(pool_scale, [(s, scratch, out / s.name, gain) for s, scratch in zip(sources, scratches)])
        pool.close()
        pool.join()


def parallel_ffmpeg(rows, *command):
    """One ffmpeg per row on every core; the row's tab-separated fields are {1}, {2}, ... in command.
    What the runs said on standard error, in one text."""
    # -q quotes the command for the shell that parallel starts, so that a filter graph's ; and [ stay whole.
    parallel = ["parallel", "-j", str(os.cpu_count()), "--halt", "now,fail=1", "--colsep", "\t", "-q", "ffmpeg", "-hide_banner", "-nostdin", "-y", *command]
    rows = "".join("\t".join(map(str, row)) + "\n" for row in rows)
    return subprocess.run(parallel, input=rows, check=True, capture_output=True, text=True).stderr


def job_parallel_ffmpeg(folder, out, temp):
    import soundfile as sf
    ir = folder / "ir.wav"
    ir_info = sf.info(ir)
    sources = sources_of(folder)
    scratches = [temp / f"{s.stem}.f32.wav" for s in sources]
    # Pass 1 writes the float result and, from the same run, its peak through astats. A mono
    # one-shot under a stereo IR comes out stereo, as it does from the other tools.
    graphs = [afir_graph(ir_info.frames, (sf.info(s).channels, ir_info.channels)) + f";[o]asplit[w][m];[m]{FFMPEG_PEAK}[p]" for s in sources]
    said = parallel_ffmpeg(zip(sources, scratches, graphs), "-nostats", "-i", "{1}", "-i", str(ir), "-filter_complex", "{3}",
                           "-map", "[w]", "-c:a", "pcm_f32le", "{2}", "-map", "[p]", "-f", "null", "-")
    peak = ffmpeg_peak(said)
    if peak == 0.0:
        sys.exit("astats told no peak of the convolved files")
    gain = TARGET_PEAK / peak
    rows = [(scratch, FFMPEG_CODEC[sf.info(s).subtype], out / s.name) for s, scratch in zip(sources, scratches)]
    parallel_ffmpeg(rows, "-loglevel", "error", "-i", "{1}", "-af", f"volume={gain:.9g}:precision=float", "-c:a", "{2}", "{3}")


# Tarvox's own runs, with the threads each is given (0: one per core).
OWN = {"tarvox-jobs1": 1, "tarvox": 0, "floor-jobs1": 1, "floor": 0}
# The peers that run one process per core, on batches of several files, and their names in the table.
EVERY_CORE = {"scipy-pool": "SciPy pool", "parallel-ffmpeg": "parallel FFmpeg"}
TOOLS = ["tarvox-jobs1", "tarvox", "floor-jobs1", "floor", "scipy-oaconvolve", "scipy-fftconvolve", "sox-fir", "ffmpeg-afir", "fconvolver", "fconvolver-padded",
         *EVERY_CORE]


def job(tool, folder, out):
    out.mkdir(parents=True, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=WORK) as temp:
        if tool == "tarvox":
            job_tarvox(folder, out)
        elif tool == "scipy-pool":
            job_scipy_pool(folder, out, Path(temp))
        elif tool == "parallel-ffmpeg":
            job_parallel_ffmpeg(folder, out, Path(temp))
        elif tool.startswith("scipy-"):
            job_scipy(folder, out, tool.split("-")[1])
        elif tool == "sox-fir":
            job_sox(folder, out, Path(temp))
        elif tool == "ffmpeg-afir":
            job_ffmpeg(folder, out, Path(temp))
        elif tool.startswith("fconvolver"):
            job_fconvolver(folder, out, Path(temp), tool.endswith("-padded"))


# ---------------------------------------------------------------------------- measuring
def timed(command):
    """Wall seconds and peak resident MiB of one run (the largest of its processes)."""
    start = time.perf_counter()
    result = subprocess.run(["/usr/bin/time", "-v"] + command, capture_output=True, text=True)
    wall = time.perf_counter() - start
    if result.returncode != 0:
        # What the tool said, without the report of /usr/bin/time that follows it.
        said = [line for line in result.stderr.split("\tCommand being timed:")[0].splitlines() if line and not line.startswith("Command exited")]
        sys.stderr.write(f"  failed: {said[-1] if said else result.returncode}\n")
        return None, None
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", result.stderr).group(1))
    return wall, rss / 1024


def run(arguments):
    names = arguments.only.split(",") if arguments.only else list(WORKLOADS)
    tools = arguments.tools.split(",") if arguments.tools else TOOLS
    rows, notes, over_floors = [], [], []
    for name in names:
        folder = generate(name)
        expected = reference(folder)
        present = [t for t in tools if t not in EVERY_CORE or WORKLOADS[name][0] > 1]
        # Round after round of every tool, so that a change in the machine's load over the
        # run falls on all of them alike.
        walls, peaks, failed = {t: [] for t in present}, {t: [] for t in present}, set()
        for _ in range(arguments.runs):
            for tool in present:
                if tool in failed:
                    continue
                out = WORK / "out" / name / tool
                for old in out.glob("*"):
                    old.unlink()
                # Tarvox needs no driver; the peers' drivers are their users' scripts.
                command = own_command(tool, folder, out) if tool in OWN else [sys.executable, __file__, "job", tool, str(folder), str(out)]
                out.mkdir(parents=True, exist_ok=True)
                wall, rss = timed(command)
                if wall is None:
                    failed.add(tool)
                    continue
                walls[tool].append(wall)
                peaks[tool].append(rss)
        figures = {}
        for tool in present:
            if tool in failed or not walls[tool]:
                figures[tool] = (float("nan"), float("nan"), float("inf"))
                continue
            # The floor copies the sources; there is no convolution to check.
            error = float("nan") if tool.startswith("floor") else max_error(WORK / "out" / name / tool, expected)
            figures[tool] = (statistics.median(walls[tool]), max(peaks[tool]), error)
            print(f"  {name:12s} {tool:18s} {figures[tool][0]:8.2f} s {figures[tool][1]:8.0f} MiB  error {figures[tool][2]:.2e}", file=sys.stderr)
            if tool == "fconvolver" and error != float("inf"):
                within, after = errors_within_and_after(WORK / "out" / name / tool, expected, sf_frames(folder / "ir.wav") - 1)
                notes.append(f"{name}: fconvolver's largest error is {within:.1e} within the sources' length and {after:.1e} in the tail after it")
        # A peer's time counts only where its result is right.
        right = {t: f[0] for t, f in figures.items() if t not in OWN and f[2] < 1e-3}
        peers = [wall for t, wall in right.items() if t not in EVERY_CORE]
        best = min(peers) if peers else float("nan")
        for tool, (wall, rss, error) in figures.items():
            mine = tool.startswith("tarvox") and wall == wall
            ratio = wall / best if mine and peers else float("nan")
            pools = [wall / right[t] if mine and t in right else float("nan") for t in EVERY_CORE]
            floor = figures.get(tool.replace("tarvox", "floor"), (float("nan"),))[0] if mine else float("nan")
            bound = estimate(folder, 1 << 40, OWN[tool]) if mine else ""
            rows.append((name, tool, wall, rss, bound, error, ratio, pools, wall / floor if floor == floor else float("nan")))
        floor = figures.get("floor", (float("nan"),))[0]
        times = [f"{EVERY_CORE[t]} {right[t] / floor:.2f} times it" for t in EVERY_CORE if t in right and floor == floor]
        if times:
            over_floors.append(f"- {name}: the floor on every core {floor:.2f} s; {', '.join(times)}")
    print(f"\n{os.cpu_count()} cores, load average {' '.join(f'{v:.2f}' for v in os.getloadavg())}; median wall time of {arguments.runs} runs; "
          "error: largest difference to a float64 reference; peak: the largest resident set of any of the run's processes; "
          "bound: the engine's estimate of its peak; best peer: the fastest right one of those that run in one process; "
          f"{' and '.join(f'{t} ({shown})' for t, shown in EVERY_CORE.items())}: one process per core, on the batches of several files; "
          "their peak is that of their largest process")
    pool_columns = "".join(f" Tarvox / {shown} |" for shown in EVERY_CORE.values())
    print(f"| workload | tool | wall s | peak MiB | bound MiB | max error | Tarvox / best peer |{pool_columns} Tarvox / floor |")
    print(f"|---|---|---|---|---|---|---|{'---|' * len(EVERY_CORE)}---|")
    for name, tool, wall, rss, bound, error, ratio, pools, over_floor in rows:
        if wall != wall:
            print(f"| {name} | {tool} | fails | | | | |{' |' * len(EVERY_CORE)} |")
            continue
        ratios = "".join(f" {'' if r != r else f'{r:.2f}'} |" for r in [ratio, *pools])
        floor_shown = "" if over_floor != over_floor else f"{over_floor:.2f}"
        error_shown = "" if error != error else f"{error:.1e}"
        print(f"| {name} | {tool} | {wall:.2f} | {rss:.0f} | {bound} | {error_shown} |{ratios} {floor_shown} |")
    if over_floors:
        print("\nThe peers on every core against Tarvox's own reading and writing of the same files on every core:")
        for line in over_floors:
            print(line)
    if notes:
        print(f"\nOnce its input has ended, fconvolver feeds the last {FCONVOLVER_BLOCK} input frames again and again instead of silence, "
              "so the tail it writes after a source is wrong unless the source ends in that much silence; fconvolver-padded is given the source with the IR's length of zeros after it "
              "and cuts its output there (-T).")
        for note in notes:
            print(f"- {note}")


def own_command(tool, folder, out):
    threads = str(OWN[tool])
    if tool.startswith("floor"):
        return [str(FLOOR), threads, str(out)] + [str(s) for s in sources_of(folder)]
    return tarvox_command(folder, out, "--jobs", threads) if OWN[tool] else tarvox_command(folder, out)


# ---------------------------------------------------------------------------- scale
def write_long_source(path, seconds, rate, block_seconds=60):
    import numpy as np
    import soundfile as sf
    rng = np.random.default_rng(96)
    with sf.SoundFile(path, "w", rate, 2, "PCM_24", format="WAV" if seconds * rate < 2**29 else "RF64") as f:
        for _ in range(seconds // block_seconds):
            f.write((rng.uniform(-0.5, 0.5, (block_seconds * rate, 2))).astype(np.float32))


def check_segments(source, ir, output, seconds):
    """Compares the first and the last stretch of a long output with a float64 reference."""
    import numpy as np
    import scipy.signal
    import soundfile as sf
    h = sf.read(ir, dtype="float64", always_2d=True)[0]
    rate = sf.info(source).samplerate
    S, L, T = sf.info(source).frames, h.shape[0], seconds * rate
    if sf.info(output).frames != S + L - 1:
        return float("inf")
    head_x = sf.read(source, frames=T, dtype="float64", always_2d=True)[0]
    tail_x = sf.read(source, start=S - T - L + 1, dtype="float64", always_2d=True)[0]
    head = convolve_pairing(head_x, h, scipy.signal.oaconvolve)[:T]
    tail = convolve_pairing(tail_x, h, scipy.signal.oaconvolve)[-(T + L - 1):]
    got_head = sf.read(output, frames=T, dtype="float64", always_2d=True)[0]
    got_tail = sf.read(output, start=S - T, dtype="float64", always_2d=True)[0]
    # The gain is the one Tarvox chose; it is the same for both stretches.
    gain = float((got_head * head).sum() / (head * head).sum())
    return max(float(np.abs(got_head - head * gain).max()), float(np.abs(got_tail - tail * gain).max()))


def scale(arguments):
    import filecmp
    hour = WORK / "workloads" / "hour"
    if not (hour / ".complete").exists():
        hour.mkdir(parents=True, exist_ok=True)
        import numpy as np
        import soundfile as sf
        sf.write(hour / "ir.wav", decaying_noise(np.random.default_rng(7), 2, 5 * 96000, 96000, 4.0), 96000, subtype="PCM_24")
        write_long_source(hour / "source01.wav", 3600, 96000)
        (hour / ".complete").touch()
    out = WORK / "out" / "hour"
    out.mkdir(parents=True, exist_ok=True)
    wall, rss = timed(tarvox_command(hour, out))
    error = check_segments(hour / "source01.wav", hour / "ir.wav", out / "source01.wav", 60) if wall else float("inf")
    print(f"| one hour, stereo, 96 kHz, 24-bit, 5 s IR | {wall:.1f} s | {rss:.0f} MiB | max error {error:.1e} | estimate {estimate(hour, 1 << 40, 0)} MiB |")

    folder = generate("reverb")
    print(f"\nThe reverb batch by thread count; {os.cpu_count()} cores, load average {' '.join(f'{v:.2f}' for v in os.getloadavg())}")
    print("| threads | wall s | speed-up | peak MiB | bound MiB |")
    print("|---|---|---|---|---|")
    scaled = WORK / "out" / "threads"
    scaled.mkdir(parents=True, exist_ok=True)
    single = None
    for threads in sorted({1, 2, 4, 8, os.cpu_count()}):
        walls, rss = [], 0
        for _ in range(3):
            wall, peak = timed(tarvox_command(folder, scaled, "--jobs", str(threads)))
            walls.append(wall)
            rss = max(rss, peak)
        wall = statistics.median(walls)
        single = single or wall
        print(f"| {threads} | {wall:.2f} | {single / wall:.1f} | {rss:.0f} | {estimate(folder, 1 << 40, threads)} |")
    print()
    results = sum((sf_frames(s) + sf_frames(folder / "ir.wav") - 1) * 2 * 4 for s in sources_of(folder))
    budget = results // 2 // 2**20
    whole, spilled = WORK / "out" / "budget-whole", WORK / "out" / "budget-half"
    for folder_out in (whole, spilled):
        folder_out.mkdir(parents=True, exist_ok=True)
        for old in folder_out.glob("*"):
            old.unlink()
    w1, r1 = timed(tarvox_command(folder, whole))
    w2, r2 = timed(tarvox_command(folder, spilled, "--memory-budget", str(budget)))
    same = all(filecmp.cmp(whole / s.name, spilled / s.name, shallow=False) for s in sources_of(folder))
    left = sorted(p.name for p in spilled.iterdir() if not p.name.startswith("source"))
    print(f"| reverb batch, {results / 2**20:.0f} MiB of results, in memory | {w1:.2f} s | {r1:.0f} MiB | estimate {estimate(folder, 1 << 40, 0)} MiB |")
    print(f"| the same with a budget of {budget} MiB | {w2:.2f} s | {r2:.0f} MiB | estimate {estimate(folder, budget, 0)} MiB; identical files: {same}; left behind: {left or 'nothing'} |")
    for name in ("long", "cabinet", "measurement"):
        workload = generate(name)
        out = WORK / "out" / f"estimate-{name}"
        out.mkdir(parents=True, exist_ok=True)
        wall, rss = timed(tarvox_command(workload, out))
        print(f"| {name} | {wall:.2f} s | {rss:.0f} MiB | estimate {estimate(workload, 1 << 40, 0)} MiB |")


def estimate(folder, budget_mib, threads):
    """The engine's own estimate of the batch's peak, in MiB, from the file headers."""
    command = [str(ESTIMATE), str(budget_mib), str(threads), str(folder / "ir.wav")] + [str(s) for s in sources_of(folder)]
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout.strip()


def sf_frames(path):
    import soundfile as sf
    return sf.info(path).frames


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    r = commands.add_parser("run")
    r.add_argument("--runs", type=int, default=3)
    r.add_argument("--only", default="")
    r.add_argument("--tools", default="")
    j = commands.add_parser("job")
    j.add_argument("tool")
    j.add_argument("folder", type=Path)
    j.add_argument("out", type=Path)
    commands.add_parser("scale")
    arguments = parser.parse_args()
    if arguments.command == "run":
        run(arguments)
    elif arguments.command == "scale":
        scale(arguments)
    else:
        job(arguments.tool, arguments.folder, arguments.out)


if __name__ == "__main__":
    main()

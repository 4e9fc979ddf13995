"""tarvox.run: tarvox-cli's batch on files, from Python."""

import os
from typing import Callable, Iterable, Optional, Sequence, Tuple, Union

from . import _tarvox

Path = Union[str, "os.PathLike[str]"]


def run(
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
    """Convolve files as ``tarvox-cli`` does and write the results, byte for byte the same.

    Every source is convolved with every impulse response (or each pair of ``pairs``), the
    results normalised as asked and written beside each other; nothing is written until every
    source is convolved, and a file is replaced only once its new version is complete.

    Parameters
    ----------
    sources, irs : path or list of paths
        The sources (WAV, AIFF, W64, CAF, FLAC, Ogg Vorbis; other names are skipped with a warning) and
        the impulse responses.
    pairs : path or list of tuples, optional
        A list of jobs instead: a CSV (``source,ir[,output]``) or JSON Lines file, or a list of
        ``(source, ir)`` or ``(source, ir, output)``.
    output_dir, prefix, name, mkdir, in_place
        Where the outputs go and how they are named: ``prefix`` + the source's name, or the
        ``name`` template of ``{prefix}``, ``{source}``, ``{source_stem}``, ``{ir_stem}`` and
        ``{ext}``, as ``--output-dir``, ``--prefix``, ``--name``, ``--mkdir``, ``--in-place``.
    ir_dir, ir_choice, seed, deconvolve, ir_length
        ``--ir-dir``, ``--ir-choice`` (``"every"`` or ``"random"``), ``--seed``,
        ``--deconvolve`` and ``--ir-length``.
    per_file_gain, peak, loudness, no_normalise, gain
        The gain rule: one gain for the batch bringing its loudest result to 0.99 of full scale
        by default; ``peak`` in dBFS, ``loudness`` in LUFS, ``gain`` in dB with
        ``no_normalise=True``.
    mix : float
        The wet share from 0 to 1 (``--mix`` takes a percentage).
    resample_ir, keep_length, true_stereo, ir_trim_start, ir_trim_tail, strip_metadata
        As the options of the same names.
    align, match_energy, early, target, probability
        The speech toolkits' rules, as ``--align`` (``"start"`` or ``"peak"``: the output
        starts at the IR's direct sound, every tap kept), ``--match-energy`` (each output with
        its source's energy, held by the ``peak`` ceiling), ``--early`` (milliseconds of the IR
        kept after its peak), ``--target`` (``"early"``: beside each output its training target
        through the early part) and ``--probability`` (with ``ir_choice="random"``, the chance
        a source is reverberated rather than written dry).
    bits, format, dither, dither_seed
        The output's depth (``16``, ``24``, ``"32f"`` or ``"source"``), container (``"wav"``,
        ``"flac"``, ``"w64"`` or ``"caf"``) and dither.
    memory_budget : int, optional
        MiB of results held in memory; the rest wait in temporary files in the output folder.
    jobs : int, optional
        Threads; one per core by default. The outputs are the same for every count.
    report : path, optional
        A per-job report: CSV, or JSON Lines for a name ending in ``.jsonl``.
    shard, measure_only, gain_from
        A share of the batch (``"K/N"`` or ``(K, N)``); with one gain for the batch, every
        shard first runs with ``measure_only=True``, then again with ``gain_from=`` the
        results of all of them.
    progress : callable, optional
        Called as ``progress(fraction, job)`` with the interpreter's lock held, at most ten
        times a second: the fraction done from 0 to 1, and the place of the job last finished
        in the job list (None before the first).

    Returns
    -------
    list of tarvox.Result
        One per job of this share, in the job list's order: ``status`` is ``"written"``,
        ``"measured"`` or ``"failed"`` with its ``reason``.

    Raises
    ------
    tarvox.Error
        For a batch refused before anything is read, with tarvox-cli's text.
    ValueError, TypeError
        For arguments out of range, of the wrong kind, or that cannot go together.
    KeyboardInterrupt
        Ctrl-C stops the batch within a second; every output is its old or its new version.

    Examples
    --------
    Every clip of a folder through one random room of another, aligned with its direct sound
    and with its own energy, names kept, with a JSON Lines report:

    >>> import glob
    >>> results = tarvox.run(sorted(glob.glob("clips/*.wav")), ir_dir="rooms",  # doctest: +SKIP
    ...                      ir_choice="random", seed=7, align="peak", match_energy=True,
    ...                      output_dir="wet", mkdir=True, prefix="", report="wet/report.jsonl")
    >>> [r.status for r in results if r.status != "written"]  # doctest: +SKIP
    []
    """
    options = dict(locals())
    for key in ("sources", "irs", "progress"):
        del options[key]
    return _tarvox._run(sources, irs, options, progress)

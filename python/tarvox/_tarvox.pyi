from typing import Literal, Sequence, overload

import numpy as np
import numpy.typing as npt

__version__: str

_Floats = npt.NDArray[np.float32] | npt.NDArray[np.float64]
_Result = npt.NDArray[np.float32]
_Normalise = Literal["peak", "loudness"] | None

class Error(Exception): ...

class Result:
    job: int
    source: str
    ir: str
    output: str
    status: Literal["written", "measured", "failed"]
    reason: str
    frames: int
    channels: int
    sample_rate: float
    peak: float
    gain: float
    clipped_samples: int
    loudness_before: float
    loudness_after: float
    peak_limited: bool
    metadata: list[str]
    level: tuple[float, int, float] | None

    def __getstate__(self) -> tuple[object, ...]: ...
    def __setstate__(self, state: tuple[object, ...]) -> None: ...

def _run(sources: object, irs: object, options: dict[str, object], progress: object) -> list[Result]: ...
def _plan(sources: object, irs: object, options: dict[str, object]) -> tuple[list[tuple[str, str, str]], bool, list[str]]: ...
def _report(path: str, records: Sequence[Result], names_irs: bool, gives_loudness: bool) -> None: ...

def convolve(
    signal: _Floats,
    ir: _Floats,
    *,
    sample_rate: float | None = None,
    ir_sample_rate: float | None = None,
    mix: float = 1.0,
    keep_length: bool = False,
    true_stereo: bool = False,
    normalise: _Normalise = None,
    peak_dbfs: float | None = None,
    loudness_lufs: float | None = None,
    threads: int | None = None,
) -> _Result: ...
def convolve_batch(
    signals: Sequence[_Floats],
    irs: _Floats | Sequence[_Floats],
    *,
    pairs: Sequence[tuple[int, int]] | npt.NDArray[np.integer] | None = None,
    sample_rate: float | None = None,
    ir_sample_rate: float | None = None,
    mix: float = 1.0,
    keep_length: bool = False,
    true_stereo: bool = False,
    shared_gain: bool = True,
    normalise: _Normalise = "peak",
    peak_dbfs: float | None = None,
    loudness_lufs: float | None = None,
    threads: int | None = None,
) -> list[_Result]: ...
def sweep(
    sample_rate: float = 48000, seconds: float = 10, start_hz: float = 20, end_hz: float = 20000
) -> tuple[_Result, _Result]: ...
@overload
def deconvolve(
    recordings: _Floats,
    sweep: _Floats,
    inverse: _Floats,
    *,
    sample_rate: float,
    ir_seconds: float | None = None,
    threads: int | None = None,
) -> _Result: ...
@overload
def deconvolve(
    recordings: Sequence[_Floats],
    sweep: _Floats,
    inverse: _Floats,
    *,
    sample_rate: float,
    ir_seconds: float | None = None,
    threads: int | None = None,
) -> list[_Result]: ...

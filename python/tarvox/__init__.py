"""Tarvox's convolution engine for NumPy arrays.

Arrays are ``(channels, frames)``, as in pedalboard and torchaudio, and a 1-D array is one
channel. Every function works on all cores without the interpreter's lock and gives new
float32 arrays; see ``help(tarvox.convolve)``. ``tarvox.run`` is tarvox-cli's batch on files.
"""

from ._files import run
from ._tarvox import Error, Result, __version__, convolve, convolve_batch, deconvolve, sweep

__all__ = ["Error", "Result", "convolve", "convolve_batch", "deconvolve", "run", "sweep", "__version__"]

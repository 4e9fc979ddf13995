#!/usr/bin/python3
"""Tarvox's loudness against FFmpeg's ebur128 filter, on speech-like and music-like material.

Each file goes through a one-sample impulse response of 1.0, so that the result is the file
itself; Tarvox's -v line gives the loudness it measured, FFmpeg's summary its integrated
loudness. The two must agree within 0.1 LU (FFmpeg prints one decimal).
"""
import re
import subprocess
import sys
import tempfile
import wave
from pathlib import Path

import numpy as np
from scipy.signal import butter, lfilter

ROOT = Path(__file__).resolve().parents[2]
CLI = ROOT / "build" / "bin" / "tarvox-cli"
rng = np.random.default_rng(11)


def write(path, x, rate):
    x = np.clip(x, -1, 1)
    with wave.open(str(path), "wb") as f:
        f.setnchannels(x.shape[1])
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes((x * 32767).astype("<i2").tobytes())


def speech(rate, seconds, level):
    """Noise through three formants, in syllables of 4 Hz, with pauses."""
    t = np.arange(int(rate * seconds)) / rate
    source = rng.standard_normal(len(t))
    y = np.zeros(len(t))
    for centre, width, gain in [(500, 120, 1.0), (1500, 200, 0.5), (2500, 300, 0.25)]:
        b, a = butter(2, [(centre - width) / (rate / 2), (centre + width) / (rate / 2)], btype="band")
        y += gain * lfilter(b, a, source)
    y *= np.clip(np.sin(2 * np.pi * 4 * t), 0, None) ** 2 * (np.sin(2 * np.pi * 0.3 * t) > -0.3)
    return level * y / np.max(np.abs(y))


def music(rate, seconds, level):
    """A chord of five notes with their harmonics, slowly swelling, over a drum every half second."""
    t = np.arange(int(rate * seconds)) / rate
    y = np.zeros(len(t))
    for k, note in enumerate([110, 138.6, 164.8, 220, 277.2]):
        for h in range(1, 8):
            y += np.sin(2 * np.pi * note * h * t + rng.uniform(0, 6)) / h**1.5 * (0.6 + 0.4 * np.sin(2 * np.pi * 0.1 * (k + 1) * t))
    for start in (np.arange(0, seconds, 0.5) * rate).astype(int):
        length = min(4000, len(t) - start)
        y[start:start + length] += 3 * rng.standard_normal(length) * np.exp(-np.arange(length) / 600)
    return level * y / np.max(np.abs(y))


def main():
    worst = 0.0
    with tempfile.TemporaryDirectory() as folder:
        folder = Path(folder)
        write(folder / "unit.wav", np.array([[1.0]]), 48000)
        files = []
        for rate in (44100, 48000):
            s = speech(rate, 20, 0.7)
            m = music(rate, 30, 0.9)
            for name, x in [("speech-mono", speech(rate, 20, 0.5)[:, None]),
                            ("speech-stereo", np.stack([s, 0.6 * s], 1)),
                            ("music-stereo", np.stack([m, np.roll(m, 200) * 0.8], 1)),
                            ("music-quiet", np.stack([m * 0.05, m * 0.04], 1))]:
                files.append(folder / f"{name}-{rate}.wav")
                write(files[-1], x, rate)
        (folder / "out").mkdir()
        print(f"{'file':<24} {'Tarvox':>8} {'FFmpeg':>8}")
        for path in files:
            ours = subprocess.run([str(CLI), "--ir", str(folder / "unit.wav"), "--output-dir", str(folder / "out"), "--loudness", "-23",
                                   "--per-file-gain", "-v", str(path)], capture_output=True, text=True).stdout
            ours = float(re.search(r"loudness (-?[0-9.]+) LUFS", ours).group(1))
            theirs = subprocess.run(["ffmpeg", "-nostats", "-hide_banner", "-i", str(path), "-af", "aformat=sample_fmts=dbl,ebur128", "-f", "null", "-"],
                                    capture_output=True, text=True).stderr
            theirs = float(re.findall(r"^\s+I:\s+(-?[0-9.]+) LUFS", theirs, re.M)[-1])
            worst = max(worst, abs(ours - theirs))
            print(f"{path.name:<24} {ours:>8.2f} {theirs:>8.1f}")
    print(f"largest difference: {worst:.2f} LU")
    return 0 if worst <= 0.1 else 1


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""Writes the loader fuzzer's seed corpus: one small file of each accepted kind, each under
8 KiB, and a few convolve inputs. Run once; the files are committed."""
import struct
from pathlib import Path

import numpy as np
import soundfile as sf

root = Path(__file__).resolve().parents[1] / "tests" / "fuzz" / "corpus"
loader, convolve = root / "loader", root / "convolve"
loader.mkdir(parents=True, exist_ok=True)
convolve.mkdir(parents=True, exist_ok=True)
rng = np.random.default_rng(1)


def noise(frames, channels):
    return (rng.uniform(-0.8, 0.8, (frames, channels))).astype(np.float32)


for name, fmt, subtype, frames, channels in [
    ("u8.wav", "WAV", "PCM_U8", 400, 1),
    ("s16.wav", "WAV", "PCM_16", 300, 2),
    ("s24.wav", "WAV", "PCM_24", 200, 2),
    ("s32.wav", "WAV", "PCM_32", 150, 2),
    ("f32.wav", "WAV", "FLOAT", 150, 2),
    ("six.wav", "WAVEX", "PCM_24", 60, 6),
    ("extensible.wav", "WAVEX", "PCM_16", 200, 2),
    ("rf64.wav", "RF64", "PCM_16", 200, 2),
    ("s16.aiff", "AIFF", "PCM_16", 300, 2),
    ("s24.aiff", "AIFF", "PCM_24", 200, 1),
    ("f32.aiff", "AIFF", "FLOAT", 150, 2),
    ("s16.flac", "FLAC", "PCM_16", 2000, 2),
    ("s24.flac", "FLAC", "PCM_24", 1000, 1),
    ("v.ogg", "OGG", "VORBIS", 4000, 2),
]:
    sf.write(loader / name, noise(frames, channels), 44100, format=fmt, subtype=subtype)


def riff(chunks, form=b"RIFF"):
    body = b"WAVE" + b"".join(cid + struct.pack("<I", len(data)) + data + (b"\0" if len(data) % 2 else b"") for cid, data in chunks)
    return form + struct.pack("<I", len(body)) + body


fmt16 = struct.pack("<HHIIHH", 1, 1, 44100, 88200, 2, 16)
samples = (noise(200, 1)[:, 0] * 32767).astype("<i2").tobytes()
(loader / "odd-chunks.wav").write_bytes(riff([(b"fmt ", fmt16), (b"note", b"odd"), (b"LIST", b"INFOISFT\x05\0\0\0tarvox\0"), (b"data", samples)]))
(loader / "twelve-bit.wav").write_bytes(riff([(b"fmt ", struct.pack("<HHIIHH", 1, 1, 44100, 88200, 2, 12)), (b"data", samples)]))
(loader / "cue-smpl.wav").write_bytes(riff([(b"fmt ", fmt16), (b"cue ", struct.pack("<I", 1) + bytes(24)), (b"smpl", bytes(36)), (b"data", samples)]))

for i, (sl, il, sc, ic) in enumerate([(50, 7, 1, 1), (3000, 600, 2, 1), (900, 65, 1, 3), (4096, 700, 3, 2)]):
    data = bytes([sc - 1, sl & 255, sl >> 8]) + rng.integers(0, 256, sl * sc, dtype=np.uint8).tobytes()
    data += bytes([ic - 1, il & 255, il >> 8]) + rng.integers(0, 256, il * ic, dtype=np.uint8).tobytes()
    (convolve / f"seed{i}").write_bytes(data)

# The encodings libsndfile reads beyond the plain ones, and headers that other writers get wrong.
for name, fmt, subtype, endian, frames, channels in [
    ("rifx-s16.wav", "WAV", "PCM_16", "BIG", 300, 2),
    ("rifx-f32.wav", "WAV", "FLOAT", "BIG", 150, 1),
    ("f64.wav", "WAV", "DOUBLE", "FILE", 100, 2),
    ("f64-extensible.wav", "WAVEX", "DOUBLE", "FILE", 100, 1),
    ("ulaw.wav", "WAV", "ULAW", "FILE", 600, 1),
    ("alaw.wav", "WAV", "ALAW", "FILE", 600, 1),
    ("f64.aifc", "AIFF", "DOUBLE", "FILE", 100, 1),
]:
    sf.write(loader / name, noise(frames, channels), 44100, format=fmt, subtype=subtype, endian=endian)

(loader / "five-bit.wav").write_bytes(riff([(b"fmt ", struct.pack("<HHIIHH", 1, 1, 44100, 44100, 1, 5)), (b"data", (samples[1::2][:300]))]))
(loader / "24-in-4.wav").write_bytes(riff([(b"fmt ", struct.pack("<HHIIHH", 1, 1, 44100, 176400, 4, 24)), (b"data", samples[:800])]))
(loader / "block-align.wav").write_bytes(riff([(b"fmt ", struct.pack("<HHIIHH", 1, 1, 44100, 88200, 4, 16)), (b"data", samples)]))


def form(chunks, kind=b"AIFF"):
    body = kind + b"".join(cid + struct.pack(">I", len(data)) + data for cid, data in chunks)
    return b"FORM" + struct.pack(">I", len(body)) + body


rate = b"\x40\x0e\xac\x44" + bytes(6)  # 44100 as an 80-bit extended number
big16 = (noise(200, 1)[:, 0] * 32767).astype(">i2").tobytes()
(loader / "no-pad.aiff").write_bytes(form([(b"COMM", struct.pack(">HIH", 1, 200, 16) + rate), (b"NAME", b"odd"), (b"SSND", bytes(8) + big16)]))

for f in sorted(loader.iterdir()):
    assert f.stat().st_size < 8192, f

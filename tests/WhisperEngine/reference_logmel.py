#!/usr/bin/env python3
"""Reference log-mel spectrogram in NumPy (float64 FFT) for the engine's tests.

usage: reference_logmel.py MODEL.bin AUDIO.wav OUT.f32
Writes n_mels x n_frames float32 values (row-major) of the audio with 30 s of zeros appended.
"""
import struct
import sys
import wave

import numpy as np


def mel_filters(path):
    with open(path, "rb") as f:
        data = f.read(48 + 8)
        n_mel, n_fft = struct.unpack("<2i", data[48:56])
        weights = np.frombuffer(f.read(n_mel * n_fft * 4), dtype="<f4").reshape(n_mel, n_fft)
    return weights.astype(np.float64)


def read_wav(path):
    with wave.open(path, "rb") as w:
        assert w.getsampwidth() == 2 and w.getnchannels() == 1 and w.getframerate() == 16000
        pcm = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    return pcm.astype(np.float64) / 32768.0


def log_mel(audio, filters, n_fft=400, hop=160, pad=30 * 16000):
    audio = np.concatenate([audio, np.zeros(pad)])
    padded = np.pad(audio, (n_fft // 2, n_fft // 2), mode="reflect")
    window = 0.5 - 0.5 * np.cos(2 * np.pi * np.arange(n_fft) / n_fft)
    n_frames = 1 + (len(padded) - n_fft) // hop
    idx = np.arange(n_fft)[None, :] + hop * np.arange(n_frames)[:, None]
    spectrum = np.fft.rfft(padded[idx] * window, axis=1)
    power = np.abs(spectrum[:-1]) ** 2  # the last frame is dropped
    mel = filters @ power.T
    log = np.log10(np.maximum(mel, 1e-10))
    log = np.maximum(log, log.max() - 8.0)
    return (log + 4.0) / 4.0


def main():
    filters = mel_filters(sys.argv[1])
    audio = read_wav(sys.argv[2])
    log_mel(audio, filters).astype("<f4").tofile(sys.argv[3])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Reference speech probabilities of the Silero voice-activity network (ggml layout) in NumPy.

usage: reference_vad.py MODEL.bin AUDIO.wav OUT.f32
Writes one float32 probability per 512-sample chunk of the audio.
"""
import struct
import sys
import wave

import numpy as np


def read_model(path):
    data = open(path, "rb").read()
    off = 4
    def i32():
        nonlocal off
        v = struct.unpack_from("<i", data, off)[0]
        off += 4
        return v
    n = i32()
    off += n
    i32(); i32(); i32()  # version
    window, context = i32(), i32()
    layers = [(i32(), i32(), i32()) for _ in range(i32())]
    i32(); i32(); i32(); i32()
    tensors = {}
    while off < len(data):
        n_dims, name_len, kind = i32(), i32(), i32()
        dims = [i32() for _ in range(n_dims)]
        name = data[off:off + name_len].decode()
        off += name_len
        count = int(np.prod(dims)) if dims else 1
        dtype = {0: "<f4", 1: "<f2"}[kind]
        arr = np.frombuffer(data, dtype=dtype, count=count, offset=off).astype(np.float64)
        off += count * np.dtype(dtype).itemsize
        tensors[name] = arr.reshape(dims[::-1]) if dims else arr
    return window, context, layers, tensors


def conv1d(x, w, b, stride, pad):
    """x: chunks x in x time, w: out x in x k; every chunk on its own."""
    xp = np.pad(x, ((0, 0), (0, 0), (pad, pad)))
    k = w.shape[2]
    t_out = (xp.shape[2] - k) // stride + 1
    cols = np.stack([xp[:, :, t * stride:t * stride + k] for t in range(t_out)], axis=1)  # C x T x in x k
    return np.einsum("ctik,oik->cot", cols, w) + b[None, :, None]


def main():
    window, context, layers, t = read_model(sys.argv[1])
    with wave.open(sys.argv[2], "rb") as w:
        audio = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2").astype(np.float64) / 32768.0
    basis = t["_model.stft.forward_basis_buffer"][:, 0, :]  # 258 x 256
    bins = basis.shape[0] // 2
    hidden = t["_model.decoder.rnn.weight_hh"].shape[1]
    n_chunks = (len(audio) + window - 1) // window
    padded_audio = np.concatenate([np.zeros(context), audio, np.zeros(n_chunks * window - len(audio))])
    # chunk c: the `context` samples before it, then its own samples
    x = np.stack([padded_audio[c * window:c * window + context + window] for c in range(n_chunks)])
    x = np.pad(x, ((0, 0), (0, 64)), mode="reflect")
    frames = np.stack([x[:, i:i + 256] for i in range(0, x.shape[1] - 256 + 1, 128)], axis=1)  # C x T x 256
    spec = frames @ basis.T  # C x T x 258
    feat = np.sqrt(spec[..., :bins] ** 2 + spec[..., bins:] ** 2).transpose(0, 2, 1)  # C x 129 x T
    strides = [1, 2, 2, 1]
    for i in range(len(layers)):
        p = "_model.encoder.%d.reparam_conv." % i
        feat = np.maximum(conv1d(feat, t[p + "weight"], t[p + "bias"], strides[i], 1), 0)
    sig = lambda v: 1 / (1 + np.exp(-v))
    w_out = t["_model.decoder.decoder.2.weight"].reshape(-1)
    b_out = t["_model.decoder.decoder.2.bias"].reshape(-1)[0]
    h = np.zeros(hidden)
    c = np.zeros(hidden)
    probs = []
    for chunk in range(n_chunks):
        outs = []
        for step in range(feat.shape[2]):
            g = (t["_model.decoder.rnn.weight_ih"] @ feat[chunk, :, step] + t["_model.decoder.rnn.bias_ih"]
                 + t["_model.decoder.rnn.weight_hh"] @ h + t["_model.decoder.rnn.bias_hh"])
            i_g, f_g, g_g, o_g = np.split(g, 4)
            c = sig(f_g) * c + sig(i_g) * np.tanh(g_g)
            h = sig(o_g) * np.tanh(c)
            outs.append(sig(w_out @ np.maximum(h, 0) + b_out))
        probs.append(np.mean(outs))
    np.asarray(probs, dtype="<f4").tofile(sys.argv[3])


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes small whisper models with random weights in the ggml file layout, and the NumPy
reference outputs of their forward passes, for the engine's tests.

usage: make_tiny_model.py OUTDIR [BASE.bin]

BASE.bin (optional) is a real model file whose header, mel filters and vocabulary are reused;
without it the filters and vocabulary are synthetic. For each weight type in TYPES the script
writes OUTDIR/model-TYPE.bin, and once for all of them:
  mel.f32          n_mels x 3000 input
  tokens.i32       the decoder input tokens
  encoded-TYPE.f32 encoder output, n_audio_ctx x n_state
  logits-TYPE.f32  decoder logits of every input token, len(tokens) x n_vocab
The decoder keeps the cross-attention keys and values in f16 for every type but f32, and so
does the reference.
"""
import os
import struct
import sys

import numpy as np

TYPES = {"f32": 0, "f16": 1, "q5_0": 6, "q5_1": 7, "q8_0": 8}
HP = dict(n_vocab=51865, n_audio_ctx=1500, n_audio_state=64, n_audio_head=2, n_audio_layer=2,
          n_text_ctx=448, n_text_state=64, n_text_head=2, n_text_layer=2, n_mels=80)


def f16_round(x):
    return x.astype(np.float16).astype(np.float64)


def quantize(x, kind):
    """Returns (payload bytes, dequantised values) of a float array whose length is a multiple of 32."""
    blocks = x.reshape(-1, 32).astype(np.float32)
    nb = blocks.shape[0]
    if kind == "q8_0":
        amax = np.abs(blocks).max(axis=1)
        d = (amax / 127.0).astype(np.float16)
        dd = d.astype(np.float32)
        inv = np.where(dd > 0, 1.0 / np.where(dd > 0, dd, 1), 0)
        q = np.clip(np.round(blocks * inv[:, None]), -128, 127).astype(np.int8)
        out = np.empty((nb, 34), dtype=np.uint8)
        out[:, 0:2] = d.view(np.uint8).reshape(nb, 2)
        out[:, 2:] = q.view(np.uint8)
        deq = dd.astype(np.float64)[:, None] * q.astype(np.float64)
        return out.tobytes(), deq.reshape(-1)
    if kind == "q5_0":
        idx = np.abs(blocks).argmax(axis=1)
        mx = blocks[np.arange(nb), idx]
        d = (mx / -16.0).astype(np.float16)
        dd = d.astype(np.float32)
        inv = np.where(dd != 0, 1.0 / np.where(dd != 0, dd, 1), 0)
        q = np.clip(np.round(blocks * inv[:, None] + 16), 0, 31).astype(np.uint32)
        deq = dd.astype(np.float64)[:, None] * (q.astype(np.float64) - 16)
        head = d.view(np.uint8).reshape(nb, 2)
    else:  # q5_1
        lo = blocks.min(axis=1)
        hi = blocks.max(axis=1)
        d = ((hi - lo) / 31.0).astype(np.float16)
        m = lo.astype(np.float16)
        dd = d.astype(np.float32)
        inv = np.where(dd > 0, 1.0 / np.where(dd > 0, dd, 1), 0)
        q = np.clip(np.round((blocks - m.astype(np.float32)[:, None]) * inv[:, None]), 0, 31).astype(np.uint32)
        deq = dd.astype(np.float64)[:, None] * q.astype(np.float64) + m.astype(np.float64)[:, None]
        head = np.concatenate([d.view(np.uint8).reshape(nb, 2), m.view(np.uint8).reshape(nb, 2)], axis=1)
    high = np.zeros(nb, dtype=np.uint32)
    for j in range(32):
        high |= ((q[:, j] >> 4) & 1) << j
    nibbles = ((q[:, :16] & 0xF) | ((q[:, 16:] & 0xF) << 4)).astype(np.uint8)
    out = np.concatenate([head, high.astype("<u4").view(np.uint8).reshape(nb, 4), nibbles], axis=1)
    return out.tobytes(), deq.reshape(-1)


class Writer:
    def __init__(self, kind):
        self.kind = kind
        self.parts = []
        self.weights = {}

    def tensor(self, name, array, kind):
        """array in PyTorch layout (outermost dimension first); stored with dims reversed."""
        shape = list(array.shape)
        flat = array.reshape(-1)
        if kind in ("q8_0", "q5_0", "q5_1"):
            payload, deq = quantize(flat, kind)
        elif kind == "f16":
            payload, deq = flat.astype("<f2").tobytes(), f16_round(flat)
        else:
            payload, deq = flat.astype("<f4").tobytes(), flat.astype(np.float32).astype(np.float64)
        dims = shape[::-1]
        name_b = name.encode()
        self.parts.append(struct.pack("<3i", len(dims), len(name_b), TYPES[kind]))
        self.parts.append(struct.pack("<%di" % len(dims), *dims))
        self.parts.append(name_b)
        self.parts.append(payload)
        self.weights[name] = deq.reshape(shape)


def header_bytes(base):
    hp = struct.pack("<11i", HP["n_vocab"], HP["n_audio_ctx"], HP["n_audio_state"], HP["n_audio_head"],
                     HP["n_audio_layer"], HP["n_text_ctx"], HP["n_text_state"], HP["n_text_head"],
                     HP["n_text_layer"], HP["n_mels"], 1)
    if base:
        with open(base, "rb") as f:
            data = f.read()
        n_mel, n_fft = struct.unpack("<2i", data[48:56])
        off = 56 + n_mel * n_fft * 4
        filters = np.frombuffer(data[56:off], dtype="<f4").reshape(n_mel, n_fft)
        n_tokens = struct.unpack("<i", data[off:off + 4])[0]
        end = off + 4
        for _ in range(n_tokens):
            end += 4 + struct.unpack("<I", data[end:end + 4])[0]
        return b"lmgg" + hp + data[48:off] + data[off:end], filters
    rng = np.random.default_rng(7)
    filters = np.abs(rng.normal(0, 0.01, (HP["n_mels"], 201))).astype(np.float32)
    vocab = b"".join(struct.pack("<I", len(t)) + t for t in (("t%d " % i).encode() for i in range(50257)))
    return (b"lmgg" + hp + struct.pack("<2i", HP["n_mels"], 201) + filters.tobytes()
            + struct.pack("<i", 50257) + vocab), filters


def make_weights(rng):
    n, nv, na, nt = HP["n_audio_state"], HP["n_vocab"], HP["n_audio_ctx"], HP["n_text_ctx"]
    w = {}

    def lin(name, rows, cols, bias=True):
        w[name + ".weight"] = rng.normal(0, 1 / np.sqrt(cols), (rows, cols))
        if bias:
            w[name + ".bias"] = rng.normal(0, 0.1, rows)

    def ln(name):
        w[name + ".weight"] = 1 + rng.normal(0, 0.1, n)
        w[name + ".bias"] = rng.normal(0, 0.1, n)

    w["encoder.conv1.weight"] = rng.normal(0, 1 / np.sqrt(3 * HP["n_mels"]), (n, HP["n_mels"], 3))
    w["encoder.conv1.bias"] = rng.normal(0, 0.1, n)
    w["encoder.conv2.weight"] = rng.normal(0, 1 / np.sqrt(3 * n), (n, n, 3))
    w["encoder.conv2.bias"] = rng.normal(0, 0.1, n)
    w["encoder.positional_embedding"] = rng.normal(0, 0.5, (na, n))
    for prefix, layers, cross in (("encoder", HP["n_audio_layer"], False), ("decoder", HP["n_text_layer"], True)):
        for i in range(layers):
            b = "%s.blocks.%d" % (prefix, i)
            attns = ["attn", "cross_attn"] if cross else ["attn"]
            for a in attns:
                ln(b + "." + a + "_ln")
                lin(b + "." + a + ".query", n, n)
                lin(b + "." + a + ".key", n, n, bias=False)
                lin(b + "." + a + ".value", n, n)
                lin(b + "." + a + ".out", n, n)
            ln(b + ".mlp_ln")
            lin(b + ".mlp.0", 4 * n, n)
            lin(b + ".mlp.2", n, 4 * n)
    ln("encoder.ln_post")
    w["decoder.token_embedding.weight"] = rng.normal(0, 0.5, (nv, n))
    w["decoder.positional_embedding"] = rng.normal(0, 0.5, (nt, n))
    ln("decoder.ln")
    return w


def storage_kind(name, array, kind):
    if array.ndim == 1:
        return "f32"
    if name == "encoder.positional_embedding":
        return "f16" if kind == "f16" else "f32"
    if name == "decoder.positional_embedding":
        return "f32"
    if array.ndim == 3:  # convolutions stay in a float type, as real files keep them
        return "f32" if kind == "f32" else "f16"
    return kind


def layer_norm(x, g, b):
    mu = x.mean(-1, keepdims=True)
    var = ((x - mu) ** 2).mean(-1, keepdims=True)
    return (x - mu) / np.sqrt(var + 1e-5) * g + b


def erf(x):
    # Abramowitz and Stegun 7.1.26 refined by one Newton step on erf' = 2/sqrt(pi) exp(-x^2):
    # well below float32 resolution.
    s = np.sign(x)
    a = np.abs(x)
    t = 1 / (1 + 0.3275911 * a)
    y = 1 - (((((1.061405429 * t - 1.453152027) * t) + 1.421413741) * t - 0.284496736) * t + 0.254829592) * t * np.exp(-a * a)
    return s * y


def gelu(x):
    return 0.5 * x * (1 + erf(x / np.sqrt(2)))


def softmax(x):
    x = x - x.max(-1, keepdims=True)
    e = np.exp(x)
    return e / e.sum(-1, keepdims=True)


def attention(w, prefix, x, source, heads, causal, kv_half=False):
    q = x @ w[prefix + ".query.weight"].T + w[prefix + ".query.bias"]
    k = source @ w[prefix + ".key.weight"].T
    v = source @ w[prefix + ".value.weight"].T + w[prefix + ".value.bias"]
    if kv_half:
        # the engine's values go through float32 before they are rounded to float16
        k = f16_round(k.astype(np.float32))
        v = f16_round(v.astype(np.float32))
    n = q.shape[1]
    dh = n // heads
    out = np.zeros_like(q)
    for h in range(heads):
        s = q[:, h * dh:(h + 1) * dh] @ k[:, h * dh:(h + 1) * dh].T / np.sqrt(dh)
        if causal:
            s = s + np.triu(np.full(s.shape, -np.inf), 1)
        out[:, h * dh:(h + 1) * dh] = softmax(s) @ v[:, h * dh:(h + 1) * dh]
    return out @ w[prefix + ".out.weight"].T + w[prefix + ".out.bias"]


def block(w, b, x, heads, source=None, kv_half=False):
    x = x + attention(w, b + ".attn", layer_norm(x, w[b + ".attn_ln.weight"], w[b + ".attn_ln.bias"]),
                      layer_norm(x, w[b + ".attn_ln.weight"], w[b + ".attn_ln.bias"]), heads, source is not None)
    if source is not None:
        h = layer_norm(x, w[b + ".cross_attn_ln.weight"], w[b + ".cross_attn_ln.bias"])
        x = x + attention(w, b + ".cross_attn", h, source, heads, False, kv_half)
    h = layer_norm(x, w[b + ".mlp_ln.weight"], w[b + ".mlp_ln.bias"])
    h = gelu(h @ w[b + ".mlp.0.weight"].T + w[b + ".mlp.0.bias"])
    return x + h @ w[b + ".mlp.2.weight"].T + w[b + ".mlp.2.bias"]


def conv1d(x, weight, bias, stride):
    """x: channels x time; weight: out x in x 3; padding 1."""
    c, t = x.shape
    xp = np.pad(x, ((0, 0), (1, 1)))
    t_out = (t + 2 - 3) // stride + 1
    cols = np.stack([xp[:, k:k + stride * (t_out - 1) + 1:stride] for k in range(3)], axis=2)  # c x t_out x 3
    flat = cols.transpose(1, 0, 2).reshape(t_out, c * 3)
    return weight.reshape(weight.shape[0], -1) @ flat.T + bias[:, None]


def encode(w, mel):
    x = gelu(conv1d(mel, w["encoder.conv1.weight"], w["encoder.conv1.bias"], 1))
    x = gelu(conv1d(x, w["encoder.conv2.weight"], w["encoder.conv2.bias"], 2)).T
    x = x + w["encoder.positional_embedding"]
    for i in range(HP["n_audio_layer"]):
        x = block(w, "encoder.blocks.%d" % i, x, HP["n_audio_head"])
    return layer_norm(x, w["encoder.ln_post.weight"], w["encoder.ln_post.bias"])


def decode(w, tokens, encoded, kv_half=False):
    emb = w["decoder.token_embedding.weight"]
    x = emb[tokens] + w["decoder.positional_embedding"][:len(tokens)]
    for i in range(HP["n_text_layer"]):
        x = block(w, "decoder.blocks.%d" % i, x, HP["n_text_head"], encoded, kv_half)
    x = layer_norm(x, w["decoder.ln.weight"], w["decoder.ln.bias"])
    return x @ emb.T


def main():
    out = sys.argv[1]
    base = sys.argv[2] if len(sys.argv) > 2 else None
    os.makedirs(out, exist_ok=True)
    header, _ = header_bytes(base)
    rng = np.random.default_rng(1234)
    weights = make_weights(rng)
    mel = np.clip(rng.normal(0, 0.5, (HP["n_mels"], 2 * HP["n_audio_ctx"])), -1.5, 1.5).astype(np.float32)
    mel.tofile(os.path.join(out, "mel.f32"))
    # sot, en, transcribe, notimestamps, then ordinary tokens
    tokens = np.array([50258, 50259, 50359, 50363, 440, 1000, 23, 50257 - 1], dtype="<i4")
    tokens.tofile(os.path.join(out, "tokens.i32"))
    kinds = sys.argv[3].split(",") if len(sys.argv) > 3 else list(TYPES)
    for kind in kinds:
        writer = Writer(kind)
        for name, array in weights.items():
            writer.tensor(name, array, storage_kind(name, array, kind))
        with open(os.path.join(out, "model-%s.bin" % kind), "wb") as f:
            f.write(header)
            for p in writer.parts:
                f.write(p)
        encoded = encode(writer.weights, mel.astype(np.float64))
        encoded.astype("<f4").tofile(os.path.join(out, "encoded-%s.f32" % kind))
        decode(writer.weights, tokens, encoded, kind != "f32").astype("<f4").tofile(os.path.join(out, "logits-%s.f32" % kind))


if __name__ == "__main__":
    main()

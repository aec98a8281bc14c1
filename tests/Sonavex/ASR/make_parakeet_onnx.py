#!/usr/bin/env python3
"""Builds Parakeet TDT model sets in the layout of the public ONNX export, with random weights.

Usage: make_parakeet_onnx.py OUTPUT_FOLDER [--preset tests|real] [--only-encoder] [--int8]
                             [--layers N] [--d-model N] [--heads N] [--seconds S] [--seed N]

The architecture is the recogniser's at a chosen size: a log-mel front end (pre-emphasis, ONNX
STFT, 128 mel bands, per-feature normalisation), a FastConformer encoder (8x depthwise-striding
convolution subsampling, relative-position multi-head attention, convolution module with
pointwise and depthwise convolutions, GLU, batch norm and Swish, macaron feed-forward blocks)
and a two-layer LSTM prediction network with the token-and-duration joint.

The tests preset writes, under OUTPUT_FOLDER:
  parakeet-tdt-0.6b-v3-onnx/  nemo128.onnx, encoder-model.onnx + encoder-model.onnx.data,
                              encoder-model.int8.onnx, decoder_joint-model.onnx,
                              decoder_joint-model.int8.onnx, vocab.txt (8192 tokens + <blk>),
                              config.json
  parakeet-tdt-0.6b-v2-onnx/  the same with 1024 tokens + <blk>
  reference/                  inputs and PyTorch outputs of every graph (array files: int32
                              ONNX element type, int32 rank, int64 dimensions, little-endian
                              data), STFT and DFT cases, and the speech.wav recording with the
                              text the weights give it (speech-v3.txt, speech-v2.txt)
The real preset writes only encoder-model.onnx(.data) of the recogniser's size (24 layers,
d_model 1024, 8 heads) into OUTPUT_FOLDER, with a position table covering --seconds of audio,
and reference inputs of 10 s and 60 s.

Exits with 77 when torch, onnx or numpy is missing.
"""
import argparse
import json
import math
import os
import struct
import sys
import wave

try:
    import numpy as np
    import onnx
    import torch
    import torch.nn as nn
    import torch.nn.functional as F
except ImportError:
    sys.exit(77)

torch.set_grad_enabled(False)
OPSET = 17

# ---- array files ---------------------------------------------------------------------------

NP_TO_ONNX = {np.dtype(np.float32): 1, np.dtype(np.uint8): 2, np.dtype(np.int8): 3, np.dtype(np.int32): 6,
              np.dtype(np.int64): 7, np.dtype(np.bool_): 9, np.dtype(np.float64): 11}


def write_array(path, a):
    a = np.ascontiguousarray(np.asarray(a))
    with open(path, "wb") as f:
        f.write(struct.pack("<ii", NP_TO_ONNX[a.dtype], a.ndim))
        for d in a.shape:
            f.write(struct.pack("<q", d))
        f.write(a.astype(a.dtype.newbyteorder("<")).tobytes())


def write_case(folder, name, arrays):
    os.makedirs(folder, exist_ok=True)
    for key, value in arrays.items():
        if isinstance(value, torch.Tensor):
            value = value.numpy()
        write_array(os.path.join(folder, "%s.%s.bin" % (name, key)), value)


# ---- quantised layers -----------------------------------------------------------------------
# The int8 graphs quantise activations per tensor at run time (DynamicQuantizeLinear) and hold
# weights as symmetric int8 per tensor. The PyTorch side computes exactly what the ONNX
# operators define, so the exported graph and this module agree.

def dynamic_quantize(x):
    lo = torch.clamp(x.min(), max=0.0)
    hi = torch.clamp(x.max(), min=0.0)
    scale = (hi - lo) / 255.0
    if float(scale) == 0.0:
        scale = torch.ones((), dtype=torch.float32)
    zero = torch.clamp(torch.round((0.0 - lo) / scale), 0, 255)
    q = torch.clamp(torch.round(x / scale) + zero, 0, 255)
    return q, scale.to(torch.float32), zero


def quantize_weight(w):
    scale = (w.abs().max() / 127.0).to(torch.float32)
    q = torch.clamp(torch.round(w / scale), -127, 127).to(torch.int8)
    return q, scale


class DqMatMulFn(torch.autograd.Function):
    @staticmethod
    def forward(ctx, x, wq, wscale, wzero):
        q, s, z = dynamic_quantize(x)
        acc = torch.matmul((q - z).double(), (wq.double() - wzero.double()))
        return acc.float() * (s * wscale)

    @staticmethod
    def symbolic(g, x, wq, wscale, wzero):
        q, s, z = g.op("DynamicQuantizeLinear", x, outputs=3)
        acc = g.op("MatMulInteger", q, wq, z, wzero)
        accf = g.op("Cast", acc, to_i=1)
        return g.op("Mul", accf, g.op("Mul", s, wscale))


class QLinear(nn.Module):
    def __init__(self, linear):
        super().__init__()
        q, s = quantize_weight(linear.weight.t().contiguous())
        self.register_buffer("wq", q)
        self.register_buffer("wscale", s.reshape(()))
        self.register_buffer("wzero", torch.zeros((), dtype=torch.int8))
        self.bias = None if linear.bias is None else nn.Parameter(linear.bias.clone())

    def forward(self, x):
        y = DqMatMulFn.apply(x, self.wq, self.wscale, self.wzero)
        return y if self.bias is None else y + self.bias


class DqConvFn(torch.autograd.Function):
    @staticmethod
    def forward(ctx, x, wq, wscale, wzero, stride, padding, groups, dims):
        q, s, z = dynamic_quantize(x)
        conv = F.conv1d if dims == 1 else F.conv2d
        acc = conv((q - z).double(), wq.double() - wzero.double(), None, stride, padding, 1, groups)
        return acc.float() * (s * wscale)

    @staticmethod
    def symbolic(g, x, wq, wscale, wzero, stride, padding, groups, dims):
        q, s, z = g.op("DynamicQuantizeLinear", x, outputs=3)
        kernel = list(wq.type().sizes()[2:])
        acc = g.op("ConvInteger", q, wq, z, wzero, group_i=groups, kernel_shape_i=kernel,
                   strides_i=[stride] * dims, pads_i=[padding] * (2 * dims), dilations_i=[1] * dims)
        accf = g.op("Cast", acc, to_i=1)
        return g.op("Mul", accf, g.op("Mul", s, wscale))


class QConv(nn.Module):
    def __init__(self, conv):
        super().__init__()
        q, s = quantize_weight(conv.weight)
        self.register_buffer("wq", q)
        self.register_buffer("wscale", s.reshape(()))
        self.register_buffer("wzero", torch.zeros((), dtype=torch.int8))
        self.bias = None if conv.bias is None else nn.Parameter(conv.bias.clone())
        self.stride = conv.stride[0]
        self.padding = conv.padding[0]
        self.groups = conv.groups
        self.dims = conv.weight.dim() - 2

    def forward(self, x):
        y = DqConvFn.apply(x, self.wq, self.wscale, self.wzero, self.stride, self.padding, self.groups, self.dims)
        if self.bias is None:
            return y
        return y + self.bias.reshape([1, -1] + [1] * self.dims)


class FakeQuantFn(torch.autograd.Function):
    """QuantizeLinear then DequantizeLinear with a fixed uint8 scale and zero point."""

    @staticmethod
    def forward(ctx, x, scale, zero):
        q = torch.clamp(torch.round(x / scale) + zero.float(), 0, 255)
        return (q - zero.float()) * scale

    @staticmethod
    def symbolic(g, x, scale, zero):
        q = g.op("QuantizeLinear", x, scale, zero)
        return g.op("DequantizeLinear", q, scale, zero)


class QEmbedding(nn.Module):
    """An embedding table held as int8 rows, dequantised after the lookup."""

    def __init__(self, embedding):
        super().__init__()
        q, s = quantize_weight(embedding.weight)
        self.register_buffer("wq", q)
        self.register_buffer("wscale", s.reshape(()))
        self.register_buffer("wzero", torch.zeros((), dtype=torch.int8))

    def forward(self, ids):
        return DequantFn.apply(F.embedding(ids, self.wq), self.wscale, self.wzero)


class DequantFn(torch.autograd.Function):
    @staticmethod
    def forward(ctx, q, scale, zero):
        return (q.float() - zero.float()) * scale

    @staticmethod
    def symbolic(g, q, scale, zero):
        return g.op("DequantizeLinear", q, scale, zero)


def quantize_modules(module):
    for name, child in list(module.named_children()):
        if isinstance(child, nn.Linear):
            setattr(module, name, QLinear(child))
        elif isinstance(child, (nn.Conv1d, nn.Conv2d)):
            setattr(module, name, QConv(child))
        elif isinstance(child, nn.Embedding):
            setattr(module, name, QEmbedding(child))
        else:
            quantize_modules(child)
    return module


# ---- front end ------------------------------------------------------------------------------

class StftFn(torch.autograd.Function):
    """torch.stft of real frames without centring, exported as the ONNX STFT operator."""

    @staticmethod
    def forward(ctx, x, window, n_fft, hop):
        return torch.stft(x, n_fft, hop_length=hop, win_length=n_fft, window=window, center=False, onesided=True,
                          return_complex=False)

    @staticmethod
    def symbolic(g, x, window, n_fft, hop):
        signal = g.op("Unsqueeze", x, g.op("Constant", value_t=torch.tensor([2], dtype=torch.int64)))
        step = g.op("Constant", value_t=torch.tensor(hop, dtype=torch.int64))
        length = g.op("Constant", value_t=torch.tensor(n_fft, dtype=torch.int64))
        spec = g.op("STFT", signal, step, window, length, onesided_i=1)
        return g.op("Transpose", spec, perm_i=[0, 2, 1, 3])


def mel_filters(sample_rate, n_fft, n_mels):
    """Slaney-style mel filter bank with Slaney area normalisation, [n_mels, n_fft/2+1]."""
    def hz_to_mel(f):
        f = np.asanyarray(f, dtype=np.float64)
        mels = f / (200.0 / 3)
        log_t = f >= 1000.0
        mels = np.where(log_t, 15.0 + np.log(np.maximum(f, 1e-10) / 1000.0) / (np.log(6.4) / 27.0), mels)
        return mels

    def mel_to_hz(m):
        m = np.asanyarray(m, dtype=np.float64)
        f = m * (200.0 / 3)
        log_t = m >= 15.0
        return np.where(log_t, 1000.0 * np.exp((np.log(6.4) / 27.0) * (m - 15.0)), f)

    freqs = np.linspace(0, sample_rate / 2, n_fft // 2 + 1)
    mel_pts = mel_to_hz(np.linspace(hz_to_mel(0.0), hz_to_mel(sample_rate / 2), n_mels + 2))
    fdiff = np.diff(mel_pts)
    ramps = mel_pts[:, None] - freqs[None, :]
    weights = np.zeros((n_mels, len(freqs)))
    for i in range(n_mels):
        lower = -ramps[i] / fdiff[i]
        upper = ramps[i + 2] / fdiff[i + 1]
        weights[i] = np.maximum(0, np.minimum(lower, upper))
    enorm = 2.0 / (mel_pts[2:n_mels + 2] - mel_pts[:n_mels])
    weights *= enorm[:, None]
    return weights.astype(np.float32)


class Preprocessor(nn.Module):
    def __init__(self, n_mels=128, sample_rate=16000, n_fft=512, win=400, hop=160):
        super().__init__()
        self.n_fft, self.win, self.hop = n_fft, win, hop
        window = torch.hann_window(win, periodic=False)
        left = (n_fft - win) // 2
        self.register_buffer("window", F.pad(window, (left, n_fft - win - left)))
        self.register_buffer("fb", torch.from_numpy(mel_filters(sample_rate, n_fft, n_mels)).unsqueeze(0))

    def forward(self, waveforms, waveforms_lens):
        n = waveforms.shape[1]
        seq_len = torch.div(waveforms_lens, self.hop, rounding_mode="floor") + 1
        timemask = torch.arange(n).unsqueeze(0) < waveforms_lens.unsqueeze(1)
        x = torch.cat([waveforms[:, :1], waveforms[:, 1:] - 0.97 * waveforms[:, :-1]], dim=1)
        x = x.masked_fill(~timemask, 0.0)
        x = F.pad(x.unsqueeze(1), (self.n_fft // 2, self.n_fft // 2)).squeeze(1)
        spec = StftFn.apply(x, self.window, self.n_fft, self.hop)
        power = spec.pow(2).sum(-1)
        mel = torch.matmul(self.fb, power)
        mel = torch.log(mel + 2.0 ** -24)
        frames = mel.shape[2]
        valid = torch.arange(frames).unsqueeze(0) < seq_len.unsqueeze(1)
        m = valid.unsqueeze(1)
        count = seq_len.to(torch.float32).unsqueeze(1)
        mean = torch.where(m, mel, torch.zeros_like(mel)).sum(2) / count
        centred = mel - mean.unsqueeze(2)
        var = torch.where(m, centred * centred, torch.zeros_like(mel)).sum(2) / (count - 1.0)
        std = torch.sqrt(var) + 1e-5
        features = centred / std.unsqueeze(2)
        features = features.masked_fill(~m, 0.0)
        return features, seq_len


# ---- encoder --------------------------------------------------------------------------------

class Subsampling(nn.Module):
    """8x subsampling with depthwise-striding 2-D convolutions."""

    def __init__(self, feat_in, d_model, channels):
        super().__init__()
        self.conv0 = nn.Conv2d(1, channels, 3, 2, 1)
        self.dw1 = nn.Conv2d(channels, channels, 3, 2, 1, groups=channels)
        self.pw1 = nn.Conv2d(channels, channels, 1)
        self.dw2 = nn.Conv2d(channels, channels, 3, 2, 1, groups=channels)
        self.pw2 = nn.Conv2d(channels, channels, 1)
        freq = feat_in
        for _ in range(3):
            freq = (freq + 2 - 3) // 2 + 1
        self.out = nn.Linear(channels * freq, d_model)

    def forward(self, x, lengths):
        x = x.unsqueeze(1)
        x = F.relu(self.conv0(x))
        x = F.relu(self.pw1(self.dw1(x)))
        x = F.relu(self.pw2(self.dw2(x)))
        b, c, t, f = x.shape
        x = self.out(x.transpose(1, 2).reshape(b, t, c * f))
        lengths = lengths.to(torch.float32)
        for _ in range(3):
            lengths = torch.floor((lengths + 2.0 - 3.0) / 2.0 + 1.0)
        return x, lengths.to(torch.int64)


class RelPositionalEncoding(nn.Module):
    def __init__(self, d_model, max_len):
        super().__init__()
        self.xscale = math.sqrt(d_model)
        positions = torch.arange(max_len - 1, -max_len, -1, dtype=torch.float32).unsqueeze(1)
        div = torch.exp(torch.arange(0, d_model, 2, dtype=torch.float32) * -(math.log(10000.0) / d_model))
        pe = torch.zeros(positions.shape[0], d_model)
        pe[:, 0::2] = torch.sin(positions * div)
        pe[:, 1::2] = torch.cos(positions * div)
        self.register_buffer("pe", pe.unsqueeze(0))
        self.center = max_len

    def forward(self, x):
        t = x.shape[1]
        return x * self.xscale, self.pe[:, self.center - t:self.center + t - 1]


class RelPositionAttention(nn.Module):
    def __init__(self, d_model, heads):
        super().__init__()
        self.h, self.dk = heads, d_model // heads
        self.linear_q = nn.Linear(d_model, d_model)
        self.linear_k = nn.Linear(d_model, d_model)
        self.linear_v = nn.Linear(d_model, d_model)
        self.linear_out = nn.Linear(d_model, d_model)
        self.linear_pos = nn.Linear(d_model, d_model, bias=False)
        self.pos_bias_u = nn.Parameter(torch.randn(heads, self.dk) * 0.1)
        self.pos_bias_v = nn.Parameter(torch.randn(heads, self.dk) * 0.1)

    @staticmethod
    def rel_shift(x):
        b, h, qlen, pos_len = x.shape
        x = F.pad(x, (1, 0))
        x = x.view(b, h, -1, qlen)
        return x[:, :, 1:].view(b, h, qlen, pos_len)

    def forward(self, x, pos_emb, mask):
        b, t, _ = x.shape
        q = self.linear_q(x).view(b, t, self.h, self.dk)
        k = self.linear_k(x).view(b, t, self.h, self.dk).transpose(1, 2)
        v = self.linear_v(x).view(b, t, self.h, self.dk).transpose(1, 2)
        p = self.linear_pos(pos_emb).view(1, -1, self.h, self.dk).transpose(1, 2)
        q_u = (q + self.pos_bias_u).transpose(1, 2)
        q_v = (q + self.pos_bias_v).transpose(1, 2)
        ac = torch.matmul(q_u, k.transpose(-2, -1))
        bd = self.rel_shift(torch.matmul(q_v, p.transpose(-2, -1)))[:, :, :, :t]
        scores = (ac + bd) / math.sqrt(self.dk)
        scores = scores.masked_fill(mask, -10000.0)
        attn = torch.softmax(scores, dim=-1).masked_fill(mask, 0.0)
        out = torch.matmul(attn, v).transpose(1, 2).reshape(b, t, self.h * self.dk)
        return self.linear_out(out)


class FeedForward(nn.Module):
    def __init__(self, d_model, d_ff):
        super().__init__()
        self.linear1 = nn.Linear(d_model, d_ff)
        self.linear2 = nn.Linear(d_ff, d_model)

    def forward(self, x):
        return self.linear2(F.silu(self.linear1(x)))


class ConvModule(nn.Module):
    def __init__(self, d_model, kernel):
        super().__init__()
        self.pointwise1 = nn.Conv1d(d_model, 2 * d_model, 1)
        self.depthwise = nn.Conv1d(d_model, d_model, kernel, 1, (kernel - 1) // 2, groups=d_model)
        self.norm = nn.BatchNorm1d(d_model)
        self.pointwise2 = nn.Conv1d(d_model, d_model, 1)

    def forward(self, x, pad_mask):
        x = self.pointwise1(x.transpose(1, 2))
        x = F.glu(x, dim=1)
        x = x.masked_fill(pad_mask.unsqueeze(1), 0.0)
        x = F.silu(self.norm(self.depthwise(x)))
        return self.pointwise2(x).transpose(1, 2)


class ConformerLayer(nn.Module):
    def __init__(self, d_model, heads, d_ff, kernel):
        super().__init__()
        self.norm_ff1 = nn.LayerNorm(d_model)
        self.ff1 = FeedForward(d_model, d_ff)
        self.norm_att = nn.LayerNorm(d_model)
        self.att = RelPositionAttention(d_model, heads)
        self.norm_conv = nn.LayerNorm(d_model)
        self.conv = ConvModule(d_model, kernel)
        self.norm_ff2 = nn.LayerNorm(d_model)
        self.ff2 = FeedForward(d_model, d_ff)
        self.norm_out = nn.LayerNorm(d_model)

    def forward(self, x, pos_emb, att_mask, pad_mask):
        x = x + 0.5 * self.ff1(self.norm_ff1(x))
        x = x + self.att(self.norm_att(x), pos_emb, att_mask)
        x = x + self.conv(self.norm_conv(x), pad_mask)
        x = x + 0.5 * self.ff2(self.norm_ff2(x))
        return self.norm_out(x)


class Encoder(nn.Module):
    def __init__(self, feat_in, d_model, heads, layers, channels, kernel, max_frames, out_dim):
        super().__init__()
        self.pre = Subsampling(feat_in, d_model, channels)
        self.pos = RelPositionalEncoding(d_model, max_frames)
        self.layers = nn.ModuleList([ConformerLayer(d_model, heads, 4 * d_model, kernel) for _ in range(layers)])
        # A small test encoder is widened to the recogniser's 1024 channels at its output.
        self.proj = nn.Linear(d_model, out_dim) if out_dim != d_model else None

    def forward(self, audio_signal, length):
        x, lengths = self.pre(audio_signal.transpose(1, 2), length)
        x, pos_emb = self.pos(x)
        t = x.shape[1]
        valid = torch.arange(t).unsqueeze(0) < lengths.unsqueeze(1)
        pad_mask = ~valid
        att_mask = ~(valid.unsqueeze(1) & valid.unsqueeze(2))
        att_mask = att_mask.unsqueeze(1)
        for layer in self.layers:
            x = layer(x, pos_emb, att_mask, pad_mask)
        if self.proj is not None:
            x = self.proj(x)
        return x.transpose(1, 2), lengths


# ---- prediction network and joint -----------------------------------------------------------

class DecoderJoint(nn.Module):
    def __init__(self, vocabulary, enc_dim=1024, pred=640, joint=640, durations=5):
        super().__init__()
        self.embed = nn.Embedding(vocabulary + 1, pred)
        self.lstm = nn.LSTM(pred, pred, num_layers=2, batch_first=True)
        self.enc = nn.Linear(enc_dim, joint)
        self.pred = nn.Linear(pred, joint)
        self.out = nn.Linear(joint, vocabulary + 1 + durations)
        self.fake_scale = nn.Parameter(torch.tensor(0.01), requires_grad=False)
        self.fake_zero = nn.Parameter(torch.tensor(128, dtype=torch.uint8), requires_grad=False)
        self.quantized = False

    def forward(self, encoder_outputs, targets, target_length, input_states_1, input_states_2):
        y = self.embed(targets.to(torch.int64))
        if self.quantized:
            y = FakeQuantFn.apply(y, self.fake_scale, self.fake_zero)
        g, (h, c) = self.lstm(y, (input_states_1, input_states_2))
        g = g.transpose(1, 2)
        f = self.enc(encoder_outputs.transpose(1, 2))
        p = self.pred(g.transpose(1, 2))
        z = torch.relu(f.unsqueeze(2) + p.unsqueeze(1))
        return self.out(z), target_length, h, c


def init_random(module, seed, std=None):
    gen = torch.Generator().manual_seed(seed)
    for name, p in module.named_parameters():
        if not p.requires_grad:
            continue
        if p.dim() >= 2:
            fan_in = p[0].numel()
            p.copy_(torch.randn(p.shape, generator=gen) / math.sqrt(fan_in))
        elif name.endswith("weight"):
            p.copy_(1.0 + 0.1 * torch.randn(p.shape, generator=gen))
        else:
            p.copy_(0.1 * torch.randn(p.shape, generator=gen))
    for m in module.modules():
        if isinstance(m, nn.BatchNorm1d):
            m.running_mean.copy_(0.1 * torch.randn(m.running_mean.shape, generator=gen))
            m.running_var.copy_(1.0 + 0.2 * torch.rand(m.running_var.shape, generator=gen))
    return module


# ---- export ---------------------------------------------------------------------------------

def export(module, args, path, input_names, output_names, dynamic_axes, external_data=None):
    tmp = path + ".tmp"
    torch.onnx.export(module, args, tmp, opset_version=OPSET, input_names=input_names, output_names=output_names,
                      dynamic_axes=dynamic_axes, do_constant_folding=True)
    model = onnx.load(tmp)
    for name in os.listdir(os.path.dirname(tmp)):
        pass
    os.remove(tmp)
    if external_data:
        onnx.save_model(model, path, save_as_external_data=True, all_tensors_to_one_file=True,
                        location=external_data, size_threshold=0)
    else:
        onnx.save_model(model, path)
    return model


def op_types(model):
    return sorted({n.op_type for n in model.graph.node})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--preset", default="tests", choices=["tests", "real"])
    ap.add_argument("--layers", type=int)
    ap.add_argument("--d-model", type=int)
    ap.add_argument("--heads", type=int)
    ap.add_argument("--seconds", type=float)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--print-ops", action="store_true")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    if a.preset == "real":
        make_real_encoder(a)
    else:
        make_test_sets(a)


if __name__ == "__main__":
    main()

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
                              data); single-operator cases (STFT, DFT, quantised layers) listed
                              in operator_cases.txt as "name input closeness"; and a recording
                              per generation with the text its weights give it
                              (dictation-v3.wav/.txt/.tokens, dictation-v2.*)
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
    if float(scale) == 0.0:  # an all-zero input quantises to zeros
        return torch.zeros_like(x), scale.to(torch.float32), torch.zeros((), dtype=torch.float32)
    zero = torch.clamp(torch.round((0.0 - lo) / scale), 0, 255)
    q = torch.clamp(torch.round(x / scale) + zero, 0, 255)
    return q, scale.to(torch.float32), zero


def quantize_weight(w):
    scale = (w.abs().max() / 127.0).to(torch.float32)
    q = torch.clamp(torch.round(w / scale), -127, 127).to(torch.int8)
    return q, scale


def quantize_weight_u8(w):
    """Asymmetric uint8 per tensor (what ONNX Runtime's ConvInteger takes for weights)."""
    lo = torch.clamp(w.min(), max=0.0)
    hi = torch.clamp(w.max(), min=0.0)
    scale = ((hi - lo) / 255.0).to(torch.float32)
    zero = torch.clamp(torch.round((0.0 - lo) / scale), 0, 255)
    q = torch.clamp(torch.round(w / scale) + zero, 0, 255).to(torch.uint8)
    return q, scale, zero.to(torch.uint8)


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
        q, s, z = quantize_weight_u8(conv.weight)
        self.register_buffer("wq", q)
        self.register_buffer("wscale", s.reshape(()))
        self.register_buffer("wzero", z.reshape(()))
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
    os.remove(tmp)
    if external_data:
        onnx.save_model(model, path, save_as_external_data=True, all_tensors_to_one_file=True,
                        location=external_data, size_threshold=0)
    else:
        onnx.save_model(model, path)
    return model


PRE_IO = (["waveforms", "waveforms_lens"], ["features", "features_lens"],
          {"waveforms": {0: "batch", 1: "samples"}, "waveforms_lens": {0: "batch"},
           "features": {0: "batch", 2: "frames"}, "features_lens": {0: "batch"}})
ENC_IO = (["audio_signal", "length"], ["outputs", "encoded_lengths"],
          {"audio_signal": {0: "batch", 2: "frames"}, "length": {0: "batch"},
           "outputs": {0: "batch", 2: "encoded_frames"}, "encoded_lengths": {0: "batch"}})
DJ_IO = (["encoder_outputs", "targets", "target_length", "input_states_1", "input_states_2"],
         ["outputs", "prednet_lengths", "output_states_1", "output_states_2"],
         {"encoder_outputs": {0: "batch", 2: "frames"}, "targets": {0: "batch", 1: "tokens"},
          "target_length": {0: "batch"}, "input_states_1": {1: "batch"}, "input_states_2": {1: "batch"},
          "outputs": {0: "batch", 1: "frames", 2: "tokens"}, "prednet_lengths": {0: "batch"},
          "output_states_1": {1: "batch"}, "output_states_2": {1: "batch"}})


def run_export(module, args, path, io, external_data=None):
    return export(module, args, path, io[0], io[1], io[2], external_data)


# ---- vocabulary and decoding ----------------------------------------------------------------

ONSETS = ["", "b", "d", "f", "g", "k", "l", "m", "n", "p", "r", "s", "t", "v", "z", "st", "tr", "pl"]
VOWELS = ["a", "e", "i", "o", "u", "ai", "ou"]
CODAS = ["", "n", "r", "s", "l", "k"]


def vocabulary(size):
    """size pieces: "<unk>" first, then syllables and syllable pairs, with and without the
    word-start mark."""
    syllables = [o + v + c for o in ONSETS for v in VOWELS for c in CODAS]
    pieces = ["<unk>"]
    words = syllables + [a + b for a in syllables for b in syllables[:40]]
    i = 0
    while len(pieces) < size:
        pieces.append(("\u2581" if i % 2 == 0 else "") + words[i // 2])
        i += 1
    return pieces


def write_vocabulary(folder, pieces):
    with open(os.path.join(folder, "vocab.txt"), "w", encoding="utf-8") as f:
        for i, piece in enumerate(pieces):
            f.write("%s %d\n" % (piece, i))
        f.write("<blk> %d\n" % len(pieces))


def tokens_to_text(pieces, tokens):
    text = "".join(pieces[t] for t in tokens if t < len(pieces))
    return text.replace("\u2581", " ").strip(" \t")


class JointSteps:
    """The prediction network and the joint, one step at a time, for reference decoding."""

    def __init__(self, dj, frames):
        self.dj = dj
        self.frames = frames  # [T, 1024]
        self.min_margin = float("inf")
        self.vocabulary = dj.out.out_features - 5

    def decoder(self, token, state):
        y = self.dj.embed(torch.tensor([[token]]))
        g, (h, c) = self.dj.lstm(y, state)
        return self.dj.pred(g)[0, 0], (h, c)

    def joint(self, frame, projection):
        z = torch.relu(self.dj.enc(self.frames[frame]) + projection)
        logits = self.dj.out(z).double()
        tok = logits[:self.vocabulary]
        dur = logits[self.vocabulary:]
        top = torch.topk(tok, 2).values
        dtop = torch.topk(dur, 2).values
        self.min_margin = min(self.min_margin, float(top[0] - top[1]), float(dtop[0] - dtop[1]))
        return int(torch.argmax(tok)), int(torch.argmax(dur))


def tdt_decode(steps, encoded_length, actual_frames, blank, durations=(0, 1, 2, 3, 4), max_symbols=10,
               max_tokens=150):
    """Greedy token-and-duration decoding of one window from a fresh decoder state."""
    if encoded_length <= 1:
        return []
    t = 0
    last = min(encoded_length, actual_frames)
    if t >= last:
        return []
    zero = (torch.zeros(2, 1, 640), torch.zeros(2, 1, 640))
    predictor, dec_state = steps.decoder(blank, zero)
    running_last = None
    emitted = 0
    emission_frame, emissions_there = -1, 0
    safe = min(t, last - 1)
    tokens = []
    while t < last:
        step_state = dec_state
        if predictor is None:
            label = running_last if running_last is not None else blank
            predictor, step_state = steps.decoder(label, step_state)
            dec_state = step_state
        projection = predictor

        def decide():
            token, dbin = steps.joint(safe, projection)
            duration = durations[dbin]
            is_blank = token == blank
            if is_blank and duration == 0:
                duration = 1
            return token, duration, is_blank

        token, duration, is_blank = decide()
        decision_frame = t
        t += duration
        safe = min(t, last - 1)
        while t < last and is_blank:
            decision_frame = t
            token, duration, is_blank = decide()
            t += duration
            safe = min(t, last - 1)
        if t < last and not is_blank:
            emitted += 1
            if emitted > max_tokens:
                break
            tokens.append(token)
            predictor, dec_state = steps.decoder(token, step_state)
            if decision_frame == emission_frame:
                emissions_there += 1
            else:
                emission_frame, emissions_there = decision_frame, 1
            if emissions_there >= max_symbols:
                t = min(t + 1, last - 1)
                safe = min(t, last - 1)
                emissions_there, emission_frame = 0, -1
            running_last = token
    return tokens


# ---- the test sets --------------------------------------------------------------------------

WINDOW = 240000


def synthetic_recording(seed, seconds):
    """A recording-like signal (gliding tones in noise) as 16-bit samples."""
    rng = np.random.default_rng(seed)
    n = int(seconds * 16000)
    t = np.arange(n) / 16000.0
    x = 0.02 * rng.standard_normal(n)
    for _ in range(4):
        f0, f1 = rng.uniform(150, 2500, 2)
        start, length = rng.uniform(0, seconds * 0.7), rng.uniform(0.3, seconds * 0.5)
        env = np.clip(1.0 - np.abs((t - start - length / 2) / (length / 2)), 0, 1)
        x += 0.25 * env * np.sin(2 * np.pi * (f0 * t + (f1 - f0) * t * t / (2 * seconds)))
    return np.clip(np.round(x * 32767), -32768, 32767).astype(np.int16)


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(samples.tobytes())


def transcribe(pre, enc, dj, samples16, blank):
    """What the recogniser's single-window path makes of a recording: (tokens, smallest margin)."""
    audio = torch.from_numpy(samples16.astype(np.float32) / 32767.0)
    n = audio.shape[0]
    padded = torch.zeros(1, WINDOW)
    padded[0, :n] = audio
    feats, feat_len = pre(padded, torch.tensor([n]))
    out, out_len = enc(feats, feat_len)
    steps = JointSteps(dj, out[0].t().contiguous())
    actual = (n + 1279) // 1280
    tokens = tdt_decode(steps, int(out_len[0]), actual, blank)
    return tokens, steps.min_margin


def make_set(folder, pre, enc, enc_q, dj, dj_q, pieces, ref, tag, examples):
    os.makedirs(folder, exist_ok=True)
    run_export(pre, examples["pre"], os.path.join(folder, "nemo128.onnx"), PRE_IO)
    run_export(enc, examples["enc"], os.path.join(folder, "encoder-model.onnx"), ENC_IO,
               external_data="encoder-model.onnx.data")
    run_export(enc_q, examples["enc"], os.path.join(folder, "encoder-model.int8.onnx"), ENC_IO)
    run_export(dj, examples["dj"], os.path.join(folder, "decoder_joint-model.onnx"), DJ_IO)
    run_export(dj_q, examples["dj"], os.path.join(folder, "decoder_joint-model.int8.onnx"), DJ_IO)
    write_vocabulary(folder, pieces)
    with open(os.path.join(folder, "config.json"), "w") as f:
        json.dump({"model_type": "nemo-conformer-tdt", "features_size": 128, "subsampling_factor": 8}, f)
    # The decoder and joint on a few states and frames, as the recogniser calls them.
    gen = torch.Generator().manual_seed(11)
    for name, model in (("decoder_joint", dj), ("decoder_joint-int8", dj_q)):
        args = (torch.randn(1, 1024, 1, generator=gen), torch.tensor([[len(pieces) // 3]], dtype=torch.int32),
                torch.tensor([1], dtype=torch.int32), torch.randn(2, 1, 640, generator=gen) * 0.5,
                torch.randn(2, 1, 640, generator=gen) * 0.5)
        outs = model(*args)
        write_case(ref, "%s-%s" % (tag, name), dict(zip(DJ_IO[0] + DJ_IO[1], list(args) + list(outs))))


def make_test_sets(a):
    out = a.out
    ref = os.path.join(out, "reference")
    os.makedirs(ref, exist_ok=True)
    d_model = a.d_model or 96
    heads = a.heads or 4
    layers = a.layers or 2
    max_frames = int((a.seconds or 35.0) * 12.5) + 2
    pre = Preprocessor().eval()
    enc = init_random(Encoder(128, d_model, heads, layers, 32, 9, max_frames, 1024).eval(), a.seed)
    enc_q = quantize_modules(init_random(Encoder(128, d_model, heads, layers, 32, 9, max_frames, 1024).eval(), a.seed))

    # Front end and encoder references on a recording of 7.3 s inside a 15 s window.
    samples = synthetic_recording(100, 7.3)
    audio = torch.zeros(1, WINDOW)
    audio[0, :len(samples)] = torch.from_numpy(samples.astype(np.float32) / 32767.0)
    lens = torch.tensor([len(samples)])
    feats, feat_len = pre(audio, lens)
    write_case(ref, "nemo128", {"waveforms": audio, "waveforms_lens": lens, "features": feats,
                                "features_lens": feat_len})
    for name, model in (("encoder", enc), ("encoder-int8", enc_q)):
        o, ol = model(feats, feat_len)
        write_case(ref, name, {"audio_signal": feats, "length": feat_len, "outputs": o, "encoded_lengths": ol})
    short = (torch.randn(1, 16000, generator=torch.Generator().manual_seed(5)) * 0.1, torch.tensor([15000]))
    enc_example = (feats[:, :, :301].contiguous(), torch.tensor([280]))
    dj_example = (torch.randn(1, 1024, 1), torch.tensor([[5]], dtype=torch.int32), torch.tensor([1], dtype=torch.int32),
                  torch.zeros(2, 1, 640), torch.zeros(2, 1, 640))
    examples = {"pre": short, "enc": enc_example, "dj": dj_example}

    for tag, size, seed in (("v3", 8192, a.seed + 10), ("v2", 1024, a.seed + 20)):
        pieces = vocabulary(size)
        dj = init_random(DecoderJoint(size).eval(), seed)
        with torch.no_grad():
            dj.out.weight.mul_(8.0)  # decisive logits, so the text does not hang on rounding
        dj_q = quantize_modules(copy_module(dj))
        dj_q.quantized = True
        folder = os.path.join(out, "parakeet-tdt-0.6b-%s-onnx" % tag)
        make_set(folder, pre, enc, enc_q, dj, dj_q, pieces, ref, tag, examples)
        # A recording whose every decision is clear-cut, and the text it gives.
        for attempt in range(200):
            rec = synthetic_recording(1000 + attempt, 3.2)
            tokens, margin = transcribe(pre, enc, dj, rec, size)
            if margin > 0.02 and 3 <= len(tokens) <= 60:
                break
        else:
            raise SystemExit("no recording with clear decisions found")
        write_wav(os.path.join(ref, "dictation-%s.wav" % tag), rec)
        with open(os.path.join(ref, "dictation-%s.txt" % tag), "w", encoding="utf-8") as f:
            f.write(tokens_to_text(pieces, tokens))
        with open(os.path.join(ref, "dictation-%s.tokens" % tag), "w") as f:
            f.write(" ".join(str(t) for t in tokens))

    make_operator_cases(ref)


def copy_module(m):
    import copy
    return copy.deepcopy(m)


# ---- STFT and DFT cases ---------------------------------------------------------------------

def save_single_node(path, node, inputs, outputs, initializers=()):
    from onnx import helper
    graph = helper.make_graph([node], "g", inputs, outputs, initializer=list(initializers))
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", OPSET)])
    model.ir_version = 8
    onnx.save_model(model, path)


def make_operator_cases(ref):
    """Single STFT and DFT nodes with torch.stft / torch.fft references, and quantised layers."""
    from onnx import TensorProto, helper, numpy_helper
    gen = torch.Generator().manual_seed(21)
    cases = []
    # STFT: real signal, periodic Hann window of a power-of-two and of another length, two-sided.
    for name, n_fft, hop, onesided, length in (("stft_512_hop160", 512, 160, 1, 4000),
                                               ("stft_400_hop100", 400, 100, 1, 2000),
                                               ("stft_twosided_96", 96, 40, 0, 1000)):
        x = torch.randn(2, length, generator=gen)
        window = torch.hann_window(n_fft)
        ref_out = torch.stft(x, n_fft, hop_length=hop, win_length=n_fft, window=window, center=False,
                             onesided=bool(onesided), return_complex=True)
        ref_out = torch.view_as_real(ref_out).permute(0, 2, 1, 3).contiguous()
        node = helper.make_node("STFT", ["signal", "frame_step", "window", "frame_length"], ["output"],
                                onesided=onesided)
        save_single_node(os.path.join(ref, name + ".onnx"), node,
                         [helper.make_tensor_value_info("signal", TensorProto.FLOAT, [2, length, 1])],
                         [helper.make_tensor_value_info("output", TensorProto.FLOAT, None)],
                         [numpy_helper.from_array(np.array(hop, np.int64), "frame_step"),
                          numpy_helper.from_array(window.numpy(), "window"),
                          numpy_helper.from_array(np.array(n_fft, np.int64), "frame_length")])
        write_case(ref, name, {"signal": x.unsqueeze(2), "output": ref_out})
        cases.append("%s signal scaled" % name)
    # DFT along an inner axis: complex forward, real one-sided, inverse, and a padded length.
    x = torch.randn(3, 48, 5, 2, generator=gen)
    xc = torch.view_as_complex(x.contiguous())
    xr = torch.randn(3, 60, 1, generator=gen)
    for name, inp, attrs, length, expected in (
            ("dft_complex_48", x, {"axis": 1}, None, torch.fft.fft(xc, dim=1)),
            ("dft_real_onesided_60", xr, {"axis": 1, "onesided": 1}, None, torch.fft.rfft(xr[..., 0], dim=1)),
            ("dft_inverse_48", x, {"axis": 1, "inverse": 1}, None, torch.fft.ifft(xc, dim=1)),
            ("dft_padded_64", x, {"axis": 1}, 64, torch.fft.fft(xc, n=64, dim=1))):
        inputs = ["input"] + (["dft_length"] if length else [])
        inits = [numpy_helper.from_array(np.array(length, np.int64), "dft_length")] if length else []
        node = helper.make_node("DFT", inputs, ["output"], **attrs)
        save_single_node(os.path.join(ref, name + ".onnx"), node,
                         [helper.make_tensor_value_info("input", TensorProto.FLOAT, list(inp.shape))],
                         [helper.make_tensor_value_info("output", TensorProto.FLOAT, None)], inits)
        expected = torch.view_as_real(expected).contiguous()
        write_case(ref, name, {"input": inp, "output": expected})
        cases.append("%s input scaled" % name)
    # Quantised layers on their own, where the integer arithmetic is exact.
    for name, layer, shape in (("int8_conv2d_stride2", nn.Conv2d(1, 8, 3, 2, 1), (1, 1, 20, 16)),
                               ("int8_conv2d_depthwise", nn.Conv2d(8, 8, 3, 2, 1, groups=8), (1, 8, 10, 8)),
                               ("int8_conv1d_pointwise", nn.Conv1d(16, 32, 1), (1, 16, 12)),
                               ("int8_conv1d_depthwise_k9", nn.Conv1d(16, 16, 9, 1, 4, groups=16), (1, 16, 12)),
                               ("int8_linear_3d", nn.Linear(300, 24), (1, 5, 300))):
        wrapped = quantize_modules(nn.Sequential(init_random(layer, 31)))
        x = torch.randn(*shape, generator=gen)
        y = wrapped(x)
        export(wrapped, (x,), os.path.join(ref, name + ".onnx"), ["x"], ["output"], None)
        write_case(ref, name, {"x": x, "output": y})
        cases.append("%s x elementwise" % name)
    with open(os.path.join(ref, "operator_cases.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")


# ---- the real-size encoder ------------------------------------------------------------------
# Exporting 600 M parameters through PyTorch would hold them several times over. Instead one
# real-size layer is exported, and its nodes are repeated in the ONNX graph with weights of their
# own, drawn with each tensor's own mean and spread and streamed into the data file.

def make_real_encoder(a):
    from onnx import numpy_helper, TensorProto
    d_model = a.d_model or 1024
    heads = a.heads or 8
    layers = a.layers or 24
    seconds = a.seconds or 60.0
    max_frames = int(seconds * 12.5) + 8
    enc = init_random(Encoder(128, d_model, heads, 1, 256, 9, max_frames, 1024).eval(), a.seed)
    example = (torch.randn(1, 128, 301), torch.tensor([301]))
    tmp = os.path.join(a.out, "one-layer.onnx")
    torch.onnx.export(enc, example, tmp, opset_version=OPSET, input_names=ENC_IO[0], output_names=ENC_IO[1],
                      dynamic_axes=ENC_IO[2], do_constant_folding=True)
    model = onnx.load(tmp)
    os.remove(tmp)
    g = model.graph
    layer_nodes = [n for n in g.node if n.name.startswith("/layers.0/")]
    in_layer = {id(n) for n in layer_nodes}
    produced = {o for n in layer_nodes for o in n.output}
    inits = {t.name: t for t in g.initializer}
    used_outside = {i for n in g.node if id(n) not in in_layer for i in n.input}
    layer_inits = [name for name in dict.fromkeys(i for n in layer_nodes for i in n.input)
                   if name in inits and name not in used_outside]
    outputs_used = [o for o in produced if o in used_outside or o in {v.name for v in g.output}]
    if len(outputs_used) != 1:
        raise SystemExit("the exported layer has %d outputs" % len(outputs_used))
    layer_out = outputs_used[0]
    first = layer_nodes[0]
    # The layer's running input: what its first norm reads (the others are shared masks and the
    # position table).
    layer_in = [i for i in first.input if i not in produced and i not in inits][0]

    rng = np.random.default_rng(a.seed)
    data_name = "encoder-model.onnx.data"
    data = open(os.path.join(a.out, data_name), "wb")
    offset = 0

    def externalise(tensor, array):
        nonlocal offset
        raw = np.ascontiguousarray(array).astype(array.dtype.newbyteorder("<")).tobytes()
        data.write(raw)
        tensor.ClearField("raw_data")
        tensor.ClearField("float_data")
        tensor.data_location = TensorProto.EXTERNAL
        del tensor.external_data[:]
        for k, v in (("location", data_name), ("offset", str(offset)), ("length", str(len(raw)))):
            e = tensor.external_data.add()
            e.key, e.value = k, v
        offset += len(raw)

    new_nodes, new_inits = [], []
    previous = layer_in
    for k in range(layers):
        rename = {layer_in: previous}
        for name in layer_inits:
            original = numpy_helper.to_array(inits[name])
            if k == 0:
                array = original
            else:
                array = (rng.standard_normal(original.shape) * float(original.std()) + float(original.mean()))
                array = array.astype(original.dtype)
            t = numpy_helper.from_array(array, "%s__layer%d" % (name, k))
            externalise(t, array)
            new_inits.append(t)
            rename[name] = t.name
        for n in layer_nodes:
            c = onnx.NodeProto()
            c.CopyFrom(n)
            c.name = n.name.replace("/layers.0/", "/layers.%d/" % k)
            for i, v in enumerate(c.input):
                if v in rename:
                    c.input[i] = rename[v]
                elif v in produced:
                    c.input[i] = "%s__layer%d" % (v, k)
            for i, v in enumerate(c.output):
                c.output[i] = "%s__layer%d" % (v, k)
            new_nodes.append(c)
        previous = "%s__layer%d" % (layer_out, k)
    # Every other weight goes to the data file too.
    kept_inits = []
    for t in g.initializer:
        if t.name in layer_inits:
            continue
        if t.data_type == TensorProto.FLOAT and len(t.dims) >= 1:
            externalise(t, numpy_helper.to_array(t))
        kept_inits.append(t)
    data.close()
    rest = []
    last = layer_nodes[-1]
    for n in g.node:
        if id(n) in in_layer:
            if n is last:  # everything the layers read from outside comes before it
                rest.extend(new_nodes)
            continue
        for i, v in enumerate(n.input):
            if v == layer_out:
                n.input[i] = previous
        rest.append(n)
    del g.node[:]
    g.node.extend(rest)
    del g.initializer[:]
    g.initializer.extend(kept_inits + new_inits)
    onnx.save_model(model, os.path.join(a.out, "encoder-model.onnx"))
    gen = torch.Generator().manual_seed(3)
    for secs in (10, 60):
        frames = secs * 100 + 1
        feats = torch.randn(1, 128, frames, generator=gen)
        write_case(os.path.join(a.out, "reference"), "features-%ds" % secs,
                   {"audio_signal": feats, "length": torch.tensor([frames])})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--preset", default="tests", choices=["tests", "real"])
    ap.add_argument("--layers", type=int)
    ap.add_argument("--d-model", type=int)
    ap.add_argument("--heads", type=int)
    ap.add_argument("--seconds", type=float)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    torch.set_num_threads(4)
    if a.preset == "real":
        make_real_encoder(a)
    else:
        make_test_sets(a)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Builds single com.microsoft DynamicQuantizeLSTM nodes with random 8-bit weights, to compare the
model runtime with ONNX Runtime on them.

Usage: make_dynamic_quantize_lstm.py OUTPUT_FOLDER

Each case becomes OUTPUT_FOLDER/<case>.onnx with its inputs as OUTPUT_FOLDER/<case>.<input>.bin
(int32 element type, int32 rank, int64 dims..., little-endian data); cases.txt lists one case a
line: its name, then its input names separated by commas.
Exits with 77 when onnx or numpy is missing.
"""
import os
import struct
import sys

try:
    import numpy as np
    import onnx
    from onnx import TensorProto, helper, numpy_helper
except ImportError:
    sys.exit(77)

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
rng = np.random.default_rng(20261229)
TYPES = {np.float32: TensorProto.FLOAT, np.int32: TensorProto.INT32, np.int8: TensorProto.INT8,
         np.uint8: TensorProto.UINT8}
LINES = []


def write_array(path, a):
    with open(path, "wb") as f:
        f.write(struct.pack("<ii", TYPES[a.dtype.type], a.ndim))
        for d in a.shape:
            f.write(struct.pack("<q", d))
        f.write(np.ascontiguousarray(a).tobytes())


def case(name, direction="forward", seq=7, batch=2, inp=5, hid=4, signed=True, per_channel=False,
         zero=0, lens=None, states=True, feed_weights=False, **attrs):
    dirs = 2 if direction == "bidirectional" else 1
    g = 4 * hid
    wtype = np.int8 if signed else np.uint8
    # Signed weights keep to seven bits, as exports quantised with a reduced range do: on a
    # processor without VNNI, ONNX Runtime multiplies uint8 activations by int8 weights in pairs
    # summed into 16 bits with saturation, so full-range weights would make the reference itself
    # inexact. The runtime's own integer products are exact over the full range (their tests
    # check that against plain sums).
    lo, hi = (-64, 64) if signed else (0, 256)
    weights = {
        "W": rng.integers(lo, hi, size=(dirs, inp, g)).astype(wtype),
        "R": rng.integers(lo, hi, size=(dirs, hid, g)).astype(wtype),
    }
    scale_shape = (dirs, g) if per_channel else (dirs,)
    for m, typical in (("W", 0.6 / np.sqrt(inp)), ("R", 0.6 / np.sqrt(hid))):
        weights[m + "_scale"] = (typical / 128 * rng.uniform(0.5, 1.5, size=scale_shape)).astype(np.float32)
        weights[m + "_zero_point"] = np.full(scale_shape, zero, dtype=wtype)
    feeds = {"X": rng.standard_normal((seq, batch, inp)).astype(np.float32),
             "B": (0.3 * rng.standard_normal((dirs, 8 * hid))).astype(np.float32)}
    if lens is not None:
        feeds["sequence_lens"] = np.array(lens, dtype=np.int32)
    if states:
        feeds["initial_h"] = (0.5 * rng.standard_normal((dirs, batch, hid))).astype(np.float32)
        feeds["initial_c"] = (0.5 * rng.standard_normal((dirs, batch, hid))).astype(np.float32)
    order = ["X", "W", "R", "B", "sequence_lens", "initial_h", "initial_c", "P",
             "W_scale", "W_zero_point", "R_scale", "R_zero_point"]
    if feed_weights:
        feeds.update(weights)
        initializers = []
    else:
        initializers = [numpy_helper.from_array(v, k) for k, v in weights.items()]
    node = helper.make_node("DynamicQuantizeLSTM", [n if n in feeds or n in weights else "" for n in order],
                            ["Y", "Y_h", "Y_c"], domain="com.microsoft", hidden_size=hid, direction=direction,
                            **attrs)
    inputs = [helper.make_tensor_value_info(k, TYPES[v.dtype.type], list(v.shape)) for k, v in feeds.items()]
    outputs = [helper.make_tensor_value_info(k, TensorProto.FLOAT, None) for k in ("Y", "Y_h", "Y_c")]
    graph = helper.make_graph([node], name, inputs, outputs, initializers)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17), helper.make_opsetid("com.microsoft", 1)])
    model.ir_version = 8
    onnx.save(model, os.path.join(OUT, name + ".onnx"))
    for k, v in feeds.items():
        write_array(os.path.join(OUT, f"{name}.{k}.bin"), v)
    LINES.append(name + " " + ",".join(feeds))


case("forward_int8_per_direction")
case("bidirectional_int8_per_channel", direction="bidirectional", per_channel=True)
case("reverse_uint8_zero_point", direction="reverse", signed=False, zero=131, per_channel=True, states=False)
case("bidirectional_uint8_fed_weights", direction="bidirectional", signed=False, zero=120, feed_weights=True,
     seq=11, batch=1, inp=9, hid=6)
case("forward_sequence_lengths", lens=[7, 3], seq=7, batch=2)
case("bidirectional_clip", direction="bidirectional", clip=0.7, batch=1)
case("bidirectional_int8_wide", direction="bidirectional", per_channel=True, seq=6, batch=2, inp=37, hid=20)
with open(os.path.join(OUT, "cases.txt"), "w") as f:
    f.write("\n".join(LINES) + "\n")

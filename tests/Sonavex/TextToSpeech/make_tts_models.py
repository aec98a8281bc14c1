#!/usr/bin/env python3
"""Builds small synthesis models that follow the Kokoro model contract, for the synthesis tests.

Usage: make_tts_models.py OUTPUT_FOLDER

Inputs of every model: input_ids [1,T] int32, attention_mask [1,T] int32, ref_s [1,R] float,
random_phases [1,9] float. Outputs: audio [1,T*600] float, where the 600 samples of token slot j
all hold (input_ids[j] + 1) * attention_mask[j] * ref_s[0] + sum(random_phases); and
audio_length_samples [1] int32.

kokoro/kokoro_21_5s.mlmodelc (T=40) and kokoro/kokoro_21_15s.mlmodelc (T=100), R=8: the stated
  length is sum(attention_mask) * 600, so a chunk of n ids yields n * 600 valid samples.
Scripted.mlmodelc (T=100, R=4): the stated length is int(ref_s[1]), so a test sets it.
NoLength.mlmodelc (T=200, R=4): no audio_length_samples output (120,000 samples).
NoAudio.mlmodelc (T=10, R=4): its only output is named "waveform".
Undeclared.mlmodelc: input_ids and ref_s of open length, so their sizes are not declared.
Broken.mlmodelc (T=10, R=4): loads, but every prediction fails inside the graph.
Exits with 77 when onnx or numpy is missing.
"""
import os
import sys

try:
    import numpy as np
    import onnx
    from onnx import TensorProto, helper, numpy_helper
except ImportError:
    sys.exit(77)

OUT = sys.argv[1]
S = 600
F = TensorProto.FLOAT
I32 = TensorProto.INT32


def c64(name, values):
    return numpy_helper.from_array(np.array(values, dtype=np.int64), name)


def cf(name, values):
    return numpy_helper.from_array(np.array(values, dtype=np.float32), name)


def save(folder, name, nodes, inputs, outputs, inits):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    path = os.path.join(OUT, folder, name + ".mlmodelc")
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "coremldata.bin"), "wb") as f:
        f.write(b"onnx")
    onnx.save_model(model, os.path.join(path, "model.onnx"))


def contract_model(folder, name, T, R, length="mask", audio_name="audio", declare=True):
    t_dim = T if declare else "tokens"
    r_dim = R if declare else "reference"
    inputs = [
        helper.make_tensor_value_info("input_ids", I32, [1, t_dim]),
        helper.make_tensor_value_info("attention_mask", I32, [1, t_dim]),
        helper.make_tensor_value_info("ref_s", F, [1, r_dim]),
        helper.make_tensor_value_info("random_phases", F, [1, 9]),
    ]
    inits = [
        cf("one", [1.0]),
        cf("frame", [float(S)]),
        c64("s0", [0]),
        c64("e1", [1]),
        c64("s1", [1]),
        c64("e2", [2]),
        c64("ax1", [1]),
        c64("ax2", [2]),
        c64("expand", [1, 1, S]),
        c64("flat", [1, -1]),
    ]
    nodes = [
        helper.make_node("Cast", ["input_ids"], ["ids_f"], to=F),
        helper.make_node("Cast", ["attention_mask"], ["mask_f"], to=F),
        helper.make_node("Add", ["ids_f", "one"], ["ids_1"]),
        helper.make_node("Mul", ["ids_1", "mask_f"], ["masked"]),
        helper.make_node("Slice", ["ref_s", "s0", "e1", "ax1"], ["scale"]),
        helper.make_node("Mul", ["masked", "scale"], ["scaled"]),
        helper.make_node("ReduceSum", ["random_phases", "ax1"], ["phase"], keepdims=1),
        helper.make_node("Add", ["scaled", "phase"], ["value"]),
        helper.make_node("Unsqueeze", ["value", "ax2"], ["value3"]),
        helper.make_node("Expand", ["value3", "expand"], ["blocks"]),
        helper.make_node("Reshape", ["blocks", "flat"], [audio_name]),
    ]
    outputs = [helper.make_tensor_value_info(audio_name, F, [1, T * S if declare else "samples"])]
    if length == "mask":
        nodes += [
            helper.make_node("ReduceSum", ["mask_f", "ax1"], ["count"], keepdims=0),
            helper.make_node("Mul", ["count", "frame"], ["length_f"]),
            helper.make_node("Cast", ["length_f"], ["audio_length_samples"], to=I32),
        ]
        outputs.append(helper.make_tensor_value_info("audio_length_samples", I32, [1]))
    elif length == "ref":
        nodes += [
            helper.make_node("Slice", ["ref_s", "s1", "e2", "ax1"], ["stated"]),
            helper.make_node("Reshape", ["stated", "e1"], ["stated_1"]),
            helper.make_node("Cast", ["stated_1"], ["audio_length_samples"], to=I32),
        ]
        outputs.append(helper.make_tensor_value_info("audio_length_samples", I32, [1]))
    save(folder, name, nodes, inputs, outputs, inits)


contract_model("kokoro", "kokoro_21_5s", 40, 8)
contract_model("kokoro", "kokoro_21_15s", 100, 8)
contract_model("", "Scripted", 100, 4, length="ref")
contract_model("", "NoLength", 200, 4, length="none")
contract_model("", "NoAudio", 10, 4, length="none", audio_name="waveform")
contract_model("", "Undeclared", 10, 4, length="none", declare=False)


# The token ids reshaped to rows of 7: ten ids never fit, so the graph fails while it runs.
save("", "Broken", [helper.make_node("Cast", ["input_ids"], ["f"], to=F),
                    helper.make_node("Reshape", ["f", "rows"], ["audio"])],
     [helper.make_tensor_value_info("input_ids", I32, [1, 10]),
      helper.make_tensor_value_info("attention_mask", I32, [1, 10]),
      helper.make_tensor_value_info("ref_s", F, [1, 4]),
      helper.make_tensor_value_info("random_phases", F, [1, 9])],
     [helper.make_tensor_value_info("audio", F, [7, "n"])], [c64("rows", [7, -1])])

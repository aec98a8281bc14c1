#!/usr/bin/env python3
"""Builds small recogniser models with scripted behaviour for the speech recognition tests.

Usage: make_asr_models.py OUTPUT_FOLDER [--real-size]

Decoder.mlmodelc: targets [1,1] int32, target_length [1] int32, h_in/c_in [2,1,640] ->
  decoder [1,640,1] filled with the token; h_out = h_in + 1 (counts decoder runs);
  c_out = c_in + token (sums the tokens fed).
DecoderRow.mlmodelc: the same with decoder laid out [1,1,640].
JointDecision.mlmodelc: encoder_step [1,1024,1], decoder_step [1,640,1] -> token_id, token_prob,
  duration ([1,1,1]). The encoder frame scripts the decision: values 0..2 are (token, probability,
  duration class); when the decoder's label (decoder_step[0]) equals value 0, values 3..5 are
  used instead.
JointTwo.mlmodelc: token_id has two elements. JointNoDuration.mlmodelc: no duration output.
set/parakeet-tdt-0.6b-v3-coreml and set/parakeet-tdt-0.6b-v2-coreml: whole model sets (the
  decoder and joint above, a preprocessor, an encoder and parakeet_vocab.json). The audio scripts
  the encoder frames: in each 1280-sample frame, samples 5, 15, .., 55 times 32767 (rounded) give
  the frame's six script values (writers repeat value k over samples 10k..10k+9 and again 640
  samples later, so windows that start 1 or 640 samples off a frame boundary read the same), as (token - blank), probability x 10000, duration class, and the
  same three for the alternative; so silence is a blank of duration class 0 (blank 8192 for v3,
  1024 for v2). Preprocessor: audio_signal [1,240000], audio_length [1] int32 -> mel [1,6,188],
  mel_length [1] int32. Encoder: mel, mel_length -> encoder [1,1024,188], encoder_length [1]
  int32 = ceil(mel_length / 1280).
With --real-size: Decoder.mlmodelc is a 2-layer LSTM of 640 over an embedding of 8193 tokens and
JointDecision.mlmodelc projects both inputs to 640, adds, and takes the arg-max over 8193 tokens
and 5 durations, with random weights.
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
REAL = "--real-size" in sys.argv[2:]
os.makedirs(OUT, exist_ok=True)
H = 640
E = 1024
F = TensorProto.FLOAT
I32 = TensorProto.INT32
I64 = TensorProto.INT64


def save(name, nodes, inputs, outputs, inits=(), out=None):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializer=list(inits))
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    folder = os.path.join(out or OUT, name + ".mlmodelc")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "coremldata.bin"), "wb") as f:
        f.write(b"onnx")
    onnx.save_model(model, os.path.join(folder, "model.onnx"))


def c64(name, values):
    return numpy_helper.from_array(np.array(values, dtype=np.int64), name)


def cf(name, a):
    return numpy_helper.from_array(np.asarray(a, dtype=np.float32), name)


def vi(name, t, shape):
    return helper.make_tensor_value_info(name, t, shape)


decoder_inputs = [vi("targets", I32, [1, 1]), vi("target_length", I32, [1]), vi("h_in", F, [2, 1, H]),
                  vi("c_in", F, [2, 1, H])]


def scripted_decoder(name, out_shape, out=None):
    nodes = [
        helper.make_node("Cast", ["targets"], ["tf"], to=F),
        helper.make_node("Reshape", ["tf", "s111"], ["t111"]),
        helper.make_node("Expand", ["t111", "oshape"], ["decoder"]),
        helper.make_node("Add", ["h_in", "one"], ["h_out"]),
        helper.make_node("Reshape", ["tf", "s111"], ["t3"]),
        helper.make_node("Add", ["c_in", "t3"], ["c_out"]),
    ]
    inits = [c64("s111", [1, 1, 1]), c64("oshape", out_shape), cf("one", [1.0])]
    save(name, nodes, decoder_inputs,
         [vi("decoder", F, out_shape), vi("h_out", F, [2, 1, H]), vi("c_out", F, [2, 1, H])], inits, out)


def scripted_joint(name, two=False, no_duration=False, out=None):
    nodes = [
        helper.make_node("Reshape", ["encoder_step", "sE"], ["e"]),
        helper.make_node("Reshape", ["decoder_step", "sH"], ["d"]),
        helper.make_node("Gather", ["d", "i0"], ["d0"], axis=0),
    ]
    for k in range(6):
        nodes.append(helper.make_node("Gather", ["e", "i%d" % k], ["e%d" % k], axis=0))
    nodes += [
        helper.make_node("Equal", ["d0", "e0"], ["same"]),
        helper.make_node("Where", ["same", "e3", "e0"], ["tok"]),
        helper.make_node("Where", ["same", "e4", "e1"], ["prob"]),
        helper.make_node("Where", ["same", "e5", "e2"], ["dur"]),
        helper.make_node("Reshape", ["tok", "s111"], ["tok3"]),
        helper.make_node("Cast", ["tok3"], ["tok3i"], to=I32),
        helper.make_node("Reshape", ["prob", "s111"], ["token_prob"]),
        helper.make_node("Reshape", ["dur", "s111"], ["dur3"]),
        helper.make_node("Cast", ["dur3"], ["duration"], to=I32),
    ]
    if two:
        nodes.append(helper.make_node("Concat", ["tok3i", "tok3i"], ["token_id"], axis=2))
    else:
        nodes.append(helper.make_node("Identity", ["tok3i"], ["token_id"]))
    inits = [c64("sE", [E]), c64("sH", [H]), c64("s111", [1, 1, 1])] + [c64("i%d" % k, [k]) for k in range(6)]
    outputs = [vi("token_id", I32, [1, 1, 2 if two else 1]), vi("token_prob", F, [1, 1, 1])]
    if not no_duration:
        outputs.append(vi("duration", I32, [1, 1, 1]))
    save(name, nodes, [vi("encoder_step", F, [1, E, 1]), vi("decoder_step", F, [1, H, 1])], outputs, inits, out)


WINDOW = 240000
FRAMES = 188  # encoder frames of one window (the last one partly filled)


def scripted_preprocessor(out, blank):
    nodes = [
        helper.make_node("Pad", ["audio_signal", "pads"], ["padded"]),
        helper.make_node("Reshape", ["padded", "sF"], ["frames"]),
        helper.make_node("Slice", ["frames", "five", "sixtyfive", "ax1", "ten"], ["head"]),
        helper.make_node("Mul", ["head", "full"], ["scaled"]),
        helper.make_node("Round", ["scaled"], ["rounded"]),
        helper.make_node("Mul", ["rounded", "scale"], ["values"]),
        helper.make_node("Add", ["values", "bias"], ["script"]),
        helper.make_node("Transpose", ["script"], ["t"], perm=[1, 0]),
        helper.make_node("Reshape", ["t", "sMel"], ["mel"]),
        helper.make_node("Identity", ["audio_length"], ["mel_length"]),
    ]
    inits = [c64("pads", [0, 0, 0, FRAMES * 1280 - WINDOW]), c64("sF", [FRAMES, 1280]), c64("five", [5]),
             c64("sixtyfive", [65]), c64("ax1", [1]), c64("ten", [10]), cf("full", [32767.0]),
             cf("scale", [1.0, 1e-4, 1.0, 1.0, 1e-4, 1.0]), cf("bias", [blank, 0, 0, blank, 0, 0]),
             c64("sMel", [1, 6, FRAMES])]
    save("Preprocessor", nodes, [vi("audio_signal", F, [1, WINDOW]), vi("audio_length", I32, [1])],
         [vi("mel", F, [1, 6, FRAMES]), vi("mel_length", I32, [1])], inits, out)


def scripted_encoder(out):
    nodes = [
        helper.make_node("Pad", ["mel", "pads"], ["encoder"]),
        helper.make_node("Add", ["mel_length", "r"], ["up"]),
        helper.make_node("Div", ["up", "d"], ["encoder_length"]),
    ]
    inits = [c64("pads", [0, 0, 0, 0, E - 6, 0]), numpy_helper.from_array(np.array([1279], dtype=np.int32), "r"),
             numpy_helper.from_array(np.array([1280], dtype=np.int32), "d")]
    save("Encoder", nodes, [vi("mel", F, [1, 6, FRAMES]), vi("mel_length", I32, [1])],
         [vi("encoder", F, [1, E, FRAMES]), vi("encoder_length", I32, [1])], inits, out)


VOCAB = {"0": "<unk>", "1": "\u2581hel", "2": "lo", "3": "\u2581world", "4": "\u2581the", "5": "\u2581a",
         "6": "\u2581b", "7": "\u2581c", "8": "\u2581d", "9": "\u2581e", "10": "\u2581f", "11": "\u2581g",
         "12": "\u2581h", "13": "\u2581i", "14": "\u2581j", "15": "\u2581k", "16": "\u2581l", "17": "\u2581m",
         "18": "\u2581n", "19": "\u2581o", "20": "\u2581p", "7883": ".", "900": "", "x": "ignored"}


def model_set(folder, blank):
    out = os.path.join(OUT, "set", folder)
    os.makedirs(out, exist_ok=True)
    scripted_preprocessor(out, blank)
    scripted_encoder(out)
    scripted_decoder("Decoder", [1, H, 1], out)
    scripted_joint("JointDecision", out=out)
    import json
    with open(os.path.join(out, "parakeet_vocab.json"), "w", encoding="utf-8") as f:
        json.dump(VOCAB, f, ensure_ascii=False)


def real_decoder():
    rng = np.random.default_rng(7)
    vocab = 8193
    emb = cf("emb", rng.standard_normal((vocab, H)) * 0.1)
    nodes = [
        helper.make_node("Reshape", ["targets", "s1"], ["tok"]),
        helper.make_node("Gather", ["emb", "tok"], ["x2"], axis=0),
        helper.make_node("Reshape", ["x2", "s11H"], ["x"]),
    ]
    inits = [emb, c64("s1", [1]), c64("s11H", [1, 1, H]), c64("ax0", [0])]
    prev = "x"
    for layer in range(2):
        W = cf("W%d" % layer, rng.standard_normal((1, 4 * H, H)) * 0.05)
        R = cf("R%d" % layer, rng.standard_normal((1, 4 * H, H)) * 0.05)
        B = cf("B%d" % layer, np.zeros((1, 8 * H)))
        inits += [W, R, B, c64("st%d" % layer, [layer]), c64("en%d" % layer, [layer + 1])]
        nodes += [
            helper.make_node("Slice", ["h_in", "st%d" % layer, "en%d" % layer, "ax0"], ["h%d" % layer]),
            helper.make_node("Slice", ["c_in", "st%d" % layer, "en%d" % layer, "ax0"], ["c%d" % layer]),
            helper.make_node("LSTM", [prev, "W%d" % layer, "R%d" % layer, "B%d" % layer, "", "h%d" % layer,
                                      "c%d" % layer], ["y%d" % layer, "yh%d" % layer, "yc%d" % layer], hidden_size=H),
            helper.make_node("Reshape", ["y%d" % layer, "s11H"], ["o%d" % layer]),
        ]
        prev = "o%d" % layer
    nodes += [
        helper.make_node("Concat", ["yh0", "yh1"], ["h_out"], axis=0),
        helper.make_node("Concat", ["yc0", "yc1"], ["c_out"], axis=0),
        helper.make_node("Transpose", [prev], ["decoder"], perm=[0, 2, 1]),
    ]
    save("Decoder", nodes, decoder_inputs,
         [vi("decoder", F, [1, H, 1]), vi("h_out", F, [2, 1, H]), vi("c_out", F, [2, 1, H])], inits)


def real_joint():
    rng = np.random.default_rng(8)
    out = 8193 + 5
    inits = [cf("We", rng.standard_normal((E, H)) * 0.03), cf("Wd", rng.standard_normal((H, H)) * 0.03),
             cf("Wo", rng.standard_normal((H, out)) * 0.03), c64("sE", [1, E]), c64("sH", [1, H]),
             c64("z", [0]), c64("v", [8193]), c64("vend", [out]), c64("ax1", [1]), c64("s111", [1, 1, 1])]
    nodes = [
        helper.make_node("Reshape", ["encoder_step", "sE"], ["e"]),
        helper.make_node("Reshape", ["decoder_step", "sH"], ["d"]),
        helper.make_node("MatMul", ["e", "We"], ["pe"]),
        helper.make_node("MatMul", ["d", "Wd"], ["pd"]),
        helper.make_node("Add", ["pe", "pd"], ["s"]),
        helper.make_node("Relu", ["s"], ["r"]),
        helper.make_node("MatMul", ["r", "Wo"], ["logits"]),
        helper.make_node("Slice", ["logits", "z", "v", "ax1"], ["tl"]),
        helper.make_node("Slice", ["logits", "v", "vend", "ax1"], ["dl"]),
        helper.make_node("Softmax", ["tl"], ["tp"], axis=1),
        helper.make_node("ArgMax", ["tp"], ["ti"], axis=1, keepdims=1),
        helper.make_node("ReduceMax", ["tp"], ["pm"], axes=[1], keepdims=1) if False else
        helper.make_node("ReduceMax", ["tp", "ax1"], ["pm"], keepdims=1),
        helper.make_node("ArgMax", ["dl"], ["di"], axis=1, keepdims=1),
        helper.make_node("Reshape", ["ti", "s111"], ["ti3"]),
        helper.make_node("Cast", ["ti3"], ["token_id"], to=I32),
        helper.make_node("Reshape", ["pm", "s111"], ["token_prob"]),
        helper.make_node("Reshape", ["di", "s111"], ["di3"]),
        helper.make_node("Cast", ["di3"], ["duration"], to=I32),
    ]
    save("JointDecision", nodes, [vi("encoder_step", F, [1, E, 1]), vi("decoder_step", F, [1, H, 1])],
         [vi("token_id", I32, [1, 1, 1]), vi("token_prob", F, [1, 1, 1]), vi("duration", I32, [1, 1, 1])], inits)


if REAL:
    real_decoder()
    real_joint()
else:
    scripted_decoder("Decoder", [1, H, 1])
    scripted_decoder("DecoderRow", [1, 1, H])
    scripted_joint("JointDecision")
    scripted_joint("JointTwo", two=True)
    scripted_joint("JointNoDuration", no_duration=True)
    model_set("parakeet-tdt-0.6b-v3-coreml", 8192.0)
    model_set("parakeet-tdt-0.6b-v2-coreml", 1024.0)

#!/usr/bin/env python3
"""Builds small diarizer models with known behaviour for the diarization tests.

Usage: make_diarizer_models.py OUTPUT_FOLDER

Both models see audio in frames of 270 samples (frame f covers samples 270f..270f+269 of the
chunk; 589 frames cover the first 159,030 samples of a 10 s chunk), and tell speakers apart by
the frame's mean value m (a recording's scripted DC offset):

speaker-diarization-coreml/pyannote_segmentation.mlmodelc: "audio" [1,1,160000] -> "segments"
  [1,589,7], scores per frame (0.1 - |m|, m, -m, -1, -1, -1, -1): silence while |m| < 0.05,
  local speaker 0 for a positive offset, local speaker 1 for a negative one.
speaker-diarization-coreml/wespeaker_v2.mlmodelc: "waveform" [3,160000], "mask" [3,589] ->
  "embedding" [3,256]; row 0 = s * u, where s is the mask-weighted mean of the frame means of
  waveform row 0 and u the fixed unit vector (1,...,1)/16 scaled to norm 10; rows 1 and 2 zero.
  So speakers with offsets of opposite sign lie at cosine distance 2, those of one sign at 0.
SegmentationProbe.mlmodelc: "audio" [1,1,160000] -> "segments" [1,1,7] = (sum of all samples,
  sum of samples 100000.., the last sample, 0, 0, 0, 0).
SegmentationEight.mlmodelc: "segments" [1,589,8] (one class too many). SegmentationNoSegments:
  the output is named "scores".
EmbeddingProbe.mlmodelc: "embedding" [3,256], row 0 starting (sum of mask row 0, sum of mask
  rows 1-2, sum of waveform row 0, sum of waveform rows 1-2, mask[0][0], 1), the rest zeros.
EmbeddingFailsAboveFive.mlmodelc: the embedding model above, failing for audio with a sample
  above 5. EmbeddingShort.mlmodelc: "embedding" [1,100]. EmbeddingNoOutput.mlmodelc: the output is named
  "other".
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
F = TensorProto.FLOAT
FRAMES = 589
HOP = 270
CHUNK = 160000


def save(folder, name, nodes, inputs, outputs, inits=()):
    graph = helper.make_graph(nodes, name, inputs, outputs, initializer=list(inits))
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 17)])
    model.ir_version = 8
    path = os.path.join(folder, name + ".mlmodelc")
    os.makedirs(path, exist_ok=True)
    with open(os.path.join(path, "coremldata.bin"), "wb") as f:
        f.write(b"onnx")
    onnx.save_model(model, os.path.join(path, "model.onnx"))


def c64(name, values):
    return numpy_helper.from_array(np.array(values, dtype=np.int64), name)


def cf(name, a):
    return numpy_helper.from_array(np.asarray(a, dtype=np.float32), name)


def vi(name, shape):
    return helper.make_tensor_value_info(name, F, shape)


def frame_means(source, prefix):
    """Nodes turning a [1, 160000]-compatible tensor into frame means [589, 1]."""
    return [
        helper.make_node("Reshape", [source, "flat"], [prefix + "_flat"]),
        helper.make_node("Slice", [prefix + "_flat", "z", "used", "a0"], [prefix + "_used"]),
        helper.make_node("Reshape", [prefix + "_used", "framed"], [prefix + "_frames"]),
        helper.make_node("ReduceMean", [prefix + "_frames"], [prefix + "_means"], axes=[1], keepdims=1),
    ]


frame_inits = [c64("flat", [CHUNK]), c64("z", [0]), c64("used", [FRAMES * HOP]), c64("a0", [0]),
               c64("framed", [FRAMES, HOP])]


def segmentation(folder, name="pyannote_segmentation", classes=7, output="segments"):
    nodes = frame_means("audio", "s") + [
        helper.make_node("Abs", ["s_means"], ["absm"]),
        helper.make_node("Sub", ["t", "absm"], ["c0"]),
        helper.make_node("Neg", ["s_means"], ["c2"]),
        helper.make_node("Mul", ["absm", "zero"], ["z1"]),
        helper.make_node("Add", ["z1", "minus"], ["rest"]),
    ]
    nodes.append(helper.make_node("Concat", ["c0", "s_means", "c2"] + ["rest"] * (classes - 3), ["cat"], axis=1))
    nodes.append(helper.make_node("Reshape", ["cat", "oshape"], [output]))
    inits = frame_inits + [cf("t", [0.1]), cf("zero", [0.0]), cf("minus", [-1.0]),
                           c64("oshape", [1, FRAMES, classes])]
    save(folder, name, nodes, [vi("audio", [1, 1, CHUNK])], [vi(output, [1, FRAMES, classes])], inits)


def embedding(folder, name="wespeaker_v2", fail_above_five=False):
    u = np.full((1, 256), 10.0 / 16.0, dtype=np.float32)
    nodes = [
        helper.make_node("Slice", ["waveform", "z", "one", "a0"], ["w0"]),
        helper.make_node("Slice", ["mask", "z", "one", "a0"], ["m0"]),
    ] + frame_means("w0", "w") + [
        helper.make_node("Reshape", ["w_means", "row"], ["fm"]),
        helper.make_node("Mul", ["fm", "m0"], ["weighted"]),
        helper.make_node("ReduceSum", ["weighted", "a1"], ["ws"], keepdims=1),
        helper.make_node("ReduceSum", ["m0", "a1"], ["ms"], keepdims=1),
        helper.make_node("Add", ["ms", "eps"], ["msafe"]),
        helper.make_node("Div", ["ws", "msafe"], ["s"]),
        helper.make_node("Mul", ["s", "u"], ["e0" if not fail_above_five else "e"]),
    ]
    inits = frame_inits + [c64("one", [1]), c64("a1", [1]), c64("row", [1, FRAMES]), cf("eps", [1e-6]),
                           cf("u", u), cf("zeros", np.zeros((2, 256)))]
    if fail_above_five:
        # A sample above 5 asks for a shape of 257 values, which the 256 cannot take.
        nodes += [
            helper.make_node("ReduceMax", ["waveform"], ["mx"], keepdims=0),
            helper.make_node("Greater", ["mx", "five"], ["big"]),
            helper.make_node("Cast", ["big"], ["bigi"], to=TensorProto.INT64),
            helper.make_node("Reshape", ["bigi", "one"], ["big1"]),
            helper.make_node("Add", ["base", "big1"], ["shape"]),
            helper.make_node("Reshape", ["e", "shape"], ["flat256"]),
            helper.make_node("Reshape", ["flat256", "erow"], ["e0"]),
        ]
        inits += [cf("five", 5.0), c64("base", [256]), c64("erow", [1, 256])]
    nodes.append(helper.make_node("Concat", ["e0", "zeros"], ["embedding"], axis=0))
    save(folder, name, nodes, [vi("waveform", [3, CHUNK]), vi("mask", [3, FRAMES])],
         [vi("embedding", [3, 256])], inits)


def segmentation_probe(folder):
    nodes = [
        helper.make_node("Reshape", ["audio", "flat"], ["a"]),
        helper.make_node("ReduceSum", ["a", "a0"], ["total"], keepdims=1),
        helper.make_node("Slice", ["a", "tail", "end", "a0"], ["t"]),
        helper.make_node("ReduceSum", ["t", "a0"], ["tailsum"], keepdims=1),
        helper.make_node("Slice", ["a", "last", "end", "a0"], ["lastv"]),
        helper.make_node("Concat", ["total", "tailsum", "lastv", "zeros4"], ["v"], axis=0),
        helper.make_node("Reshape", ["v", "oshape"], ["segments"]),
    ]
    inits = [c64("flat", [CHUNK]), c64("a0", [0]), c64("tail", [100000]), c64("end", [CHUNK]),
             c64("last", [CHUNK - 1]), cf("zeros4", np.zeros(4)), c64("oshape", [1, 1, 7])]
    save(folder, "SegmentationProbe", nodes, [vi("audio", [1, 1, CHUNK])], [vi("segments", [1, 1, 7])], inits)


def embedding_probe(folder, name="EmbeddingProbe", output="embedding", short=False):
    nodes = [
        helper.make_node("Slice", ["mask", "z", "one", "a0"], ["m0"]),
        helper.make_node("Slice", ["mask", "one", "three", "a0"], ["mr"]),
        helper.make_node("Slice", ["waveform", "z", "one", "a0"], ["w0"]),
        helper.make_node("Slice", ["waveform", "one", "three", "a0"], ["wr"]),
        helper.make_node("ReduceSum", ["m0"], ["s1"], keepdims=0),
        helper.make_node("ReduceSum", ["mr"], ["s2"], keepdims=0),
        helper.make_node("ReduceSum", ["w0"], ["s3"], keepdims=0),
        helper.make_node("ReduceSum", ["wr"], ["s4"], keepdims=0),
        helper.make_node("Slice", ["m0", "z", "one", "a1"], ["first2"]),
        helper.make_node("Reshape", ["first2", "one1"], ["s5"]),
    ]
    for k in range(1, 5):
        nodes.append(helper.make_node("Reshape", ["s%d" % k, "one1"], ["r%d" % k]))
    width = 100 if short else 256
    nodes += [
        helper.make_node("Concat", ["r1", "r2", "r3", "r4", "s5", "onev", "pad"], ["row0"], axis=0),
        helper.make_node("Reshape", ["row0", "rowshape"], ["row"]),
    ]
    if short:
        nodes.append(helper.make_node("Identity", ["row"], [output]))
        out_shape = [1, width]
    else:
        nodes.append(helper.make_node("Concat", ["row", "zeros"], [output], axis=0))
        out_shape = [3, width]
    inits = [c64("z", [0]), c64("one", [1]), c64("three", [3]), c64("a0", [0]), c64("a1", [1]), c64("one1", [1]),
             cf("onev", [1.0]), cf("pad", np.zeros(width - 6)), c64("rowshape", [1, width]),
             cf("zeros", np.zeros((2, width)))]
    save(folder, name, nodes, [vi("waveform", [3, CHUNK]), vi("mask", [3, FRAMES])], [vi(output, out_shape)], inits)


repo = os.path.join(OUT, "speaker-diarization-coreml")
os.makedirs(repo, exist_ok=True)
segmentation(repo)
embedding(repo)
segmentation_probe(OUT)
embedding(OUT, "EmbeddingFailsAboveFive", fail_above_five=True)
segmentation(OUT, "SegmentationEight", classes=8)
segmentation(OUT, "SegmentationNoSegments", output="scores")
embedding_probe(OUT)
embedding_probe(OUT, "EmbeddingShort", short=True)
embedding_probe(OUT, "EmbeddingNoOutput", output="other")

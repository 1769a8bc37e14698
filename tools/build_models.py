#!/usr/bin/python3
"""Builds Norvane's two reference models and the small models the engine's tests use.

Run with Debian's interpreter (python3-onnx, python3-numpy):

    /usr/bin/python3 tools/build_models.py

The output is the same to the byte on every run: fixed graph, fixed weights, fixed producer
fields, no time stamps. After a change, write the new SHA-256 digests (printed at the end) into
MODEL_SPECS in src/norvane_app/engine/models.cpp; the engine refuses a model whose digest differs.

The reference models are not trained detectors. Each reacts to one simple property of the
384 x 384 input window, so that the whole pipeline can be built and tested end to end. Both
take input 0 as float32 (1, 3, 384, 384), normalised per channel with the ImageNet mean and
standard deviation, undo that normalisation to get pixel values p in 0..1, and return one logit.
The engine adds the model's logit offset (0.99 and -0.7403357915937764) and applies the
logistic function; a probability of 0.65 or more flags the image. Each graph's own bias is
chosen so that the probability reaches 0.65 exactly at the property's flag level:

veridane-v3.onnx, "Veridane v3": fine texture energy.
    E = mean over the window of |p(r, c+1) - p(r, c)| and of |p(r+1, c) - p(r, c)|, averaged
    over the three channels and both directions (0 for a flat image, about 1/3 for independent
    uniform grey noise, 1/2 for noise of pure primaries and secondaries). The logit rises by 20 per
    unit of E and the probability is 0.65 at E = 0.2. A flat image scores about 0.03; ordinary
    photos (E well under 0.1 once shrunk to 440 pixels) stay below 0.2; pixel-level noise and
    very dense fine detail flag. Output 0 has the shape (1, 1).

frontier-aug26.onnx, "Frontier Aug '26": colour saturation.
    S = mean over the window of max(p_red, p_green, p_blue) - min(p_red, p_green, p_blue)
    (0 for any grey, 1 for pure primaries and secondaries). The logit rises by 10 per unit of S
    and the probability is 0.65 at S = 0.5. Grey images score about 0.01, ordinary photos (S
    mostly 0.1 to 0.35) stay low, vivid flat colour flags. Output 0 has the shape (1,).

So a test can make an image that both models flag (saturated pixel noise), that only Veridane
flags (grey pixel noise), that only Frontier flags (a flat primary colour) or that neither flags
(flat grey), and put such a patch into one quadrant of a larger grey image.

Test models (tests/data/models/), each with the same input:
    wide_output.onnx         output 0 of shape (1, 2)
    nan_logit.onnx           output 0 is NaN
    veridane_at_threshold.onnx, frontier_at_threshold.onnx
                             a constant float64 logit whose probability, after the engine adds
                             that model's offset, is exactly 0.65; the first also has a second
                             output of shape (1, 5) that the engine must ignore
    frontier_below_threshold.onnx
                             a constant float64 logit whose probability is the largest double
                             below 0.65
"""

import hashlib
import math
import pathlib
import sys

import numpy as np
import onnx
from onnx import TensorProto, helper, numpy_helper

ROOT = pathlib.Path(__file__).resolve().parent.parent
OPSET = 13
IR_VERSION = 8
THRESHOLD = 0.65
OFFSETS = {"veridane": 0.99, "frontier": -0.7403357915937764}
MEAN = np.array([0.485, 0.456, 0.406], dtype=np.float32).reshape(1, 3, 1, 1)
STD = np.array([0.229, 0.224, 0.225], dtype=np.float32).reshape(1, 3, 1, 1)
# The logit at which the probability is the threshold: ln(0.65 / 0.35).
THRESHOLD_LOGIT = math.log(THRESHOLD / (1.0 - THRESHOLD))


def sigmoid(value):
    # The engine's own formula, so the constant test models hit 0.65 in the same arithmetic.
    if value >= 0:
        return 1.0 / (1.0 + math.exp(-value))
    e = math.exp(value)
    return e / (1.0 + e)


def const(name, array):
    return numpy_helper.from_array(np.asarray(array), name)


def image_input(name):
    return helper.make_tensor_value_info(name, TensorProto.FLOAT, [1, 3, 384, 384])


def finish(graph):
    model = helper.make_model(
        graph,
        producer_name="norvane-build-models",
        producer_version="1",
        opset_imports=[helper.make_opsetid("", OPSET)],
    )
    model.ir_version = IR_VERSION
    onnx.checker.check_model(model)
    return model.SerializeToString()


def pixel_nodes(input_name):
    """Nodes that turn the normalised input back into pixel values p = x * std + mean."""
    return [
        helper.make_node("Mul", [input_name, "std"], ["scaled"]),
        helper.make_node("Add", ["scaled", "mean"], ["p"]),
    ], [const("std", STD), const("mean", MEAN)]


def linear_logit_nodes(measure, slope, flag_level, offset, output):
    """logit = slope * (measure - flag_level) + ln(0.65/0.35) - offset, so that the engine's
    probability sigmoid(logit + offset) is 0.65 exactly where measure = flag_level."""
    bias = np.float32(THRESHOLD_LOGIT - offset - slope * flag_level)
    return [
        helper.make_node("Mul", [measure, "slope"], ["sloped"]),
        helper.make_node("Add", ["sloped", "bias"], [output]),
    ], [const("slope", np.array([slope], dtype=np.float32)), const("bias", np.array([bias]))]


def veridane():
    nodes, inits = pixel_nodes("pixel_values")
    i64 = lambda v: np.array(v, dtype=np.int64)
    inits += [
        const("first", i64([0])), const("second", i64([1])),
        const("last", i64([383])), const("end", i64([384])),
        const("axis_rows", i64([2])), const("axis_cols", i64([3])),
        const("half", np.array([0.5], dtype=np.float32)),
        const("logit_shape", i64([1, 1])),
    ]
    for axis, tag in (("axis_cols", "h"), ("axis_rows", "v")):
        nodes += [
            helper.make_node("Slice", ["p", "second", "end", axis], [f"{tag}_next"]),
            helper.make_node("Slice", ["p", "first", "last", axis], [f"{tag}_this"]),
            helper.make_node("Sub", [f"{tag}_next", f"{tag}_this"], [f"{tag}_diff"]),
            helper.make_node("Abs", [f"{tag}_diff"], [f"{tag}_abs"]),
            helper.make_node("ReduceMean", [f"{tag}_abs"], [f"{tag}_mean"], axes=[1, 2, 3],
                             keepdims=0),
        ]
    nodes += [
        helper.make_node("Add", ["h_mean", "v_mean"], ["both"]),
        helper.make_node("Mul", ["both", "half"], ["energy"]),
    ]
    more, more_inits = linear_logit_nodes("energy", 20.0, 0.2, OFFSETS["veridane"], "flat_logit")
    nodes += more + [helper.make_node("Reshape", ["flat_logit", "logit_shape"], ["logit"])]
    inits += more_inits
    graph = helper.make_graph(
        nodes, "veridane_texture_energy", [image_input("pixel_values")],
        [helper.make_tensor_value_info("logit", TensorProto.FLOAT, [1, 1])], inits)
    return finish(graph)


def frontier():
    nodes, inits = pixel_nodes("image")
    nodes += [
        helper.make_node("ReduceMax", ["p"], ["brightest"], axes=[1], keepdims=1),
        helper.make_node("ReduceMin", ["p"], ["darkest"], axes=[1], keepdims=1),
        helper.make_node("Sub", ["brightest", "darkest"], ["spread"]),
        helper.make_node("ReduceMean", ["spread"], ["saturation"], axes=[1, 2, 3], keepdims=0),
    ]
    more, more_inits = linear_logit_nodes("saturation", 10.0, 0.5, OFFSETS["frontier"], "score")
    nodes += more
    inits += more_inits
    graph = helper.make_graph(
        nodes, "frontier_colour_saturation", [image_input("image")],
        [helper.make_tensor_value_info("score", TensorProto.FLOAT, [1])], inits)
    return finish(graph)


def constant_model(name, values, dtype, extra_output=False):
    """A model whose output 0 is a constant (shape of `values`), whatever the image; the input
    still feeds the graph (times zero), so the runtime sees it used."""
    onnx_type = onnx.mapping.NP_TYPE_TO_TENSOR_TYPE[np.dtype(dtype)]
    values = np.asarray(values, dtype=dtype)
    nodes = [
        helper.make_node("ReduceMean", ["input"], ["level"], axes=[1, 2, 3], keepdims=0),
        helper.make_node("Mul", ["level", "zero"], ["nothing"]),
        helper.make_node("Cast", ["nothing"], ["cast"], to=onnx_type),
        helper.make_node("Add", ["cast", "value"], ["logit"]),
    ]
    inits = [const("zero", np.array([0.0], dtype=np.float32)), const("value", values)]
    outputs = [helper.make_tensor_value_info("logit", onnx_type, list(values.shape))]
    if extra_output:
        nodes.append(helper.make_node("Expand", ["level", "extra_shape"], ["extra"]))
        inits.append(const("extra_shape", np.array([1, 5], dtype=np.int64)))
        outputs.append(helper.make_tensor_value_info("extra", TensorProto.FLOAT, [1, 5]))
    graph = helper.make_graph(nodes, name, [image_input("input")], outputs, inits)
    return finish(graph)


def logit_for(offset, wanted):
    """The double logit nearest ln(0.65/0.35) - offset whose probability is `wanted`
    ("at": exactly 0.65; "below": the largest probability under 0.65)."""
    start = THRESHOLD_LOGIT - offset
    candidates = [start]
    up = down = start
    for _ in range(200):
        up = math.nextafter(up, math.inf)
        down = math.nextafter(down, -math.inf)
        candidates += [up, down]
    if wanted == "at":
        hits = [c for c in candidates if sigmoid(c + offset) == THRESHOLD]
    else:
        below = [c for c in candidates if sigmoid(c + offset) < THRESHOLD]
        best = max(sigmoid(c + offset) for c in below)
        hits = [c for c in below if sigmoid(c + offset) == best]
    if not hits:
        sys.exit(f"no logit gives a probability {wanted} the threshold for offset {offset}")
    return min(hits, key=lambda c: abs(c - start))


def main():
    outputs = {
        ROOT / "models" / "veridane-v3.onnx": veridane(),
        ROOT / "models" / "frontier-aug26.onnx": frontier(),
    }
    tests = ROOT / "tests" / "data" / "models"
    outputs[tests / "wide_output.onnx"] = constant_model("wide_output", [[0.5, -0.5]], np.float32)
    outputs[tests / "nan_logit.onnx"] = constant_model("nan_logit", [[math.nan]], np.float32)
    outputs[tests / "veridane_at_threshold.onnx"] = constant_model(
        "veridane_at_threshold", [[logit_for(OFFSETS["veridane"], "at")]], np.float64,
        extra_output=True)
    outputs[tests / "frontier_at_threshold.onnx"] = constant_model(
        "frontier_at_threshold", [logit_for(OFFSETS["frontier"], "at")], np.float64)
    outputs[tests / "frontier_below_threshold.onnx"] = constant_model(
        "frontier_below_threshold", [logit_for(OFFSETS["frontier"], "below")], np.float64)
    for path, data in outputs.items():
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
        print(f"{hashlib.sha256(data).hexdigest()}  {path.relative_to(ROOT)}")


if __name__ == "__main__":
    main()

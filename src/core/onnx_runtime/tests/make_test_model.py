#!/usr/bin/python3
"""Writes the tiny models the tests run.

  sigmoid  out = sigmoid(r + g + b) over the normalised channels: a 1x1
           convolution with weights 1, 1, 1 and no bias, then a sigmoid
  linear   out = wr*r + wg*g + wb*b + bias (weights and bias given), no
           activation, so the output can leave [0, 1]
  fixed    like sigmoid but with a fixed [1,3,64,48] input

All take input "input" [1,3,H,W] (dynamic H and W unless fixed) and give
output "output" [1,1,H,W].

usage: make_test_model.py KIND OUT.onnx [wr wg wb bias]
"""
import sys

import onnx
from onnx import TensorProto, helper


def build(kind, weights=(1.0, 1.0, 1.0), bias=None):
    h, w = ("height", "width") if kind != "fixed" else (64, 48)
    x = helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, h, w])
    y = helper.make_tensor_value_info("output", TensorProto.FLOAT, [1, 1, h, w])
    inits = [helper.make_tensor("w", TensorProto.FLOAT, [1, 3, 1, 1], list(weights))]
    conv_in = ["input", "w"]
    if bias is not None:
        inits.append(helper.make_tensor("b", TensorProto.FLOAT, [1], [bias]))
        conv_in.append("b")
    if kind == "linear":
        nodes = [helper.make_node("Conv", conv_in, ["output"])]
    else:
        nodes = [helper.make_node("Conv", conv_in, ["z"]), helper.make_node("Sigmoid", ["z"], ["output"])]
    graph = helper.make_graph(nodes, "t", [x], [y], initializer=inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 13)])
    model.ir_version = 7
    onnx.checker.check_model(model)
    return model


if __name__ == "__main__":
    if len(sys.argv) not in (3, 7):
        raise SystemExit(__doc__)
    kind, out = sys.argv[1], sys.argv[2]
    if len(sys.argv) == 7:
        wr, wg, wb, b = map(float, sys.argv[3:])
        m = build(kind, (wr, wg, wb), b)
    else:
        m = build(kind)
    onnx.save(m, out)

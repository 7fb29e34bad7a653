#!/usr/bin/python3
"""Turns the fixed-size U^2-Netp graph into the background-removal model.

The network only sees 320x320 images and its masks degrade when it is run at
other sizes, so the wrapped model takes an image of any size [1,3,H,W],
resizes it (linear) to the network size, runs the network and resizes the
final mask back to H x W. Only the first output (the final mask, already
through a sigmoid) is kept; everything that fed only the side outputs is
pruned.

usage: wrap_u2netp.py SOURCE.onnx DEST.onnx
"""
import sys

import onnx
from onnx import TensorProto, helper

NETWORK_SIZE = 320


def wrap(src_path: str, dst_path: str) -> None:
    model = onnx.load(src_path)
    graph = model.graph
    if len(graph.input) < 1 or len(graph.output) < 1:
        raise SystemExit("unexpected graph: no input or output")
    net_input = graph.input[0].name
    net_output = graph.output[0].name

    # Keep only the nodes the final mask depends on.
    producers = {}
    for node in graph.node:
        for out in node.output:
            producers[out] = node
    needed, stack, seen = set(), [net_output], set()
    while stack:
        name = stack.pop()
        if name in seen:
            continue
        seen.add(name)
        node = producers.get(name)
        if node is None:
            continue
        needed.add(id(node))
        stack.extend(i for i in node.input if i)
    kept_nodes = [n for n in graph.node if id(n) in needed]
    used = {i for n in kept_nodes for i in n.input}
    kept_inits = [t for t in graph.initializer if t.name in used]

    image = helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, "height", "width"])
    mask = helper.make_tensor_value_info("mask", TensorProto.FLOAT, [1, 1, "height", "width"])
    consts = [
        helper.make_tensor("wrap_roi", TensorProto.FLOAT, [0], []),
        helper.make_tensor("wrap_no_scales", TensorProto.FLOAT, [0], []),
        helper.make_tensor("wrap_net_size", TensorProto.INT64, [4], [1, 3, NETWORK_SIZE, NETWORK_SIZE]),
        helper.make_tensor("wrap_one_one", TensorProto.INT64, [2], [1, 1]),
        helper.make_tensor("wrap_hw_start", TensorProto.INT64, [1], [2]),
        helper.make_tensor("wrap_hw_end", TensorProto.INT64, [1], [4]),
    ]
    resize_attrs = dict(mode="linear", coordinate_transformation_mode="half_pixel")
    before = [
        helper.make_node("Resize", ["input", "wrap_roi", "wrap_no_scales", "wrap_net_size"],
                         [net_input], name="wrap_resize_in", **resize_attrs),
    ]
    after = [
        helper.make_node("Shape", ["input"], ["wrap_shape"], name="wrap_shape"),
        helper.make_node("Slice", ["wrap_shape", "wrap_hw_start", "wrap_hw_end"], ["wrap_hw"],
                         name="wrap_hw"),
        helper.make_node("Concat", ["wrap_one_one", "wrap_hw"], ["wrap_out_size"], axis=0,
                         name="wrap_out_size"),
        helper.make_node("Resize", [net_output, "wrap_roi", "wrap_no_scales", "wrap_out_size"],
                         ["mask"], name="wrap_resize_out", **resize_attrs),
    ]

    new_graph = helper.make_graph(before + kept_nodes + after, "u2netp_any_size", [image], [mask],
                                  initializer=consts + kept_inits)
    out = helper.make_model(new_graph, opset_imports=model.opset_import,
                            producer_name="fennlow-wrap-u2netp")
    out.ir_version = model.ir_version
    helper.set_model_props(out, {
        "network": "U2-Netp",
        "network_size": str(NETWORK_SIZE),
        "licence": "Apache-2.0 (weights), see LICENSE-U2NET and NOTICE",
    })
    del out.graph.value_info[:]
    onnx.checker.check_model(out)
    onnx.shape_inference.infer_shapes(out, strict_mode=True)
    onnx.save(out, dst_path)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    wrap(sys.argv[1], sys.argv[2])

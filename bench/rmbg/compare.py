#!/usr/bin/python3
"""Background removal: our pre- and post-processing against the same work
done with Pillow (LANCZOS) + numpy + PNG save, side by side on one photo.

Like for like: both on one thread (Pillow and numpy use one; ours is capped
with --threads, default 1); both PNGs with the same filter strategy (the
adaptive per-row choice, which Pillow always makes) at deflate level 1
(ours: libdeflate; Pillow: zlib, compress_level=1), their file sizes printed
side by side; and the rounds interleaved (ours, Pillow, ours, ...), so a
change in the machine's load hits both alike.

Stages compared (milliseconds, min and median of RUNS rounds):
  1  RGBA 1280x960 -> 384x384, Lanczos3 with premultiplied alpha
  2  normalise into a [1,3,384,384] float tensor (ImageNet statistics)
  4  model output (384x384 floats) -> mask bytes
  5  mask -> 1280x960 (Lanczos3) written as the photo's alpha
  6  8-bit RGBA PNG file, adaptive row filters, deflate level 1
The model itself (stage 3) is reported apart: the whole remove_background
with the shipped model at 384, minus our stages 1, 2, 4 and 5.

The photo is the central 1280x960 of scikit-image's retina.jpg. The model
output is a fixed smooth field with values below 0 and above 1.

usage: compare.py BENCH_BINARY [RUNS] [--threads N]
"""
import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time

import numpy as np
from PIL import Image

W, H, SIZE = 1280, 960, 384
MEAN = np.array([0.485, 0.456, 0.406], dtype=np.float32)
STD = np.array([0.229, 0.224, 0.225], dtype=np.float32)
PHOTO = "/usr/lib/python3/dist-packages/skimage/data/retina.jpg"


def photo():
    im = Image.open(PHOTO).convert("RGBA")
    left, top = (im.width - W) // 2, (im.height - H) // 2
    return im.crop((left, top, left + W, top + H))


def model_output():
    yy, xx = np.mgrid[0:SIZE, 0:SIZE].astype(np.float32)
    r = np.hypot(xx - SIZE / 2, yy - SIZE / 2) / (SIZE / 2)
    return (1.3 - r * 1.2).astype(np.float32)  # from 1.3 at the centre to below 0


STAGES = ("s1", "s2", "s4", "s5", "s6")


def pillow_round(im, out, out_path):
    """One round of the same stages with Pillow + numpy, in milliseconds."""
    a = time.perf_counter()
    small = im.resize((SIZE, SIZE), Image.LANCZOS)
    b = time.perf_counter()
    x = np.asarray(small, dtype=np.float32)[..., :3] / 255.0
    tensor = np.ascontiguousarray(((x - MEAN) / STD).transpose(2, 0, 1)[None])
    c = time.perf_counter()
    mask = (np.clip(out, 0.0, 1.0) * 255.0).astype(np.uint8)
    d = time.perf_counter()
    result = im.copy()  # the copy stands in for the source the pipeline owns
    e = time.perf_counter()
    big = Image.fromarray(mask, "L").resize((W, H), Image.LANCZOS)
    result.putalpha(big)
    f = time.perf_counter()
    result.save(out_path, compress_level=1)
    g = time.perf_counter()
    assert tensor.shape == (1, 3, SIZE, SIZE)
    return {"s1": (b - a) * 1000, "s2": (c - b) * 1000, "s4": (d - c) * 1000, "s5": (f - e) * 1000,
            "s6": (g - f) * 1000}


def ask(proc, command):
    proc.stdin.write(command + "\n")
    proc.stdin.flush()
    line = proc.stdout.readline()
    if not line:
        raise SystemExit(f"{proc.args[0]} ended: {proc.stderr.read()}")
    return json.loads(line)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("binary", help="bench_rmbg_stages from the build")
    ap.add_argument("runs", nargs="?", type=int, default=15)
    ap.add_argument("--threads", type=int, default=1, help="worker threads of ours (default 1, as Pillow)")
    opts = ap.parse_args()
    binary, runs, threads = opts.binary, opts.runs, opts.threads
    im = photo()
    out = model_output()
    ours, theirs = [], []
    with tempfile.TemporaryDirectory() as tmp:
        rgba_path = os.path.join(tmp, "photo.rgba")
        mask_path = os.path.join(tmp, "mask.f32")
        with open(rgba_path, "wb") as f:
            f.write(im.tobytes())
        with open(mask_path, "wb") as f:
            f.write(out.tobytes())
        pillow_png = os.path.join(tmp, "pillow.png")
        proc = subprocess.Popen([binary, rgba_path, str(W), str(H), mask_path, tmp, str(threads)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        try:
            ask(proc, "stages")  # warm-up rounds, not counted
            pillow_round(im, out, pillow_png)
            for i in range(runs):
                # A B, B A, ...: neither side always runs right after the other.
                if i % 2 == 0:
                    ours.append(ask(proc, "stages"))
                    theirs.append(pillow_round(im, out, pillow_png))
                else:
                    theirs.append(pillow_round(im, out, pillow_png))
                    ours.append(ask(proc, "stages"))
            model = ask(proc, f"model {max(3, runs // 3)}")
        finally:
            proc.stdin.close()
            proc.wait()
        png_ours, png_pillow = ours[-1]["png_bytes"], os.path.getsize(pillow_png)

        # Same pixels? Stage 5's output decoded from both files.
        a = np.asarray(Image.open(os.path.join(tmp, "ours.png")))
        b = np.asarray(Image.open(pillow_png))
        same = a.shape == b.shape and int(np.abs(a.astype(int) - b.astype(int)).max()) == 0

    def col(rounds, key):
        return [r[key] for r in rounds]

    def total(r):
        return sum(r[k] for k in STAGES)

    rows = [("1 resize to 384x384", "s1"), ("2 normalise", "s2"), ("4 mask extraction", "s4"),
            ("5 mask resize + alpha", "s5"), ("6 PNG file", "s6")]
    print(f"photo {W}x{H} RGBA, model input {SIZE}x{SIZE}; {runs} interleaved rounds; "
          f"ours on {threads} thread(s), Pillow + numpy on 1; {os.cpu_count()} cores; "
          f"load average {os.getloadavg()[0]:.1f}")
    print(f"{'stage':26}{'ours min':>10}{'median':>9}{'Pillow min':>12}{'median':>9}"
          f"{'ratio min':>11}{'median':>8}")
    for name, key in rows + [("total (1,2,4,5,6)", None)]:
        o = col(ours, key) if key else [total(r) for r in ours]
        t = col(theirs, key) if key else [total(r) for r in theirs]
        ratios = [x / y for x, y in zip(o, t)]
        print(f"{name:26}{min(o):10.2f}{statistics.median(o):9.2f}{min(t):12.2f}{statistics.median(t):9.2f}"
              f"{min(ratios):11.2f}{statistics.median(ratios):8.2f}")
    ratio = statistics.median([total(o) / total(t) for o, t in zip(ours, theirs)])
    print("(ratio: ours / Pillow round by round; below 1 is faster)")
    print(f"PNG sizes (adaptive filters, level 1): ours {png_ours} B, Pillow {png_pillow} B "
          f"({png_ours / png_pillow:.2f}x)")
    print(f"identical result pixels: {'yes' if same else 'no'}")
    stages_ms = sum(statistics.median(col(ours, k)) for k in ("s1", "s2", "s4", "s5"))
    print(f"model (stage 3, shipped model at 384, 1 thread): {model['remove_background'] - stages_ms:.1f} ms "
          f"(whole remove_background {model['remove_background']:.1f} ms)")
    print(f"target ours <= 0.5 x Pillow: {'met' if ratio <= 0.5 else 'NOT met'} ({ratio:.2f})")


if __name__ == "__main__":
    main()

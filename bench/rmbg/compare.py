#!/usr/bin/python3
"""Background removal: our pre- and post-processing against the same work
done with Pillow (LANCZOS) + numpy + PNG save, side by side on one photo.

Stages compared (medians of RUNS, milliseconds):
  1  RGBA 1280x960 -> 384x384, Lanczos3 with premultiplied alpha
  2  normalise into a [1,3,384,384] float tensor (ImageNet statistics)
  4  model output (384x384 floats) -> mask bytes
  5  mask -> 1280x960 (Lanczos3) written as the photo's alpha
  6  8-bit RGBA PNG file
The model itself (stage 3) is reported apart: the whole remove_background
with the shipped model at 384, minus our stages 1, 2, 4 and 5.

The photo is the central 1280x960 of scikit-image's retina.jpg. The model
output is a fixed smooth field with values below 0 and above 1.

usage: compare.py BENCH_BINARY [RUNS]   (bench_rmbg_stages from the build)
"""
import json
import os
import subprocess
import sys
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


def pillow_runs(im, out, runs, out_path):
    t = {k: [] for k in ("s1", "s2", "s4", "s5", "s6", "s6_level1")}
    for _ in range(runs):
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
        result.save(out_path)
        g = time.perf_counter()
        result.save(out_path + ".l1.png", compress_level=1)
        h = time.perf_counter()
        t["s1"].append(b - a)
        t["s2"].append(c - b)
        t["s4"].append(d - c)
        t["s5"].append(f - e)
        t["s6"].append(g - f)
        t["s6_level1"].append(h - g)
        assert tensor.shape == (1, 3, SIZE, SIZE)
    return {k: float(np.median(v)) * 1000 for k, v in t.items()}, os.path.getsize(out_path), \
        os.path.getsize(out_path + ".l1.png")


def main():
    if len(sys.argv) not in (2, 3):
        raise SystemExit(__doc__)
    binary = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) == 3 else 15
    im = photo()
    out = model_output()
    with tempfile.TemporaryDirectory() as tmp:
        rgba_path = os.path.join(tmp, "photo.rgba")
        mask_path = os.path.join(tmp, "mask.f32")
        with open(rgba_path, "wb") as f:
            f.write(im.tobytes())
        with open(mask_path, "wb") as f:
            f.write(out.tobytes())
        ours = json.loads(subprocess.run(
            [binary, rgba_path, str(W), str(H), mask_path, tmp, str(runs)],
            check=True, capture_output=True, text=True).stdout)
        theirs, size6, size1 = pillow_runs(im, out, runs, os.path.join(tmp, "pillow.png"))

        # Same pixels? Stage 5's output decoded from both files.
        a = np.asarray(Image.open(os.path.join(tmp, "ours.png")))
        b = np.asarray(Image.open(os.path.join(tmp, "pillow.png")))
        same = a.shape == b.shape and int(np.abs(a.astype(int) - b.astype(int)).max()) == 0

    rows = [("1 resize to 384x384", "s1"), ("2 normalise", "s2"), ("4 mask extraction", "s4"),
            ("5 mask resize + alpha", "s5"), ("6 PNG file", "s6")]
    print(f"photo {W}x{H} RGBA, model input {SIZE}x{SIZE}, median of {runs} runs, {os.cpu_count()} cores")
    print(f"{'stage':28}{'ours ms':>10}{'Pillow ms':>12}{'ratio':>8}")
    for name, key in rows:
        print(f"{name:28}{ours[key]:10.2f}{theirs[key]:12.2f}{ours[key] / theirs[key]:8.2f}")
    ours_total = sum(ours[k] for _, k in rows)
    theirs_total = sum(theirs[k] for _, k in rows)
    ratio = ours_total / theirs_total
    print(f"{'total (1,2,4,5,6)':28}{ours_total:10.2f}{theirs_total:12.2f}{ratio:8.2f}")
    # The same with Pillow's PNG at its fastest level, ours unchanged.
    theirs_fast = theirs_total - theirs["s6"] + theirs["s6_level1"]
    print(f"{'total, Pillow PNG level 1':28}{ours_total:10.2f}{theirs_fast:12.2f}"
          f"{ours_total / theirs_fast:8.2f}")
    print(f"PNG sizes: ours {ours['png_bytes']} B, Pillow default {size6} B, Pillow level 1 {size1} B")
    print(f"identical result pixels: {'yes' if same else 'no'}")
    model = ours["remove_background"] - (ours["s1"] + ours["s2"] + ours["s4"] + ours["s5"])
    print(f"model (stage 3, shipped model at 384, 1 thread): {model:.1f} ms "
          f"(whole remove_background {ours['remove_background']:.1f} ms)")
    print(f"target ours <= 0.5 x Pillow: {'met' if ratio <= 0.5 else 'NOT met'} ({ratio:.2f})")


if __name__ == "__main__":
    main()

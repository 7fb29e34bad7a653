#!/usr/bin/python3
"""Writes the fixtures of the background-removal tests, made with Pillow.

Resizes: for each case <name>.src (the source pixels) and <name>.ref
(Pillow's LANCZOS result), raw interleaved 8-bit. Sources are seeded noise
with smooth gradients, alpha including fully transparent and opaque pixels.

Images: one small picture (7x5) saved as image.png, .webp (lossless), .gif,
.bmp and .jpg, with its RGBA pixels in image.rgba and the JPEG's
decoded pixels in image.jpg.rgb; a JPEG whose header is cut
(bad_header.jpg); a 16385x1 JPEG (too_wide.jpg).

usage: make_fixtures.py OUTDIR
"""
import os
import sys

import numpy as np
from PIL import Image

CASES = [
    # name, mode, source w x h, target w x h
    ("rgba_down", "RGBA", 131, 97, 40, 33),
    ("rgba_up", "RGBA", 37, 29, 120, 77),
    ("rgba_mixed", "RGBA", 90, 40, 30, 100),
    ("rgba_square", "RGBA", 200, 150, 64, 64),
    ("rgb_down", "RGB", 97, 61, 33, 41),
    ("l_up", "L", 48, 48, 173, 91),
    ("l_width_only", "L", 50, 20, 77, 20),
]


def source(mode, w, h, rng):
    channels = len(mode)
    yy, xx = np.mgrid[0:h, 0:w]
    smooth = (xx * 255 // max(w - 1, 1) + yy * 255 // max(h - 1, 1)) // 2
    noise = rng.integers(0, 256, size=(h, w, channels))
    px = np.where(rng.random((h, w, channels)) < 0.5, noise, smooth[..., None]).astype(np.uint8)
    if mode == "RGBA":
        alpha = px[..., 3]
        alpha[rng.random((h, w)) < 0.15] = 0
        alpha[rng.random((h, w)) < 0.15] = 255
    return px if channels > 1 else px[..., 0]


def main(out_dir):
    os.makedirs(out_dir, exist_ok=True)
    rng = np.random.default_rng(20240611)
    for name, mode, w, h, ow, oh in CASES:
        px = source(mode, w, h, rng)
        ref = Image.fromarray(px, mode).resize((ow, oh), Image.LANCZOS)
        with open(os.path.join(out_dir, name + ".src"), "wb") as f:
            f.write(px.tobytes())
        with open(os.path.join(out_dir, name + ".ref"), "wb") as f:
            f.write(np.asarray(ref).tobytes())

    # A small picture in every format the decoder takes. Few colours, so the
    # GIF palette keeps them exactly.
    colours = np.array([[255, 0, 0, 255], [0, 128, 255, 255], [20, 200, 40, 128], [0, 0, 0, 0]],
                       dtype=np.uint8)
    idx = (np.arange(7)[None, :] + np.arange(5)[:, None]) % 4
    rgba = colours[idx]
    pic = Image.fromarray(rgba, "RGBA")
    with open(os.path.join(out_dir, "image.rgba"), "wb") as f:
        f.write(rgba.tobytes())
    pic.save(os.path.join(out_dir, "image.png"))
    pic.save(os.path.join(out_dir, "image.webp"), lossless=True)
    pic.save(os.path.join(out_dir, "image.gif"))
    pic.convert("RGB").save(os.path.join(out_dir, "image.bmp"))
    pic.convert("RGB").save(os.path.join(out_dir, "image.jpg"), quality=95)
    with open(os.path.join(out_dir, "image.jpg.rgb"), "wb") as f:
        f.write(np.asarray(Image.open(os.path.join(out_dir, "image.jpg")).convert("RGB")).tobytes())
    with open(os.path.join(out_dir, "image.jpg"), "rb") as f:
        jpg = f.read()
    with open(os.path.join(out_dir, "bad_header.jpg"), "wb") as f:
        f.write(jpg[:6])
    # One pixel wider than the JPEG decoder takes.
    Image.new("RGB", (16385, 1)).save(os.path.join(out_dir, "too_wide.jpg"))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    main(sys.argv[1])

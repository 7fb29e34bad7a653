"""An image node: applies one of a few Pillow effects to a picture and writes
the result as a PNG into the editor's image cache."""
import os
import time

from PIL import Image, ImageFilter, ImageOps


class ExampleImageEffect:
    RETURN_TYPES = ["IMAGE_PATH", "STRING"]
    RETURN_NAMES = ["image", "summary"]

    @classmethod
    def INPUT_TYPES(cls):
        return {
            "required": {
                "image": ["IMAGE_PATH", {"tooltip": "The picture to work on"}],
                "effect": [["posterize", "grayscale", "blur", "edges"], {"default": "posterize"}],
                "strength": ["INT", {"default": 3, "min": 1, "max": 8}],
            },
            "optional": {
                "mirror": ["BOOLEAN", {"default": False}],
                "suffix": ["STRING", {"default": "styled"}],
            },
        }

    def run(self, image, effect="posterize", strength=3, mirror=False, suffix="styled",
            image_cache_dir="", temp_dir="", progress=None):
        if progress:
            progress("Reading the picture", 0)
        with Image.open(image) as source:
            picture = ImageOps.exif_transpose(source).convert("RGB")
        if effect == "posterize":
            picture = ImageOps.posterize(picture, max(1, 9 - int(strength)))
        elif effect == "grayscale":
            picture = ImageOps.grayscale(picture).convert("RGB")
        elif effect == "blur":
            picture = picture.filter(ImageFilter.GaussianBlur(radius=int(strength)))
        elif effect == "edges":
            picture = picture.filter(ImageFilter.FIND_EDGES)
        else:
            raise ValueError(f"unknown effect: {effect}")
        if mirror:
            picture = ImageOps.mirror(picture)
        if progress:
            progress("Writing the result", 80)

        out_dir = image_cache_dir or temp_dir
        os.makedirs(out_dir, exist_ok=True)
        stem = os.path.splitext(os.path.basename(image))[0]
        safe_suffix = "".join(c for c in str(suffix) if c.isalnum() or c in "-_") or "styled"
        out_path = os.path.join(out_dir, f"{stem}-{effect}-{safe_suffix}-{time.time_ns()}.png")
        picture.save(out_path, "PNG")
        if progress:
            progress("Done", 100)
        return {"image": out_path, "summary": f"{effect} {picture.width}x{picture.height}"}

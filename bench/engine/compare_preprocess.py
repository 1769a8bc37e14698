#!/usr/bin/python3
"""Times the engine's preprocess and framed_photo_box, and the document reader's prepare,
against the same steps written with Pillow and numpy, on the same in-memory images in the same
run, and prints the ratios.

    /usr/bin/python3 bench/engine/compare_preprocess.py [BUILD_DIR]

BUILD_DIR defaults to build/. The images (7000 x 5000 and 4032 x 3024 synthetic photos) are
written once as raw RGB files for engine_bench, which reads them into memory; Python holds the
same pixels as in-memory Pillow images. Both sides are timed in interleaved rounds (the engine,
then Pillow, seven times), and each figure is the median over the rounds of the medians within
a round. The Pillow side is what a good engineer would write: no copy of the pixels unless a
step changes them, and only the tensor's window resampled.

Before any time is compared, both sides must agree: the same framed photo box; tensors whose
pixels are all within one grey level (both resample with the exact filter; Pillow rounds its
fixed-point weights, the engine sums in floats); and prepared grey images of the same size and
inversion, at least 99.9% of whose pixels are within one grey level (Pillow's grey conversion
rounds its fixed-point weights too).

Targets: preprocess at least 5x and framed_photo_box at least 3x faster than Pillow. The
engine runs with the image-library workers of a scan, and is also timed with one, since Pillow
uses one; that figure, and prepare's, are shown, not held to a target.
"""

import json
import math
import pathlib
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image, ImageOps

ROOT = pathlib.Path(__file__).resolve().parents[2]
SIZES = [(7000, 5000), (4032, 3024)]
MAX_PIXELS = 35_000_000
MEAN = np.array([0.485, 0.456, 0.406], dtype=np.float32)
STD = np.array([0.229, 0.224, 0.225], dtype=np.float32)
ORIENTATION = 0x0112
ROUNDS = 7


def synthetic_photo(width, height):
    """A photo-like RGB image: smooth gradients with fine grain and hard-edged shapes."""
    noise = np.random.default_rng(12345).integers(-8, 8, size=(height, width), dtype=np.int16)
    y, x = np.mgrid[0:height, 0:width]
    shape = ((x // 397) + (y // 311)) % 3 == 0
    r = np.where(shape, 200, 255 * x // width)
    g = np.where(shape, 60, 255 * y // height)
    b = np.where(shape, 90, 128 + 100 * (x - y) // (width + height))
    rgb = np.stack([r, g, b], axis=-1).astype(np.int16) + noise[..., None]
    return np.clip(rgb, 0, 255).astype(np.uint8)


def upright_rgb(img):
    """The image turned by its EXIF orientation and in RGB. Each step copies the pixels, so each
    runs only when it changes something (exif_transpose copies even an upright image)."""
    if img.getexif().get(ORIENTATION, 1) != 1:
        img = ImageOps.exif_transpose(img)
    if img.mode != "RGB":
        img = img.convert("RGB")
    return img


def window(img):
    """The 384 x 384 window of the image scaled to a shorter side of 440, resampled straight
    from the source box it covers: the same pixels as scaling the whole image and cropping."""
    w, h = img.size
    if w == 0 or h == 0 or w * h > MAX_PIXELS:
        raise ValueError("Empty image or above 35 megapixels")
    s = min(w, h)
    nw, nh = round(w * 440 / s), round(h * 440 / s)
    x, y = (nw - 384) // 2, (nh - 384) // 2
    box = (x * w / nw, y * h / nh, (x + 384) * w / nw, (y + 384) * h / nh)
    return img.resize((384, 384), Image.BILINEAR, box=box)


def preprocess(img):
    arr = np.asarray(window(upright_rgb(img)), dtype=np.float32) / 255
    arr = (arr - MEAN) / STD
    return arr.transpose(2, 0, 1)[None]


def thumbnail_size(width, height, limit=360):
    """The size Image.thumbnail picks: inside limit x limit, aspect ratio kept, never enlarged."""
    x, y = min(limit, width), min(limit, height)
    aspect = width / height
    if x / y >= aspect:
        x = max(min(math.floor(y * aspect), math.ceil(y * aspect),
                    key=lambda n: abs(aspect - n / y)), 1)
    else:
        y = max(min(math.floor(x / aspect), math.ceil(x / aspect),
                    key=lambda n: abs(aspect - x / n)), 1)
    return x, y


def longest_band(mask):
    idx = np.flatnonzero(mask)
    if idx.size == 0:
        return None
    gap = max(3, len(mask) // 45)
    runs = np.split(idx, np.flatnonzero(np.diff(idx) > gap) + 1)
    best = max(runs, key=lambda r: r[-1] - r[0])
    return int(best[0]), int(best[-1]) + 1


def flat_border(strip):
    if strip.shape[0] < 3 or strip.shape[1] < 3:
        return False
    centre = np.median(strip.reshape(-1, 3), axis=0)
    close = np.abs(strip - centre).max(axis=2) < 10
    return close.mean() >= 0.86


def framed_photo_box(image):
    width, height = image.size
    if min(width, height) < 144:
        return None
    rgb = image if image.mode == "RGB" else image.convert("RGB")
    if max(width, height) > 360:
        # What Image.thumbnail does, without the copy of the whole image that calling it on a
        # caller's image would need (it works in place).
        rgb = rgb.resize(thumbnail_size(width, height), Image.BILINEAR, reducing_gap=2.0)
    rgb = np.asarray(rgb, dtype=np.int16)
    rows, cols = rgb.shape[:2]
    horizontal = np.abs(np.diff(rgb, axis=1)).max(axis=2) > 6
    vertical = np.abs(np.diff(rgb, axis=0)).max(axis=2) > 6
    ys = longest_band(horizontal.mean(axis=1) > 0.15) if cols > 1 else None
    if ys is None or ys[1] - ys[0] < rows * 0.2:
        return None
    band = vertical[ys[0]:min(rows - 1, ys[1])]
    if band.shape[0] == 0:
        return None
    xs = longest_band(band.mean(axis=0) > 0.15)
    if xs is None or xs[1] - xs[0] < cols * 0.2:
        return None
    (x0, x1), (y0, y1) = xs, ys
    area = (x1 - x0) * (y1 - y0) / (rows * cols)
    if not 0.12 <= area <= 0.88:
        return None
    my0, my1 = y0 + (y1 - y0) // 5, y1 - (y1 - y0) // 5
    mx0, mx1 = x0 + (x1 - x0) // 5, x1 - (x1 - x0) // 5
    depth = max(4, min(rows, cols) // 24)
    sides = flat_border(rgb[my0:my1, max(0, x0 - depth):x0]) and \
        flat_border(rgb[my0:my1, x1:min(cols, x1 + depth)])
    ends = flat_border(rgb[max(0, y0 - depth):y0, mx0:mx1]) and \
        flat_border(rgb[y1:min(rows, y1 + depth), mx0:mx1])
    if not sides and not ends:
        return None
    return (x0 * width // cols, y0 * height // rows,
            -(-x1 * width // cols), -(-y1 * height // rows))


def prepare(img):
    """The reader's preparation: grey, not flat, scaled within its caps, dark text on light."""
    gray = upright_rgb(img).convert("L")
    w, h = gray.size
    if min(w, h) < 36:
        return None
    if np.asarray(gray.resize((80, 80), Image.BICUBIC)).std() < 5:
        return None
    scale = min(2200 / max(w, h), math.sqrt(3_000_000 / (w * h)), 2.0)
    if abs(scale - 1) > 0.05:
        gray = gray.resize((max(1, round(w * scale)), max(1, round(h * scale))), Image.LANCZOS)
    dark = np.asarray(gray.resize((64, 64), Image.BICUBIC)).ravel()
    # The lowest level at which more than half the pixels are at or below it.
    inverted = bool(np.partition(dark, dark.size // 2)[dark.size // 2] < 105)
    return (ImageOps.invert(gray) if inverted else gray), inverted


def same_preparation(path, image):
    """Whether the engine's prepared grey image (written by engine_bench) is Pillow's."""
    ours = path.read_bytes()
    theirs = prepare(image)
    none = ours == b"none\n"
    if none or theirs is None:
        print(f"  prepare: {'none' if none else 'an image'} against "
              f"{'none' if theirs is None else 'an image'}")
        return none and theirs is None
    header, grey = ours.split(b"\n", 1)
    width, height, inverted = map(int, header.split())
    gray, pillow_inverted = theirs
    if (width, height) != gray.size or bool(inverted) != pillow_inverted:
        print(f"  prepare: {width}x{height} inverted {bool(inverted)} against {gray.size} "
              f"inverted {pillow_inverted}")
        return False
    difference = np.abs(np.frombuffer(grey, dtype=np.uint8).astype(np.int16) -
                        np.asarray(gray, dtype=np.int16).ravel())
    close = float((difference <= 1).mean())
    print(f"  prepare: {width}x{height}, inverted {bool(inverted)}, {close:.3%} of the pixels "
          f"within one grey level of Pillow's (largest difference {int(difference.max())})")
    return close >= 0.999


def median_ms(step, image, repeats):
    step(image)  # warm up
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        step(image)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    build = pathlib.Path(sys.argv[1]) if len(sys.argv) > 1 else ROOT / "build"
    program = build / "bench" / "engine_bench"
    if not program.exists():
        sys.exit(f"{program} is missing; build the target engine_bench first")
    with tempfile.TemporaryDirectory() as folder:
        images, args = {}, []
        for w, h in SIZES:
            pixels = synthetic_photo(w, h)
            path = pathlib.Path(folder) / f"{w}x{h}.rgb"
            path.write_bytes(pixels.tobytes())
            images[f"{w}x{h}"] = Image.fromarray(pixels, "RGB")
            args.append(f"--image={w}x{h}:{path}")
        # What the timed steps return, for the comparison below; no benchmark is run.
        subprocess.run([str(program), *args, f"--results={folder}", "--benchmark_filter=^$"],
                       check=True, capture_output=True)
        agreed = True
        for name, image in images.items():
            ours = np.fromfile(pathlib.Path(folder) / f"{name}.tensor", dtype=np.float32)
            levels = np.rint((ours.reshape(3, 384, 384).transpose(1, 2, 0) * STD + MEAN) * 255)
            theirs = np.asarray(window(upright_rgb(image)), dtype=np.float32)
            difference = np.abs(levels - theirs)
            close = float((difference <= 1).mean())
            box = (pathlib.Path(folder) / f"{name}.box").read_text().split()
            box = None if box == ["none"] else tuple(map(int, box))
            same_box = box == framed_photo_box(image)
            print(f"{name}: {close:.2%} of the tensor's pixels within one grey level of "
                  f"Pillow's (largest difference {int(difference.max())}); framed photo box "
                  f"{box} {'agrees' if same_box else 'DIFFERS'}")
            same_grey = same_preparation(pathlib.Path(folder) / f"{name}.prepared", image)
            agreed = agreed and close == 1.0 and same_box and same_grey
        if not agreed:
            sys.exit("the two sides do not compute the same; their times are not comparable")
        # Interleaved rounds: the load of a shared machine changes from minute to minute, so
        # each round times the engine (with a scan's workers and with one), then Pillow, and
        # the figures are the medians over the rounds.
        steps = (("preprocess", preprocess, 5), ("framed_photo_box", framed_photo_box, 3),
                 ("prepare", prepare, None))
        rounds = {"engine": [], "single": [], "pillow": []}
        for _ in range(ROUNDS):
            rounds["engine"].append(run_engine(program, args))
            rounds["single"].append(run_engine(program, args + ["--threads=1"]))
            rounds["pillow"].append({f"{step}/{name}": median_ms(function, image, 3)
                                     for name, image in images.items()
                                     for step, function, _ in steps})
        median = {side: {key: statistics.median(r[key] for r in runs) for key in runs[0]}
                  for side, runs in rounds.items()}
        print(f"medians of {ROUNDS} interleaved rounds")
        print(f"{'step':<30}{'engine ms':>11}{'1 thread':>10}{'Pillow ms':>11}"
              f"{'ratio':>8}{'1 thread':>10}{'target':>8}")
        met = True
        for name in images:
            for step, _, target in steps:
                key = f"{step}/{name}"
                ours, single = median["engine"][key], median["single"][key]
                theirs = median["pillow"][key]
                met = met and (target is None or theirs / ours >= target)
                print(f"{step + ' ' + name:<30}{ours:>11.2f}{single:>10.2f}{theirs:>11.2f}"
                      f"{theirs / ours:>7.1f}x{theirs / single:>9.1f}x"
                      f"{'-' if target is None else str(target) + 'x':>8}")
        print("all targets met" if met else "a target is missed")
        return 0 if met else 1


def run_engine(program, args):
    """Median real time in ms of each engine benchmark over three repetitions."""
    run = subprocess.run(
        [str(program), "--benchmark_format=json", "--benchmark_repetitions=3",
         "--benchmark_report_aggregates_only=true", *args],
        check=True, capture_output=True, text=True)
    times = {}
    for entry in json.loads(run.stdout)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            times[entry["run_name"].removesuffix("/real_time")] = entry["real_time"]
    return times

if __name__ == "__main__":
    sys.exit(main())

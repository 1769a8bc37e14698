"""Peak memory and time of opening an image file for a scan (header, pixel limit, upright RGB
copy) against Pillow opening the same file, in interleaved rounds, each run a fresh process.
Prints per file the medians, the ratios and our peak against the file's RGB size (the target:
at most 1.6 times, one copy of the pixels plus working buffers; files above the pixel limit
are refused from the header, with memory that does not grow with the file).
Usage: open_memory.py [BUILD] [ROUNDS]     (BUILD defaults to build/ of the work tree)"""
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "../../build"))
ROUNDS = int(sys.argv[2]) if len(sys.argv) > 2 else 7
PYTHON = "/usr/bin/python3"  # Debian's, with Debian's Pillow


def photo(path, width, height):
    ppm = subprocess.run([os.path.join(BUILD, "bench/app_photo_ppm"), str(width), str(height)],
                         check=True, capture_output=True).stdout
    with open(path, "wb") as out:
        subprocess.run(["cjpeg", "-quality", "90"], input=ppm, stdout=out, check=True)


def turned(jpeg, path, orientation):
    """The JPEG with an EXIF block that says it is turned."""
    data = open(jpeg, "rb").read()
    tiff = b"MM\x00\x2a\x00\x00\x00\x08\x00\x01" + struct.pack(">HHIHH", 0x0112, 3, 1,
                                                                  orientation, 0) + b"\0\0\0\0"
    app1 = b"Exif\0\0" + tiff
    with open(path, "wb") as out:
        out.write(data[:2] + b"\xff\xe1" + struct.pack(">H", len(app1) + 2) + app1 + data[2:])


def png(path, pixels, colour_type):
    """A PNG of a (height, width, bands) array of uint8 or big-endian uint16."""
    height, width, bands = pixels.shape
    depth = 16 if pixels.dtype.itemsize == 2 else 8
    rows = pixels.reshape(height, width * bands).view(np.uint8).reshape(height, -1)
    raw = np.hstack([np.zeros((height, 1), np.uint8), rows]).tobytes()

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body
                + struct.pack(">I", zlib.crc32(kind + body)))
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour_type,
                                             0, 0, 0)))
        out.write(chunk(b"IDAT", zlib.compress(raw, 1)))
        out.write(chunk(b"IEND", b""))


def many_samples_tiff(path, width, height, samples, rows_per_strip=16):
    """A deflate TIFF with `samples` 8-bit samples per pixel: small on disc, wide in memory."""
    row = np.repeat((np.arange(width) % 256).astype(np.uint8), samples)
    strips = [zlib.compress(np.tile(row, min(rows_per_strip, height - top)).tobytes(), 6)
              for top in range(0, height, rows_per_strip)]
    # Layout: header, the tag arrays, the strips, the directory.
    arrays = [struct.pack("<%dH" % samples, *[8] * samples),          # bits per sample
              struct.pack("<%dH" % (samples - 1), *[0] * (samples - 1)),  # extra samples
              b"\0" * 4 * len(strips),                                  # strip offsets
              struct.pack("<%dI" % len(strips), *map(len, strips))]     # strip byte counts
    at, array_at = 8, []
    for body in arrays:
        array_at.append(at)
        at += len(body)
    offsets = []
    for strip in strips:
        offsets.append(at)
        at += len(strip)
    arrays[2] = struct.pack("<%dI" % len(strips), *offsets)
    directory_at = at + at % 2
    entries = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, samples, array_at[0]),
               (259, 3, 1, 8), (262, 3, 1, 1), (273, 4, len(strips), array_at[2]),
               (277, 3, 1, samples), (278, 4, 1, rows_per_strip),
               (279, 4, len(strips), array_at[3]), (284, 3, 1, 1),
               (338, 3, samples - 1, array_at[1])]
    with open(path, "wb") as out:
        out.write(b"II*\0" + struct.pack("<I", directory_at))
        out.write(b"".join(arrays) + b"".join(strips) + b"\0" * (directory_at - at))
        out.write(struct.pack("<H", len(entries)))
        for tag, kind, count, value in entries:
            short = kind == 3 and count == 1
            out.write(struct.pack("<HHIHH" if short else "<HHII", tag, kind, count, value,
                                  *([0] if short else [])))
        out.write(b"\0\0\0\0")


def sparse_bmp(path, width, height):
    """A 24-bit BMP header followed by a hole as long as its pixels: a huge file, no disc."""
    row = (width * 3 + 3) // 4 * 4
    size = 54 + row * height
    with open(path, "wb") as out:
        out.write(b"BM" + struct.pack("<IHHI", size, 0, 0, 54))
        out.write(struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, row * height,
                              2835, 2835, 0, 0))
        out.truncate(size)


def run(command):
    """(peak KiB, ms, result), or None when the program cannot open the file."""
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        return None
    out = done.stdout.split()
    return int(out[0]), float(out[1]), out[2]


def median(runs, field):
    values = [r[field] for r in runs if r]
    return statistics.median(values) if values else None


def main():
    work = tempfile.mkdtemp()
    files = []

    def add(name, rgb_pixels, make):
        path = os.path.join(work, name)
        make(path)
        files.append((name, path, rgb_pixels))

    jpeg = os.path.join(work, "photo_35mp.jpg")
    add("photo_35mp.jpg", 35_000_000, lambda p: photo(p, 7000, 5000))
    add("photo_35mp_exif6.jpg", 35_000_000, lambda p: turned(jpeg, p, 6))
    rgb = np.asarray(Image.open(jpeg))
    add("photo_35mp.png", 35_000_000, lambda p: png(p, rgb, 2))
    deep = np.dstack([rgb, np.full(rgb.shape[:2], 255, np.uint8)]).astype(">u2") * 257
    add("photo_35mp_rgba16.png", 35_000_000, lambda p: png(p, deep, 6))
    del rgb, deep
    add("samples1000_1mp.tif", 1_000_000, lambda p: many_samples_tiff(p, 1000, 1000, 1000))
    add("photo_50mp.jpg", 0, lambda p: photo(p, 8660, 5774))
    add("photo_100mp.jpg", 0, lambda p: photo(p, 10000, 10000))
    add("blank_100mp.bmp", 0, lambda p: sparse_bmp(p, 10000, 10000))

    ours_cmd = [os.path.join(BUILD, "bench/app_open_image")]
    pillow_cmd = [PYTHON, os.path.join(HERE, "open_pillow.py")]
    print("%-24s %9s %9s %6s %9s %9s %6s %8s  %s" % (
        "file", "ours MiB", "PIL MiB", "ratio", "ours ms", "PIL ms", "ratio", "peak/RGB",
        "result"))
    for name, path, rgb_pixels in files:
        ours, pillow = [], []
        for round_ in range(ROUNDS):
            # Interleaved, and which goes first alternates, so that the machine's load falls
            # on both alike.
            pair = [(ours, ours_cmd), (pillow, pillow_cmd)]
            for into, command in (pair if round_ % 2 == 0 else pair[::-1]):
                into.append(run(command + [path]))
        o_kib, p_kib = median(ours, 0), median(pillow, 0)
        o_ms, p_ms = median(ours, 1), median(pillow, 1)

        def shown(value, scale=1.0, form="%9.0f"):
            return form % (value / scale) if value is not None else "%9s" % "fails"

        def ratio(a, b):
            return "%6.2f" % (a / b) if a is not None and b is not None else "%6s" % "-"
        share = "%.2f" % (o_kib * 1024 / (rgb_pixels * 3)) if rgb_pixels and o_kib else "-"
        outcome = [r[2] if r else "fails" for r in (ours[0], pillow[0])]
        print("%-24s %s %s %s %s %s %s %8s  %s / %s (%d MB file)" % (
            name, shown(o_kib, 1024), shown(p_kib, 1024), ratio(o_kib, p_kib), shown(o_ms),
            shown(p_ms), ratio(o_ms, p_ms), share, outcome[0], outcome[1],
            os.path.getsize(path) // 1_000_000))
    subprocess.run(["rm", "-rf", work])


if __name__ == "__main__":
    main()

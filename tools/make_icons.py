#!/usr/bin/env python3
"""Draws the application's icons: assets/icons/norvane.png (tray picture) and norvane.ico.

The picture is a dark rounded tile with four amber crop corners around a small amber lens, so
it reads as "select an area and look closely" at any tray size. Standard library only, and
deterministic, so the committed files can be made again byte for byte:
    python3 tools/make_icons.py
"""
import os
import struct
import zlib

PAPER = (0x10, 0x13, 0x15)
ACCENT = (0xF2, 0xBA, 0x76)


def coverage(inside, x, y, samples=4):
    """The share of the pixel (x, y) that `inside` covers, by supersampling."""
    hits = 0
    for i in range(samples):
        for j in range(samples):
            if inside(x + (i + 0.5) / samples, y + (j + 0.5) / samples):
                hits += 1
    return hits / (samples * samples)


def draw(size):
    s = size / 64.0  # the design is laid out on a 64-pixel grid

    def tile(x, y):
        r, lo, hi = 12 * s, 2 * s, 62 * s
        cx = min(max(x, lo + r), hi - r)
        cy = min(max(y, lo + r), hi - r)
        return lo <= x <= hi and lo <= y <= hi and (x - cx) ** 2 + (y - cy) ** 2 <= r * r

    def corners(x, y):
        a, b, arm, w = 13 * s, 51 * s, 12 * s, 4.5 * s
        for cx, dx in ((a, 1), (b, -1)):
            for cy, dy in ((a, 1), (b, -1)):
                along_x = 0 <= (x - cx) * dx <= arm and 0 <= (y - cy) * dy <= w
                along_y = 0 <= (y - cy) * dy <= arm and 0 <= (x - cx) * dx <= w
                if along_x or along_y:
                    return True
        return False

    def lens(x, y):
        d = ((x - 32 * s) ** 2 + (y - 32 * s) ** 2) ** 0.5
        return 7 * s <= d <= 11 * s or d <= 3 * s

    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            t = coverage(tile, x, y)
            m = max(coverage(corners, x, y), coverage(lens, x, y))
            colour = [round(p + (a - p) * m) for p, a in zip(PAPER, ACCENT)]
            row += bytes(colour + [round(255 * t)])
        rows.append(bytes(row))
    return rows


def png(size):
    rows = draw(size)
    raw = b"".join(b"\x00" + r for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(sizes):
    images = [png(n) for n in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip(sizes, images):
        out += struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "icons")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "norvane.png"), "wb") as f:
        f.write(png(64))
    with open(os.path.join(folder, "norvane.ico"), "wb") as f:
        f.write(ico([16, 32, 48, 256]))


if __name__ == "__main__":
    main()

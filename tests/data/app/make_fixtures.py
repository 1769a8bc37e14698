#!/usr/bin/python3
"""Writes the small fixture images of the application's tests (standard library only):

    palette_stripes.png      96 x 64, colour type 3 (a palette of four colours), vertical stripes
    grey_gradient.png        96 x 64, colour type 0 (8-bit grey), a horizontal gradient
    transparent_corner.png   96 x 64, colour type 6 (RGBA), opaque blue with a transparent corner
    colour_wheel.bmp         96 x 64, 24-bit BMP stored bottom row first, hue across, light down
    colour_wheel.ico         an icon of two 32-bit pictures stored as bitmaps, 16 x 16 and 48 x 48
                             (the larger one the same pattern as the BMP, scaled)
"""
import pathlib
import struct
import zlib

HERE = pathlib.Path(__file__).resolve().parent
W, H = 96, 64


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png(path, colour_type, rows, palette=None):
    raw = b"".join(b"\0" + bytes(row) for row in rows)
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, colour_type, 0, 0, 0))
    if palette:
        out += chunk(b"PLTE", b"".join(bytes(c) for c in palette))
    out += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    (HERE / path).write_bytes(out)


png("palette_stripes.png", 3, [[(x // 24) for x in range(W)] for _ in range(H)],
    palette=[(200, 30, 30), (30, 200, 30), (30, 30, 200), (240, 240, 240)])
png("grey_gradient.png", 0, [[x * 255 // (W - 1) for x in range(W)] for _ in range(H)])
png("transparent_corner.png", 6,
    [sum(([20, 60, 200, 0 if (x < 32 and y < 32) else 255] for x in range(W)), []) for y in range(H)])


def wheel(x, y, w, h):
    """A hue sweep from left to right, lighter towards the bottom: RGB bytes."""
    hue = 6.0 * x / w
    sector, f = int(hue) % 6, hue - int(hue)
    up, down = int(255 * f), int(255 * (1 - f))
    r, g, b = [(255, up, 0), (down, 255, 0), (0, 255, up), (0, down, 255), (up, 0, 255),
               (255, 0, down)][sector]
    light = y / (h - 1)
    return tuple(int(c + (255 - c) * light * 0.6) for c in (r, g, b))


def dib(w, h, pixel, bits):
    """A bitmap's header and rows, bottom row first: 24 bits (BMP) or 32 bits with the icon's
    doubled height and its one-bit mask."""
    rows = []
    for y in reversed(range(h)):
        row = b"".join(bytes(reversed(pixel(x, y))) + (b"\xff" if bits == 32 else b"")
                       for x in range(w))
        rows.append(row + b"\0" * (-len(row) % 4))
    data = b"".join(rows)
    height = h * 2 if bits == 32 else h
    if bits == 32:
        data += b"\0" * (((w + 31) // 32 * 4) * h)
    header = struct.pack("<IiiHHIIiiII", 40, w, height, 1, bits, 0, len(data), 2835, 2835, 0, 0)
    return header + data


bmp = dib(W, H, lambda x, y: wheel(x, y, W, H), 24)
(HERE / "colour_wheel.bmp").write_bytes(b"BM" + struct.pack("<IHHI", 14 + len(bmp), 0, 0, 54) + bmp)
pictures = [dib(s, s, lambda x, y, s=s: wheel(x, y, s, s), 32) for s in (16, 48)]
icon = struct.pack("<HHH", 0, 1, len(pictures))
offset = 6 + 16 * len(pictures)
for side, picture in zip((16, 48), pictures):
    icon += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(picture), offset)
    offset += len(picture)
(HERE / "colour_wheel.ico").write_bytes(icon + b"".join(pictures))

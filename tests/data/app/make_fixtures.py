#!/usr/bin/python3
"""Writes the small fixture images of the application's tests (standard library only):

    palette_stripes.png      96 x 64, colour type 3 (a palette of four colours), vertical stripes
    grey_gradient.png        96 x 64, colour type 0 (8-bit grey), a horizontal gradient
    transparent_corner.png   96 x 64, colour type 6 (RGBA), opaque blue with a transparent corner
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

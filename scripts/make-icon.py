#!/usr/bin/python3
"""Draws the plug-in's 24x24 icon (package/icon.png) with the standard library only.

A purple rounded square with two white nodes joined by a bar: the bridge
between Touch Portal and Streamer.bot. Shapes are sampled 8x8 per pixel for
smooth edges. Run it again only to change the design; the PNG is committed.
"""
import math
import struct
import sys
import zlib

SIZE = 24
SUB = 8
TOP = (0x91, 0x46, 0xFF)      # gradient from the top left ...
BOTTOM = (0x4B, 0x2A, 0x8C)   # ... to the bottom right
WHITE = (0xFF, 0xFF, 0xFF)


def in_rounded_square(x, y, inset=0.5, radius=5.0):
    lo, hi = inset, SIZE - inset
    cx = min(max(x, lo + radius), hi - radius)
    cy = min(max(y, lo + radius), hi - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2 and lo <= x <= hi and lo <= y <= hi


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


NODES = [(7.0, 16.5), (17.0, 7.5)]


def in_mark(x, y):
    if any(math.hypot(x - nx, y - ny) <= 3.6 for nx, ny in NODES):
        return True
    return segment_distance(x, y, *NODES[0], *NODES[1]) <= 1.4


def pixel(px, py):
    cover = mark = 0
    for sy in range(SUB):
        for sx in range(SUB):
            x, y = px + (sx + 0.5) / SUB, py + (sy + 0.5) / SUB
            if in_rounded_square(x, y):
                cover += 1
                mark += in_mark(x, y)
    n = SUB * SUB
    if cover == 0:
        return (0, 0, 0, 0)
    t = (px + py) / (2 * (SIZE - 1))
    bg = [round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM)]
    w = mark / cover
    rgb = [round(c * (1 - w) + 255 * w) for c in bg]
    return (*rgb, round(255 * cover / n))


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "package/icon.png"
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))

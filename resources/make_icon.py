#!/usr/bin/env python3
"""Draws the editor's icon, Brelk.png: a white B and an orange run arrow on a
blue-to-teal tile, and the same picture at the sizes desktops show in their
menus (icons/NxN/brelk.png, installed into the hicolor icon theme). Uses only
the standard library; run it once and commit the PNGs it writes next to this
script."""

import math
import os
import struct
import zlib

SIZE = 128  # the picture is drawn on a grid of this many units a side
THEME_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)
SAMPLES = 4  # per axis, for smooth edges


def in_rect(x, y, x0, y0, x1, y1):
    return x0 <= x <= x1 and y0 <= y <= y1


def in_circle(x, y, cx, cy, r):
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_rounded_square(x, y, lo, hi, r):
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return in_circle(x, y, cx, cy, r)


def in_letter(x, y):
    upper = in_rect(x, y, 30, 26, 58, 62) or in_circle(x, y, 58, 44, 18)
    upper_hole = in_rect(x, y, 46, 39, 58, 49) or in_circle(x, y, 58, 44, 5)
    lower = in_rect(x, y, 30, 58, 62, 102) or in_circle(x, y, 62, 80, 22)
    lower_hole = in_rect(x, y, 46, 71, 62, 89) or in_circle(x, y, 62, 80, 9)
    return (upper and not upper_hole) or (lower and not lower_hole and not upper_hole)


def in_arrow(x, y):
    # A triangle pointing right: (88, 80), (88, 112), (116, 96).
    if x < 88:
        return False
    half = 16 * (116 - x) / 28
    return abs(y - 96) <= half


def shade(x, y):
    """Colour (r, g, b, a) of one sample point."""
    if not in_rounded_square(x, y, 4, 124, 24):
        return (0, 0, 0, 0)
    if in_arrow(x, y):
        return (255, 152, 0, 255)
    if in_letter(x, y):
        return (255, 255, 255, 255)
    t = (x + y) / (2 * SIZE)
    top, bottom = (31, 58, 147), (22, 160, 133)
    return tuple(round(a + (b - a) * t) for a, b in zip(top, bottom)) + (255,)


def pixel(px, py, scale=1):
    acc = [0, 0, 0, 0]
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            r, g, b, a = shade((px + (sx + 0.5) / SAMPLES) * scale, (py + (sy + 0.5) / SAMPLES) * scale)
            acc[0] += r * a
            acc[1] += g * a
            acc[2] += b * a
            acc[3] += a
    if acc[3] == 0:
        return (0, 0, 0, 0)
    return (round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]),
            round(acc[3] / SAMPLES ** 2))


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(size):
    scale = SIZE / size
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # no filter
        for x in range(size):
            rows.extend(pixel(x, y, scale))
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(rows), 9))
            + chunk(b"IEND", b""))


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    write(os.path.join(here, "Brelk.png"), png(SIZE))
    for size in THEME_SIZES:
        write(os.path.join(here, "icons", f"{size}x{size}", "brelk.png"), png(size))


if __name__ == "__main__":
    main()

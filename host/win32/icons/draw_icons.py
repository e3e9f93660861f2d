#!/usr/bin/env python3
"""Draws the Orlune Setup icon images: a rounded square with a violet-to-teal
gradient and a white ring, as 32-bit RGBA PNGs at every size the icon group
carries. Run it again after changing the design; the PNGs are committed."""

import math
import struct
import sys
import zlib
from pathlib import Path

SIZES = (16, 24, 32, 48, 64, 256)
TOP = (0x5B, 0x3C, 0xC4)     # violet
BOTTOM = (0x12, 0xA4, 0x9A)  # teal


def coverage(distance):
    """Anti-aliased coverage of a pixel whose centre lies `distance` outside an edge."""
    return max(0.0, min(1.0, 0.5 - distance))


def rounded_square_distance(x, y, size, radius):
    half = size / 2
    qx = abs(x - half) - (half - radius)
    qy = abs(y - half) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def pixel(x, y, size):
    cx, cy = x + 0.5, y + 0.5
    shape = coverage(rounded_square_distance(cx, cy, size, size * 0.22))
    if shape == 0.0:
        return (0, 0, 0, 0)
    t = cy / size
    base = [TOP[i] * (1 - t) + BOTTOM[i] * t for i in range(3)]
    # The ring: a circle of radius 0.28 * size, stroke 0.11 * size, never thinner than 1.5 px.
    stroke = max(size * 0.11, 1.5)
    ring_distance = abs(math.hypot(cx - size / 2, cy - size / 2) - size * 0.28) - stroke / 2
    ring = coverage(ring_distance)
    rgb = [round(base[i] * (1 - ring) + 255 * ring) for i in range(3)]
    return (*rgb, round(255 * shape))


def png(size):
    rows = b"".join(
        b"\x00" + bytes(channel for x in range(size) for channel in pixel(x, y, size))
        for y in range(size))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def main():
    folder = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).parent
    for size in SIZES:
        (folder / f"orlune-{size}.png").write_bytes(png(size))


if __name__ == "__main__":
    main()

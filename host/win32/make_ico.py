#!/usr/bin/env python3
"""Packs PNG images into one .ico file, each entry kept as PNG data.

usage: make_ico.py OUTPUT.ico IMAGE.png...

Every image must be a square 32-bit RGBA PNG of at most 256 pixels; the
directory entry records its size (256 is written as 0) and 32 bits per pixel."""

import struct
import sys
from pathlib import Path


def png_size(data, name):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"{name}: not a PNG file")
    width, height, depth, colour = struct.unpack(">IIBB", data[16:26])
    if width != height or not 1 <= width <= 256:
        sys.exit(f"{name}: {width}x{height} is not a square of at most 256 pixels")
    if depth != 8 or colour != 6:
        sys.exit(f"{name}: not 32-bit RGBA (bit depth {depth}, colour type {colour})")
    return width


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    images = [(Path(p), Path(p).read_bytes()) for p in sys.argv[2:]]
    header = struct.pack("<HHH", 0, 1, len(images))  # reserved, type 1 = icon, count
    offset = len(header) + 16 * len(images)
    entries, blobs = b"", b""
    for path, data in images:
        size = png_size(data, path)
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data),
                               offset + len(blobs))
        blobs += data
    Path(sys.argv[1]).write_bytes(header + entries + blobs)


if __name__ == "__main__":
    main()

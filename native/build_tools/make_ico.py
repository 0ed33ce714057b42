#!/usr/bin/env python3
"""Joins square PNG images into one Windows .ico file, each stored as its PNG (as Windows Vista
and later read them), in the order given.

    make_ico.py OUTPUT.ico INPUT.png…
"""
import struct
import sys
from pathlib import Path


def png_size(data, name):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        sys.exit(f"make_ico: {name} is not a PNG file")
    return struct.unpack(">II", data[16:24])


def main():
    if len(sys.argv) < 3:
        sys.exit("usage: make_ico.py OUTPUT.ico INPUT.png…")
    images = [Path(name).read_bytes() for name in sys.argv[2:]]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries, bodies = b"", b""
    for name, data in zip(sys.argv[2:], images):
        width, height = png_size(data, name)
        if width != height or width > 256:
            sys.exit(f"make_ico: {name} is not a square of at most 256 pixels")
        # 256 is written as 0 in the one byte the directory has for it.
        entries += struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, 32, len(data), offset)
        bodies += data
        offset += len(data)
    Path(sys.argv[1]).write_bytes(header + entries + bodies)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the program's icon in every size it ships: a violet rounded square, lighter at the
top, with five white bars (a sound wave). Writes native/icons/mirvo-<n>x<n>.png and the raw
32×32 RGBA pixels that the program carries for its window and tray icon."""
import struct
import zlib
from pathlib import Path

ICONS = Path(__file__).resolve().parent.parent / "native" / "icons"
SIZES = (16, 24, 32, 48, 64, 256)
TOP, BOTTOM = (0x8B, 0x85, 0xF5), (0x4F, 0x46, 0xE5)  # lighter violet at the top
BAR_HEIGHTS = (5, 8, 12, 8, 5)  # in 32-pixel units, 2 wide with 1 pixel gaps
SUPERSAMPLE = 4


def coverage(size, x, y):
    """Tile and bar coverage of one pixel, in 32-pixel design units, by supersampling."""
    scale = 32 / size
    tile = bar = 0
    for sy in range(SUPERSAMPLE):
        for sx in range(SUPERSAMPLE):
            u = (x + (sx + 0.5) / SUPERSAMPLE) * scale
            v = (y + (sy + 0.5) / SUPERSAMPLE) * scale
            if inside_rounded_square(u, v, 3, 29, 6):
                tile += 1
                if inside_bar(u, v):
                    bar += 1
    n = SUPERSAMPLE * SUPERSAMPLE
    return tile / n, bar / n


def inside_rounded_square(u, v, lo, hi, radius):
    cu = min(max(u, lo + radius), hi - radius)
    cv = min(max(v, lo + radius), hi - radius)
    return (u - cu) ** 2 + (v - cv) ** 2 <= radius ** 2 and lo <= u <= hi and lo <= v <= hi


def inside_bar(u, v):
    left = 16 - (5 * 2 + 4) / 2
    for i, height in enumerate(BAR_HEIGHTS):
        x0 = left + i * 3
        if x0 <= u < x0 + 2 and 16 - height / 2 <= v < 16 + height / 2:
            return True
    return False


def pixels(size):
    rows = []
    for y in range(size):
        row = bytearray()
        t = y / max(size - 1, 1)
        violet = [round(a + (b - a) * t) for a, b in zip(TOP, BOTTOM)]
        for x in range(size):
            tile, bar = coverage(size, x, y)
            if tile == 0:
                row += bytes(4)
                continue
            mix = bar / tile
            rgb = [round(c + (255 - c) * mix) for c in violet]
            row += bytes(rgb + [round(255 * tile)])
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def main():
    ICONS.mkdir(parents=True, exist_ok=True)
    for size in SIZES:
        rows = pixels(size)
        (ICONS / f"mirvo-{size}x{size}.png").write_bytes(png(size, rows))
        if size == 32:
            (ICONS / "mirvo-32x32.rgba").write_bytes(b"".join(rows))


if __name__ == "__main__":
    main()

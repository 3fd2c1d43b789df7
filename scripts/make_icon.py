#!/usr/bin/env python3
"""Draws the window icon: a blue tile with a white page and a check mark.

Writes assets/Drosk_kelvraCheck.png (256 px) and assets/Drosk_kelvraCheck.ico
(16 to 256 px). Standard library only, so it runs anywhere Python does.
Each size is drawn on its own with 4 x 4 supersampling, so small sizes stay sharp.
"""
import math
import struct
import zlib
from pathlib import Path

ACCENT = (0x00, 0x78, 0xD4)
FOLD = (0xCC, 0xE4, 0xF7)
WHITE = (0xFF, 0xFF, 0xFF)
CHECK = (0x10, 0x7C, 0x41)

# Shapes in a unit square, y downwards.
TILE_RADIUS = 0.19
PAGE = [(0.27, 0.16), (0.60, 0.16), (0.74, 0.30), (0.74, 0.84), (0.27, 0.84)]
FOLD_TRIANGLE = [(0.60, 0.16), (0.74, 0.30), (0.60, 0.30)]
CHECK_POINTS = [(0.36, 0.54), (0.47, 0.66), (0.66, 0.43)]
CHECK_WIDTH = 0.085


def inside_tile(x, y):
    r = TILE_RADIUS
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_polygon(x, y, poly):
    inside = False
    j = len(poly) - 1
    for i in range(len(poly)):
        xi, yi = poly[i]
        xj, yj = poly[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            inside = not inside
        j = i
    return inside


def segment_distance(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(x - ax - t * dx, y - ay - t * dy)


def on_check(x, y):
    return any(segment_distance(x, y, CHECK_POINTS[i], CHECK_POINTS[i + 1]) <= CHECK_WIDTH / 2
               for i in range(len(CHECK_POINTS) - 1))


def sample(x, y):
    """Colour and opacity at one point."""
    if not inside_tile(x, y):
        return None
    if on_check(x, y):
        return CHECK
    if inside_polygon(x, y, FOLD_TRIANGLE):
        return FOLD
    if inside_polygon(x, y, PAGE):
        return WHITE
    return ACCENT


def render(size, ss=4):
    """Rows of (r, g, b, a) tuples, premultiplied averaging over ss x ss samples."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0
            for sy in range(ss):
                for sx in range(ss):
                    c = sample((px + (sx + 0.5) / ss) / size, (py + (sy + 0.5) / ss) / size)
                    if c is not None:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            n = ss * ss
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
        rows.append(row)
    return rows


def png_bytes(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def bmp_entry(rows):
    """A 32-bit DIB as icons store it: bottom-up BGRA plus an all-clear AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(rows) for p in row)
    mask_stride = ((size + 31) // 32) * 4
    return header + pixels + b"\x00" * (mask_stride * size)


def ico_bytes(images):
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    body = b""
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
        body += data
    return out + body


def main():
    assets = Path(__file__).resolve().parent.parent / "assets"
    assets.mkdir(exist_ok=True)
    big = render(256)
    (assets / "Drosk_kelvraCheck.png").write_bytes(png_bytes(big))
    images = [(s, bmp_entry(render(s))) for s in (16, 24, 32, 48, 64)]
    images.append((256, png_bytes(big)))
    (assets / "Drosk_kelvraCheck.ico").write_bytes(ico_bytes(images))


if __name__ == "__main__":
    main()

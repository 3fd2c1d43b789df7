#!/usr/bin/env python3
"""Turns the frame buffer that `Xvfb -fbdir DIR` keeps in DIR/Xvfb_screen0
(an XWD image, TrueColor, 24 or 32 bits per pixel) into a PNG.

Standard library only: the screenshot of the window under Wine needs neither
ImageMagick nor xwd.

Usage: xwd_to_png.py XWD_FILE PNG_FILE
Prints the share of pixels that are not the most common colour: near 0 means
nothing was drawn.
"""
import struct
import sys
import zlib
from collections import Counter

_HEADER_FIELDS = (
    "header_size file_version pixmap_format pixmap_depth width height xoffset byte_order "
    "bitmap_unit bitmap_bit_order bitmap_pad bits_per_pixel bytes_per_line visual_class "
    "red_mask green_mask blue_mask bits_per_rgb colormap_entries ncolors"
).split()


def _shift(mask):
    return (mask & -mask).bit_length() - 1


def read_xwd(data):
    """The image as rows of (r, g, b) byte triples packed in bytes objects."""
    h = dict(zip(_HEADER_FIELDS, struct.unpack(">20I", data[:80])))
    if h["file_version"] != 7 or h["bits_per_pixel"] not in (24, 32) or h["pixmap_format"] != 2:
        raise ValueError("not a TrueColor ZPixmap XWD image of 24 or 32 bits per pixel")
    offset = h["header_size"] + 12 * h["ncolors"]
    step = h["bits_per_pixel"] // 8
    order = "little" if h["byte_order"] == 0 else "big"
    shifts = [_shift(h[m]) for m in ("red_mask", "green_mask", "blue_mask")]
    rows = []
    for y in range(h["height"]):
        line = data[offset + y * h["bytes_per_line"]:][: h["width"] * step]
        out = bytearray()
        for x in range(0, len(line), step):
            v = int.from_bytes(line[x:x + step], order)
            out += bytes((v >> s) & 0xFF for s in shifts)
        rows.append(bytes(out))
    return h["width"], h["height"], rows


def png(width, height, rows):
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))

    raw = b"".join(b"\x00" + row for row in rows)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 6)) + chunk(b"IEND", b"")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    with open(sys.argv[1], "rb") as f:
        width, height, rows = read_xwd(f.read())
    with open(sys.argv[2], "wb") as f:
        f.write(png(width, height, rows))
    pixels = Counter(row[x:x + 3] for row in rows[::4] for x in range(0, len(row), 12))
    drawn = 1 - pixels.most_common(1)[0][1] / sum(pixels.values())
    print(f"{drawn:.3f}")


if __name__ == "__main__":
    main()

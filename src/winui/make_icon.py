#!/usr/bin/env python3
"""Draws the tool's icon, a ledger with a red cross, at 16, 32 and 48 pixels
and writes it as a Windows .ico file (32-bit pixels with an alpha channel).

usage: make_icon.py <out.ico>
"""
import struct
import sys

BLUE = (0x2F, 0x5D, 0x8A, 255)
WHITE = (255, 255, 255, 255)
RED = (0xD0, 0x20, 0x20, 255)
CLEAR = (0, 0, 0, 0)


def coverage(x, y, rect, u):
    """How much of pixel (x, y) the rectangle (in 16-pixel units) covers, 0..1."""
    left, top, w, h = (v * u for v in rect)
    cx = max(0.0, min(x + 1, left + w) - max(x, left))
    cy = max(0.0, min(y + 1, top + h) - max(y, top))
    return cx * cy


def draw(size):
    u = size / 16.0
    layers = [((2, 1, 11, 14), BLUE), ((4, 3, 7, 10), WHITE),
              ((9, 8, 6, 2), RED), ((11, 6, 2, 6), RED)]
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            r, g, b, a = 0.0, 0.0, 0.0, 0.0
            for rect, colour in layers:
                c = coverage(x, y, rect, u)
                if c <= 0:
                    continue
                # "over" compositing of an opaque colour with coverage c
                r = colour[0] * c + r * (1 - c)
                g = colour[1] * c + g * (1 - c)
                b = colour[2] * c + b * (1 - c)
                a = 255 * c + a * (1 - c)
            row.append((round(r), round(g), round(b), round(a)))
        rows.append(row)
    return rows


def bitmap(size):
    pixels = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    xor = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = b"\0" * (mask_stride * size)  # the alpha channel decides
    return header + xor + mask


def main():
    sizes = [16, 32, 48]
    images = [bitmap(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for s, img in zip(sizes, images):
        out += struct.pack("<BBBBHHII", s, s, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Draws the window icon (assets/icon.png): 128 x 128 RGBA, a rounded tile in the
accent blue with log lines of different lengths and one highlighted match.
Standard library only; run it again after changing the picture."""
import struct
import sys
import zlib

SIZE = 128
ACCENT = (0, 71, 128)
LINE = (235, 240, 245)
MATCH = (233, 64, 64)
DIM = (120, 160, 195)


def coverage(px, py, x0, y0, x1, y1, r):
    """Fraction of the pixel (px, py) inside a rounded rectangle, 4x4 samples."""
    inside = 0
    for sy in range(4):
        for sx in range(4):
            x = px + (sx + 0.5) / 4
            y = py + (sy + 0.5) / 4
            cx = min(max(x, x0 + r), x1 - r)
            cy = min(max(y, y0 + r), y1 - r)
            if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                inside += 1
    return inside / 16


def blend(dst, src, a):
    """Source-over of an opaque colour with coverage a onto a premultiplied-free RGBA pixel."""
    r, g, b, da = dst
    out_a = a + da * (1 - a)
    if out_a == 0:
        return (0, 0, 0, 0)
    mix = [(s * a + d * da * (1 - a)) / out_a for s, d in zip(src, (r, g, b))]
    return (mix[0], mix[1], mix[2], out_a)


def draw():
    img = [[(0, 0, 0, 0.0) for _ in range(SIZE)] for _ in range(SIZE)]

    def rect(x0, y0, x1, y1, r, colour):
        for py in range(int(y0) - 1, int(y1) + 2):
            for px in range(int(x0) - 1, int(x1) + 2):
                if 0 <= px < SIZE and 0 <= py < SIZE:
                    a = coverage(px, py, x0, y0, x1, y1, r)
                    if a > 0:
                        img[py][px] = blend(img[py][px], colour, a)

    rect(6, 6, 122, 122, 22, ACCENT)
    # Log lines: a short time column, then the message.
    rows = [(0, 70, LINE), (1, 52, LINE), (2, 78, MATCH), (3, 44, LINE), (4, 64, LINE)]
    for i, length, colour in rows:
        y = 30 + i * 15
        rect(22, y, 36, y + 7, 3.5, DIM)
        rect(42, y, 42 + length * 0.85, y + 7, 3.5, colour)
    return img


def png(img):
    raw = bytearray()
    for row in img:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((round(r), round(g), round(b), round(a * 255)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "assets/icon.png"
    with open(out, "wb") as f:
        f.write(png(draw()))

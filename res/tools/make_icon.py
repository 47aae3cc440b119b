#!/usr/bin/env python3
"""Draws the program's icon (resource 128): signal bars on a blue rounded
square with a green check, as a 32x32 PNG. Standard library only.

Usage: make_icon.py OUTPUT.png
"""
import struct
import sys
import zlib

SIZE = 32
SUPER = 4  # samples per pixel along each axis, for smooth edges


def inside_rounded_square(x, y):
    r = 6.0
    lo, hi = 1.0, SIZE - 1.0
    cx = min(max(x, lo + r), hi - r)
    cy = min(max(y, lo + r), hi - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r and lo <= x <= hi and lo <= y <= hi


def inside_bars(x, y):
    # Four bars rising to the right, like a signal meter.
    for i, height in enumerate((6, 10, 14, 18)):
        left = 5 + i * 5
        if left <= x <= left + 3 and 25 - height <= y <= 25:
            return True
    return False


def inside_check(x, y):
    # A check mark in a green disc at the lower right.
    if (x - 24.5) ** 2 + (y - 24.5) ** 2 > 6.5 ** 2:
        return None
    def near(ax, ay, bx, by):
        dx, dy = bx - ax, by - ay
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
        px, py = ax + t * dx, ay + t * dy
        return (x - px) ** 2 + (y - py) ** 2 <= 1.1 ** 2
    return "white" if near(21, 24.5, 23.5, 27) or near(23.5, 27, 28, 21.5) else "green"


def colour_at(x, y):
    check = inside_check(x, y)
    if check == "white":
        return (255, 255, 255, 255)
    if check == "green":
        return (46, 160, 67, 255)
    if not inside_rounded_square(x, y):
        return (0, 0, 0, 0)
    if inside_bars(x, y):
        return (255, 255, 255, 255)
    shade = int(40 * y / SIZE)
    return (30 + shade // 2, 110 - shade, 200 - shade, 255)


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter: none
        for px in range(SIZE):
            acc = [0, 0, 0, 0]
            for sy in range(SUPER):
                for sx in range(SUPER):
                    r, g, b, a = colour_at(px + (sx + 0.5) / SUPER, py + (sy + 0.5) / SUPER)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            n = SUPER * SUPER
            alpha = acc[3] // n
            if acc[3]:
                row += bytes([acc[0] // acc[3], acc[1] // acc[3], acc[2] // acc[3], alpha])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(render(), 9))
    png += chunk(b"IEND", b"")
    with open(sys.argv[1], "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()

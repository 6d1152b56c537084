#!/usr/bin/env python3
"""Makes the app icon (our own drawing): a black rounded square with a white check-like V.
Pure standard library; the result is committed as icon/app_icon.png."""
import math, os, struct, zlib

SIZE = 256

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))

def coverage(x, y):
    # 4x4 supersampling for smooth edges; returns (alpha of the square, white amount)
    sq = wh = 0
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            r, m = 56, 0
            cx = min(max(px, m + r), SIZE - m - r)
            cy = min(max(py, m + r), SIZE - m - r)
            if math.hypot(px - cx, py - cy) <= r:
                sq += 1
                d = min(seg_dist(px, py, 70, 120, 118, 180), seg_dist(px, py, 118, 180, 190, 70))
                if d <= 16:
                    wh += 1
    return sq / 16, wh / 16

def png(path, pixels):
    raw = b"".join(b"\x00" + bytes(row) for row in pixels)
    def chunk(t, data):
        c = struct.pack(">I", len(data)) + t + data
        return c + struct.pack(">I", zlib.crc32(t + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))

rows = []
for y in range(SIZE):
    row = []
    for x in range(SIZE):
        a, w = coverage(x, y)
        v = int(round(255 * (w / a))) if a else 0
        row += [v, v, v, int(round(255 * a))]
    rows.append(row)
here = os.path.dirname(os.path.abspath(__file__))
png(os.path.join(here, "icon", "app_icon.png"), rows)

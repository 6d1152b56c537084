#!/usr/bin/env python3
"""Makes the two faces of the decision coin (our own drawing): a brass coin with a raised rim,
a five-petal flower on the head side and a shield badge with a star on the tail side.
Pure standard library; the results are committed as coin/yuan_head.png and coin/yuan_tail.png."""
import math, os, struct, zlib

SIZE = 320
C = SIZE / 2
R = SIZE / 2 - 2

def png(path, rows):
    raw = b"".join(b"\x00" + bytes(row) for row in rows)
    def chunk(t, data):
        c = struct.pack(">I", len(data)) + t + data
        return c + struct.pack(">I", zlib.crc32(t + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))

BASE = (214, 170, 82)      # brass
DARK = (150, 108, 40)      # engraving
LIGHT = (246, 214, 140)    # highlight
RIM = (186, 140, 58)

def flower(x, y):
    # five petals around a round centre
    dx, dy = x - C, y - C
    r = math.hypot(dx, dy)
    a = math.atan2(dy, dx)
    if r < 18:
        return "centre"
    petal = 62 + 30 * math.cos(5 * a)
    if r < petal and r > 20:
        edge = petal - r
        return "petal_edge" if edge < 5 else "petal"
    # a short stem-like ring of dots between petals
    return None

def star(x, y, cx, cy, ro, ri):
    dx, dy = x - cx, y - cy
    a = math.atan2(dy, dx) + math.pi / 2
    r = math.hypot(dx, dy)
    k = (a % (2 * math.pi / 5)) / (2 * math.pi / 5)
    lim = ri + (ro - ri) * abs(1 - 2 * k)
    return r < lim

def shield(x, y):
    # a shield: flat top, curved sides meeting in a point below
    top, bottom, half = C - 78, C + 88, 66
    if y < top or y > bottom:
        return None
    t = (y - top) / (bottom - top)
    w = half if t < 0.45 else half * math.sqrt(max(0.0, 1 - ((t - 0.45) / 0.55) ** 2))
    d = w - abs(x - C)
    if d < 0:
        return None
    inner = d > 9 and y > top + 9 and (bottom - y) > 14
    return "inner" if inner else "edge"

def shade(face, x, y):
    dx, dy = x - C, y - C
    r = math.hypot(dx, dy)
    if r > R:
        return None
    # light from the top left
    lit = 0.5 + 0.5 * (-(dx + dy) / (R * 1.6))
    col = tuple(int(b + (l - b) * lit * 0.5) for b, l in zip(BASE, LIGHT))
    if r > R - 16:
        t = (R - r) / 16
        return tuple(int(RIM[i] * (1 - t) + col[i] * t * 0.2 + RIM[i] * t * 0.8) for i in range(3)) if r < R - 2 else DARK
    if R - 26 < r < R - 22:
        return DARK  # a fine inner ring
    if face == "head":
        f = flower(x, y)
        if f == "centre":
            return LIGHT
        if f == "petal_edge":
            return DARK
        if f == "petal":
            return tuple(min(255, c + 12) for c in col)
        # dots around the flower
        for k in range(10):
            a = k * math.pi / 5 + math.pi / 10
            if math.hypot(x - (C + 102 * math.cos(a)), y - (C + 102 * math.sin(a))) < 5:
                return DARK
        return col
    s = shield(x, y)
    if s == "edge":
        return DARK
    if s == "inner":
        if star(x, y, C, C - 4, 34, 14):
            return LIGHT
        return tuple(max(0, c - 22) for c in col)
    return col

def render(face):
    rows = []
    ss = 3
    for y in range(SIZE):
        row = []
        for x in range(SIZE):
            acc = [0, 0, 0]
            a = 0
            for sy in range(ss):
                for sx in range(ss):
                    c = shade(face, x + (sx + 0.5) / ss, y + (sy + 0.5) / ss)
                    if c is not None:
                        a += 1
                        for i in range(3):
                            acc[i] += c[i]
            if a:
                row += [acc[0] // a, acc[1] // a, acc[2] // a, int(round(255 * a / (ss * ss)))]
            else:
                row += [0, 0, 0, 0]
        rows.append(row)
    return rows

here = os.path.dirname(os.path.abspath(__file__))
png(os.path.join(here, "coin", "yuan_head.png"), render("head"))
png(os.path.join(here, "coin", "yuan_tail.png"), render("tail"))

#!/usr/bin/env python3
"""Draws Lumaro's own 32x32 icons (tool bar, Pin page toggles, IO domain
buttons) and debug.ico with the standard library only. Deterministic: the same
files on every run.  Usage: make_icons.py OUT_DIR"""
import math
import os
import struct
import sys
import zlib

S = 32


class Canvas:
    def __init__(self):
        self.px = [[(0, 0, 0, 0)] * S for _ in range(S)]

    def put(self, x, y, c, a=1.0):
        if 0 <= x < S and 0 <= y < S and a > 0:
            r, g, b, al = self.px[y][x]
            na = c[3] / 255 * a
            oa = al / 255
            out_a = na + oa * (1 - na)
            if out_a == 0:
                return
            mix = lambda n, o: int((n * na + o * oa * (1 - na)) / out_a)
            self.px[y][x] = (mix(c[0], r), mix(c[1], g), mix(c[2], b), int(out_a * 255))

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                self.put(x, y, c)

    def round_rect(self, x0, y0, x1, y1, rad, c):
        for y in range(y0, y1):
            for x in range(x0, x1):
                cx = min(max(x + 0.5, x0 + rad), x1 - rad)
                cy = min(max(y + 0.5, y0 + rad), y1 - rad)
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                self.put(x, y, c, max(0.0, min(1.0, rad - d + 0.5)))

    def circle(self, cx, cy, rad, c, ring=None):
        for y in range(S):
            for x in range(S):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                a = max(0.0, min(1.0, rad - d + 0.5))
                if ring is not None:
                    a = min(a, max(0.0, min(1.0, d - (rad - ring) + 0.5)))
                self.put(x, y, c, a)

    def line(self, x0, y0, x1, y1, w, c):
        for y in range(S):
            for x in range(S):
                px, py = x + 0.5, y + 0.5
                dx, dy = x1 - x0, y1 - y0
                t = max(0, min(1, ((px - x0) * dx + (py - y0) * dy) / (dx * dx + dy * dy)))
                d = math.hypot(px - (x0 + t * dx), py - (y0 + t * dy))
                self.put(x, y, c, max(0.0, min(1.0, w / 2 - d + 0.5)))

    def png(self):
        raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in self.px)
        chunk = lambda t, d: struct.pack(">I", len(d)) + t + d + struct.pack(">I", zlib.crc32(t + d) & 0xFFFFFFFF)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", S, S, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

    def ico(self):
        # One 32-bit DIB image with an all-visible AND mask.
        xor = b"".join(bytes((p[2], p[1], p[0], p[3])) for row in reversed(self.px) for p in row)
        mask = b"\0" * (S * 4)
        dib = struct.pack("<IiiHHIIiiII", 40, S, S * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0) + xor + mask
        return struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", S, S, 0, 0, 1, 32, len(dib), 22) + dib


BLUE = (40, 110, 200, 255)
GREEN = (40, 160, 80, 255)
RED = (210, 60, 50, 255)
ORANGE = (230, 140, 30, 255)
GREY = (90, 96, 110, 255)
WHITE = (255, 255, 255, 255)
YELLOW = (245, 200, 60, 255)


def chip(c, body):
    c.round_rect(7, 7, 25, 25, 3, body)
    for i in range(4):
        p = 9 + i * 4
        for x0, y0, x1, y1 in ((p, 3, p + 2, 7), (p, 25, p + 2, 29), (3, p, 7, p + 2), (25, p, 29, p + 2)):
            c.rect(x0, y0, x1, y1, GREY)


def folder(c, color):
    c.round_rect(3, 8, 15, 13, 2, color)
    c.round_rect(3, 11, 29, 27, 2, color)


def draw(name):
    c = Canvas()
    if name == "open_project":
        folder(c, YELLOW)
        c.line(16, 23, 16, 14, 3, BLUE)
        c.line(11, 18, 16, 13, 3, BLUE)
        c.line(21, 18, 16, 13, 3, BLUE)
    elif name == "close_project":
        folder(c, YELLOW)
        c.line(11, 14, 21, 24, 3, RED)
        c.line(21, 14, 11, 24, 3, RED)
    elif name == "read_device":
        chip(c, BLUE)
        c.line(16, 11, 16, 20, 3, WHITE)
        c.line(12, 17, 16, 21, 3, WHITE)
        c.line(20, 17, 16, 21, 3, WHITE)
    elif name == "select_mode":
        chip(c, GREEN)
        c.line(11, 16, 15, 20, 3, WHITE)
        c.line(15, 20, 22, 12, 3, WHITE)
    elif name == "connect_big":
        c.line(4, 16, 12, 16, 4, GREY)
        c.line(20, 16, 28, 16, 4, GREY)
        c.round_rect(10, 9, 17, 23, 2, GREEN)
        c.round_rect(16, 9, 23, 23, 2, GREEN)
    elif name == "disconnect_big":
        c.line(4, 16, 10, 16, 4, GREY)
        c.line(22, 16, 28, 16, 4, GREY)
        c.round_rect(8, 9, 14, 23, 2, RED)
        c.round_rect(18, 9, 24, 23, 2, RED)
    elif name == "route":
        c.circle(7, 24, 4, BLUE)
        c.circle(25, 8, 4, BLUE)
        c.line(7, 24, 16, 24, 3, BLUE)
        c.line(16, 24, 16, 8, 3, BLUE)
        c.line(16, 8, 25, 8, 3, BLUE)
    elif name == "collision":
        c.line(4, 4, 28, 28, 4, ORANGE)
        c.line(28, 4, 4, 28, 4, ORANGE)
        c.circle(16, 16, 6, RED)
    elif name == "regulator_tree":
        c.round_rect(12, 3, 20, 10, 2, ORANGE)
        c.line(16, 10, 16, 16, 2, GREY)
        c.line(7, 16, 25, 16, 2, GREY)
        c.line(7, 16, 7, 21, 2, GREY)
        c.line(25, 16, 25, 21, 2, GREY)
        c.round_rect(3, 21, 11, 28, 2, GREEN)
        c.round_rect(21, 21, 29, 28, 2, GREEN)
    elif name == "vsel":
        c.round_rect(4, 4, 28, 28, 5, ORANGE)
        c.line(10, 9, 16, 23, 3, WHITE)
        c.line(22, 9, 16, 23, 3, WHITE)
    elif name == "debug":
        chip(c, BLUE)
        c.circle(16, 16, 5, YELLOW)
    return c


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "icon"
    os.makedirs(out, exist_ok=True)
    for name in ("open_project", "close_project", "read_device", "select_mode", "connect_big",
                 "disconnect_big", "route", "collision", "regulator_tree", "vsel"):
        with open(os.path.join(out, name + ".png"), "wb") as f:
            f.write(draw(name).png())
    with open(os.path.join(out, "debug.ico"), "wb") as f:
        f.write(draw("debug").ico())


if __name__ == "__main__":
    main()

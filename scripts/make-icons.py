#!/usr/bin/env python3
"""Draws mirodane's icon: a yellow double-line card on blue with a word in it,
in the window's own glyphs. Writes desktop/icons/mirodane.svg and the hicolor
PNG sizes (desktop/icons/mirodane-NxN.png). The files are kept in the
repository; run this again only after changing the design."""
import re
import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
OUT = ROOT / "desktop" / "icons"
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]
BLUE = (0x00, 0x00, 0xAA)
YELLOW = (0xFF, 0xFF, 0x55)
WORD = "cat"
UNIT = 256  # the design is drawn on a 256 x 256 grid


def glyphs():
    text = (ROOT / "platform" / "window" / "glyph_rows.h").read_text()
    blocks = re.findall(r"\{\{  // (\d+) U\+[0-9A-F]+\n(.*?)\}\}", text, re.S)
    return {int(code): [int(h, 16) for h in re.findall(r"0x([0-9A-F]{4})", body)] for code, body in blocks}


def shapes():
    """(x, y, w, h, colour) rectangles in design units, painted in order."""
    rects = [(16, 16, 224, 224, BLUE)]  # the screen, with a margin of the theme's background
    # The card: a double line, outer and inner rectangles as strokes.
    def frame(x, y, w, h, t):
        return [(x, y, w, t, YELLOW), (x, y + h - t, w, t, YELLOW),
                (x, y, t, h, YELLOW), (x + w - t, y, t, h, YELLOW)]
    rects += frame(28, 72, 200, 112, 8)
    rects += frame(44, 88, 168, 80, 8)
    # The word: 16 x 32 glyphs, each pixel 3 units across (as wide letters) and 2 down.
    g = glyphs()
    px, py = 3, 2
    x0 = 128 - len(WORD) * 16 * px // 2
    y0 = 128 - 32 * py // 2
    for i, ch in enumerate(WORD):
        rows = g[ord(ch)]
        for r, bits in enumerate(rows):
            c = 0
            while c < 16:
                if bits & (0x8000 >> c):
                    start = c
                    while c < 16 and bits & (0x8000 >> c):
                        c += 1
                    rects.append((x0 + (i * 16 + start) * px, y0 + r * py, (c - start) * px, py, YELLOW))
                else:
                    c += 1
    return rects


def svg(rects):
    out = ['<?xml version="1.0" encoding="UTF-8"?>',
           f'<svg xmlns="http://www.w3.org/2000/svg" width="{UNIT}" height="{UNIT}" viewBox="0 0 {UNIT} {UNIT}">',
           '<title>mirodane</title>']
    for x, y, w, h, (r, g, b) in rects:
        out.append(f'<rect x="{x}" y="{y}" width="{w}" height="{h}" fill="#{r:02X}{g:02X}{b:02X}"/>')
    out.append("</svg>")
    return "\n".join(out) + "\n"


def png(size, rects):
    # Paint at 4 samples a pixel each way, then average: RGBA, transparent outside.
    ss = size * 4
    rgba = [[(0, 0, 0, 0)] * ss for _ in range(ss)]
    for x, y, w, h, (r, g, b) in rects:
        x1, y1 = round(x * ss / UNIT), round(y * ss / UNIT)
        x2, y2 = round((x + w) * ss / UNIT), round((y + h) * ss / UNIT)
        for yy in range(y1, y2):
            row = rgba[yy]
            row[x1:x2] = [(r, g, b, 255)] * (x2 - x1)
    raw = bytearray()
    for y in range(size):
        raw.append(0)
        for x in range(size):
            acc = [0, 0, 0, 0]
            for dy in range(4):
                for dx in range(4):
                    p = rgba[y * 4 + dy][x * 4 + dx]
                    acc[0] += p[0] * p[3]
                    acc[1] += p[1] * p[3]
                    acc[2] += p[2] * p[3]
                    acc[3] += p[3]
            a = acc[3]
            if a == 0:
                raw += bytes(4)
            else:
                raw += bytes([acc[0] // a, acc[1] // a, acc[2] // a, a // 16])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def main():
    OUT.mkdir(parents=True, exist_ok=True)
    rects = shapes()
    (OUT / "mirodane.svg").write_text(svg(rects))
    for size in SIZES:
        (OUT / f"mirodane-{size}x{size}.png").write_bytes(png(size, rects))
    print("wrote", OUT)


main()

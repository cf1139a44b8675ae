#!/usr/bin/env python3
"""Writes the recording manager's start-up splash (bitmap 119, 360x200, 24-bit): a blue
gradient, the program's name in block letters and a darker band for the status line. Run from
this folder."""
import struct

W, H = 360, 200
# 5x7 block letters of the name.
GLYPHS = {
    'G': ["01110", "10001", "10000", "10111", "10001", "10001", "01111"],
    'R': ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    'E': ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    'N': ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    'L': ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    'O': ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
}
TEXT, SCALE = "GRENLO", 6


def pixel(x, y):
    t = y / (H - 1)
    r, g, b = int(0x10 * (1 - t)), int(0x20 + 0x60 * t), int(0x50 + 0x70 * t)
    if 168 <= y <= 192 and 45 <= x < W - 45:
        r, g, b = r // 2, g // 2, b // 2  # the status band
    width = len(TEXT) * 6 * SCALE - SCALE
    left, top = (W - width) // 2, 40
    gx, gy = (x - left) // SCALE, (y - top) // SCALE
    if 0 <= gy < 7 and 0 <= gx < len(TEXT) * 6 and gx % 6 < 5 and x >= left:
        if GLYPHS[TEXT[gx // 6]][gy][gx % 6] == '1':
            r, g, b = 255, 255, 255
    return bytes((b, g, r))


stride = (W * 3 + 3) // 4 * 4
rows = b''
for y in reversed(range(H)):
    line = b''.join(pixel(x, y) for x in range(W))
    rows += line + bytes(stride - len(line))
info = struct.pack('<IiiHHIIiiII', 40, W, H, 1, 24, 0, len(rows), 0, 0, 0, 0)
head = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(rows), 0, 0, 14 + len(info))
with open('splash.bmp', 'wb') as f:
    f.write(head + info + rows)

#!/usr/bin/env python3
"""Writes the scheduler's tray icons (16x16 and 32x32, 32-bit): a television, and for the
starting and recording states a yellow or red dot on it. Run from this folder."""
import struct

def pixels(size, dot):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            u, v = x / size, y / size
            c = (0, 0, 0, 0)
            if 0.06 <= u <= 0.94 and 0.12 <= v <= 0.78:
                c = (40, 40, 48, 255)  # cabinet
                if 0.14 <= u <= 0.86 and 0.2 <= v <= 0.7:
                    c = (200, 140, 60, 255)  # screen (BGR: blue)
            if 0.3 <= u <= 0.7 and 0.8 <= v <= 0.9:
                c = (40, 40, 48, 255)  # stand
            if dot and (u - 0.72) ** 2 + (v - 0.7) ** 2 <= 0.045:
                c = dot
            row.append(c)
        rows.append(row)
    return rows

def image(size, dot):
    px = pixels(size, dot)
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    data = b''.join(bytes(c) for row in reversed(px) for c in row)
    stride = ((size + 31) // 32) * 4
    mask = b''
    for row in reversed(px):
        bits = 0
        line = bytearray(stride)
        for x, c in enumerate(row):
            if c[3] == 0:
                line[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(line)
    return header + data + mask

def icon(name, dot):
    images = [image(16, dot), image(32, dot)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, img in zip((16, 32), images):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(name, 'wb') as f:
        f.write(out + b''.join(images))

icon('idle.ico', None)
icon('starting.ico', (0, 210, 250, 255))
icon('recording.ico', (30, 30, 230, 255))

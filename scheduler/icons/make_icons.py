#!/usr/bin/env python3
"""Writes the scheduler's icons (16x16 and 32x32, 32-bit): a television for the tray, with a
yellow or red dot for the starting and recording states; the schedule list's row icons (a
viewer item, a recording item, an item whose parameter file is missing); and the list's
two-image bitmap (a scheduled and a disabled item, black as the mask colour). Run from this
folder."""
import struct

def pixels(size, dot, screen=(200, 140, 60, 255), cross=False):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            u, v = x / size, y / size
            c = (0, 0, 0, 0)
            if 0.06 <= u <= 0.94 and 0.12 <= v <= 0.78:
                c = (40, 40, 48, 255)  # cabinet
                if 0.14 <= u <= 0.86 and 0.2 <= v <= 0.7:
                    c = screen  # (BGR)
            if 0.3 <= u <= 0.7 and 0.8 <= v <= 0.9:
                c = (40, 40, 48, 255)  # stand
            if dot and (u - 0.72) ** 2 + (v - 0.7) ** 2 <= 0.045:
                c = dot
            if cross and abs(u - v) < 0.09 or cross and abs(u + v - 1) < 0.09:
                c = (20, 20, 210, 255)
            row.append(c)
        rows.append(row)
    return rows

def image(size, dot, **kw):
    px = pixels(size, dot, **kw)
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

def icon(name, dot, **kw):
    images = [image(16, dot, **kw), image(32, dot, **kw)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, img in zip((16, 32), images):
        out += struct.pack('<BBBBHHII', size, size, 0, 0, 1, 32, len(img), offset)
        offset += len(img)
    with open(name, 'wb') as f:
        f.write(out + b''.join(images))

def bitmap(name):
    """Two 16x16 images side by side, 24-bit; black pixels are the mask."""
    w, h = 32, 16
    rows = []
    for y in range(h):
        row = []
        for x in range(w):
            i, u, v = x // 16, (x % 16) / 16, y / 16
            c = (0, 0, 0)
            if 0.12 <= u <= 0.88 and 0.12 <= v <= 0.88:
                c = (220, 220, 220)  # a calendar sheet
                if v <= 0.32:
                    c = (60, 60, 200)
                if i == 1 and abs(u - v) < 0.1 or i == 1 and abs(u + v - 1) < 0.1:
                    c = (128, 128, 128)  # disabled: greyed cross
            row.append(c)
        rows.append(row)
    stride = (w * 3 + 3) // 4 * 4
    data = b''
    for row in reversed(rows):
        line = b''.join(bytes(c) for c in row)
        data += line + bytes(stride - len(line))
    info = struct.pack('<IiiHHIIiiII', 40, w, h, 1, 24, 0, len(data), 0, 0, 0, 0)
    header = struct.pack('<2sIHHI', b'BM', 14 + len(info) + len(data), 0, 0, 14 + len(info))
    with open(name, 'wb') as f:
        f.write(header + info + data)

if __name__ == '__main__':
    icon('idle.ico', None)
    icon('starting.ico', (0, 210, 250, 255))
    icon('recording.ico', (30, 30, 230, 255))
    icon('viewer_item.ico', None, screen=(90, 170, 90, 255))
    icon('record_item.ico', (30, 30, 230, 255), screen=(200, 140, 60, 255))
    icon('missing_item.ico', None, screen=(150, 150, 150, 255), cross=True)

    bitmap('list_rows.bmp')

#!/usr/bin/env python3
"""Draws the settings pages' icons (16 and 32 pixels, 32-bit with a mask) into this folder:
load and save (112, 113), the arrows (115, 116) and the video inputs (121-124)."""
import math
import os
import struct

CLEAR = None


def canvas(n):
    return [[CLEAR] * n for _ in range(n)]


def disc(img, cx, cy, r, colour):
    n = len(img)
    for y in range(n):
        for x in range(n):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                img[y][x] = colour


def rect(img, x0, y0, x1, y1, colour):
    for y in range(max(0, int(y0)), min(len(img), int(y1))):
        for x in range(max(0, int(x0)), min(len(img), int(x1))):
            img[y][x] = colour


def triangle(img, pts, colour):
    (ax, ay), (bx, by), (cx, cy) = pts
    n = len(img)

    def side(px, py, x0, y0, x1, y1):
        return (px - x1) * (y0 - y1) - (x0 - x1) * (py - y1)

    for y in range(n):
        for x in range(n):
            px, py = x + 0.5, y + 0.5
            d1, d2, d3 = side(px, py, ax, ay, bx, by), side(px, py, bx, by, cx, cy), side(px, py, cx, cy, ax, ay)
            if not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0)):
                img[y][x] = colour


def line(img, x0, y0, x1, y1, width, colour):
    steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 4) + 1
    for i in range(steps + 1):
        t = i / steps
        disc(img, x0 + (x1 - x0) * t, y0 + (y1 - y0) * t, width / 2, colour)


BLACK, WHITE, GREY = (0, 0, 0), (255, 255, 255), (128, 128, 128)
YELLOW, DARK_YELLOW, BLUE, SILVER = (240, 200, 40), (170, 130, 0), (40, 70, 170), (200, 200, 200)


def load(n):  # an open folder
    s = n / 16
    img = canvas(n)
    rect(img, 1 * s, 4 * s, 7 * s, 6 * s, DARK_YELLOW)
    rect(img, 1 * s, 5 * s, 13 * s, 14 * s, DARK_YELLOW)
    triangle(img, [(3 * s, 8 * s), (16 * s, 8 * s), (13 * s, 14 * s)], YELLOW)
    triangle(img, [(3 * s, 8 * s), (13 * s, 14 * s), (1 * s, 14 * s)], YELLOW)
    return img


def save(n):  # a diskette
    s = n / 16
    img = canvas(n)
    rect(img, 1 * s, 1 * s, 15 * s, 15 * s, BLUE)
    rect(img, 4 * s, 1 * s, 12 * s, 6 * s, SILVER)
    rect(img, 9 * s, 2 * s, 11 * s, 5 * s, BLUE)
    rect(img, 3 * s, 9 * s, 13 * s, 15 * s, WHITE)
    return img


def arrow(n, up):
    s = n / 16
    img = canvas(n)
    if up:
        triangle(img, [(8 * s, 3 * s), (14 * s, 10 * s), (2 * s, 10 * s)], BLACK)
        rect(img, 6 * s, 10 * s, 10 * s, 14 * s, BLACK)
    else:
        triangle(img, [(8 * s, 13 * s), (2 * s, 6 * s), (14 * s, 6 * s)], BLACK)
        rect(img, 6 * s, 2 * s, 10 * s, 6 * s, BLACK)
    return img


def plug(n):  # any input: a plug on its lead
    s = n / 16
    img = canvas(n)
    rect(img, 3 * s, 2 * s, 13 * s, 10 * s, GREY)
    rect(img, 5 * s, 0, 7 * s, 2 * s, SILVER)
    rect(img, 9 * s, 0, 11 * s, 2 * s, SILVER)
    rect(img, 7 * s, 10 * s, 9 * s, 16 * s, BLACK)
    return img


def tuner(n):  # an aerial
    s = n / 16
    img = canvas(n)
    line(img, 8 * s, 15 * s, 8 * s, 4 * s, 1.6 * s, BLACK)
    for y, half in ((4, 6), (7, 4.5), (10, 3)):
        line(img, (8 - half) * s, y * s, (8 + half) * s, y * s, 1.4 * s, GREY)
    rect(img, 5 * s, 14 * s, 11 * s, 16 * s, BLACK)
    return img


def composite(n):  # the yellow pin jack
    s = n / 16
    img = canvas(n)
    disc(img, 8 * s, 8 * s, 7.5 * s, BLACK)
    disc(img, 8 * s, 8 * s, 6 * s, YELLOW)
    disc(img, 8 * s, 8 * s, 3 * s, SILVER)
    disc(img, 8 * s, 8 * s, 1.2 * s, BLACK)
    return img


def svideo(n):  # the four-pin round socket
    s = n / 16
    img = canvas(n)
    disc(img, 8 * s, 8 * s, 7.5 * s, BLACK)
    disc(img, 8 * s, 8 * s, 6 * s, GREY)
    for x, y in ((5, 6), (11, 6), (5.5, 10.5), (10.5, 10.5)):
        disc(img, x * s, y * s, 1.2 * s, BLACK)
    rect(img, 7 * s, 2 * s, 9 * s, 4 * s, BLACK)
    return img


def entry(img):
    n = len(img)
    pixels = b''.join(
        struct.pack('<BBBB', c[2], c[1], c[0], 255) if c else b'\0\0\0\0'
        for row in reversed(img) for c in row)
    stride = ((n + 31) // 32) * 4
    mask = b''
    for row in reversed(img):
        bits = 0
        for x, c in enumerate(row):
            if c is None:
                bits |= 1 << (stride * 8 - 1 - x)
        mask += bits.to_bytes(stride, 'big')
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def write_icon(path, draw):
    images = [entry(draw(n)) for n in (16, 32)]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for n, data in zip((16, 32), images):
        out += struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, 'wb') as f:
        f.write(out + b''.join(images))


ICONS = {
    'Load.ico': load,
    'Save.ico': save,
    'ArrowUp.ico': lambda n: arrow(n, True),
    'ArrowDown.ico': lambda n: arrow(n, False),
    'Input.ico': plug,
    'Tuner.ico': tuner,
    'Composite.ico': composite,
    'SVideo.ico': svideo,
}

if __name__ == '__main__':
    here = os.path.dirname(os.path.abspath(__file__))
    for name, draw in ICONS.items():
        write_icon(os.path.join(here, name), draw)

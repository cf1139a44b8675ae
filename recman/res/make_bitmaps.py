#!/usr/bin/env python3
"""Writes the recording information window's bitmaps: the digit strip 135 (ten 10 x 14 digits,
a colon at x = 100, the remaining-time mark at 110 and the elapsed-time mark at 120), the state
images 130 and 131 (30 x 14), the small digit strip 133 (7 x 10 digits, the channel mark at
x = 70, 14 pixels wide), the background pattern 134 and the toolbar strip 136 (four 16 x 15
buttons: details, five more minutes, cancel, playback). Run from this folder."""
import struct

DIGIT = (0, 230, 255)        # amber
WHITE = (255, 255, 255)

# Seven segments: a top, b top right, c bottom right, d bottom, e bottom left, f top left, g mid.
SEGMENTS = {
    0: 'abcdef', 1: 'bc', 2: 'abdeg', 3: 'abcdg', 4: 'bcfg',
    5: 'acdfg', 6: 'acdefg', 7: 'abc', 8: 'abcdefg', 9: 'abcdfg',
}


def bmp(name, width, height, pixels):
    """pixels[y][x] = (r, g, b), top row first; written bottom-up, 24 bits."""
    stride = (width * 3 + 3) & ~3
    data = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixels[y][x]
            row += bytes((b, g, r))
        row += b'\0' * (stride - len(row))
        data += row
    header = struct.pack('<2sIHHI', b'BM', 54 + len(data), 0, 0, 54)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, 24, 0, len(data), 2835, 2835, 0, 0)
    with open(name, 'wb') as f:
        f.write(header + info + data)


def canvas(width, height, colour):
    return [[colour for _ in range(width)] for _ in range(height)]


def rect(p, x0, y0, x1, y1, colour):
    for y in range(y0, y1):
        for x in range(x0, x1):
            if 0 <= y < len(p) and 0 <= x < len(p[0]):
                p[y][x] = colour


def seven(p, ox, oy, w, h, digit, colour, t=2):
    """A seven-segment digit in the box (ox, oy, w, h) with stroke t."""
    mid = oy + (h - t) // 2
    segs = SEGMENTS[digit]
    if 'a' in segs: rect(p, ox + t, oy, ox + w - t, oy + t, colour)
    if 'd' in segs: rect(p, ox + t, oy + h - t, ox + w - t, oy + h, colour)
    if 'g' in segs: rect(p, ox + t, mid, ox + w - t, mid + t, colour)
    if 'f' in segs: rect(p, ox, oy + t, ox + t, mid + 1, colour)
    if 'b' in segs: rect(p, ox + w - t, oy + t, ox + w, mid + 1, colour)
    if 'e' in segs: rect(p, ox, mid + t - 1, ox + t, oy + h - t, colour)
    if 'c' in segs: rect(p, ox + w - t, mid + t - 1, ox + w, oy + h - t, colour)


B = (24, 32, 48)  # the window's dark blue

# 135: the digit strip.
p = canvas(130, 14, B)
for d in range(10):
    seven(p, 10 * d + 1, 1, 8, 12, d, DIGIT)
rect(p, 104, 3, 106, 5, DIGIT)                # colon
rect(p, 104, 9, 106, 11, DIGIT)
rect(p, 111, 6, 119, 8, DIGIT)                # remaining: minus
rect(p, 121, 6, 129, 8, DIGIT)                # elapsed: plus
rect(p, 124, 3, 126, 11, DIGIT)
bmp('digits.bmp', 130, 14, p)

# 133: the small digit strip and the channel mark ("ch").
p = canvas(84, 10, B)
for d in range(10):
    seven(p, 7 * d + 1, 1, 5, 8, d, WHITE, t=1)
rect(p, 71, 3, 75, 4, WHITE)                  # c
rect(p, 71, 3, 72, 8, WHITE)
rect(p, 71, 7, 75, 8, WHITE)
rect(p, 77, 1, 78, 8, WHITE)                  # h
rect(p, 77, 4, 81, 5, WHITE)
rect(p, 80, 4, 81, 8, WHITE)
bmp('small_digits.bmp', 84, 10, p)


def rec_image(name, dot, text):
    p = canvas(30, 14, B)
    for y in range(4, 10):
        for x in range(2, 8):
            if (x - 4.5) ** 2 + (y - 6.5) ** 2 <= 9:
                p[y][x] = dot
    # "REC" from x = 11: 3 x 5 glyphs, each cell 1 pixel wide and 2 high.
    glyphs = {
        'R': ['110', '101', '110', '101', '101'],
        'E': ['111', '100', '110', '100', '111'],
        'C': ['111', '100', '100', '100', '111'],
    }
    x = 11
    for ch in 'REC':
        for gy, row in enumerate(glyphs[ch]):
            for gx, bit in enumerate(row):
                if bit == '1':
                    rect(p, x + gx, 2 + 2 * gy, x + gx + 1, 4 + 2 * gy, text)
        x += 5
    bmp(name, 30, 14, p)


rec_image('state_start.bmp', (255, 160, 0), (255, 160, 0))   # 130: the first update
rec_image('state_rec.bmp', (255, 40, 40), (255, 255, 255))   # 131: recording

# 134: the background pattern (8 x 8).
p = canvas(8, 8, B)
for y in range(8):
    for x in range(8):
        if (x + y) % 4 == 0:
            p[y][x] = (30, 40, 60)
bmp('pattern.bmp', 8, 8, p)

# 136: the toolbar strip; light grey is the toolbar's transparent colour.
GREY = (192, 192, 192)
p = canvas(64, 15, GREY)
rect(p, 7, 2, 9, 4, (0, 0, 160))              # details: "i"
rect(p, 7, 5, 9, 13, (0, 0, 160))
rect(p, 16 + 1, 6, 16 + 7, 8, (0, 120, 0))    # +5: plus
rect(p, 16 + 3, 4, 16 + 5, 10, (0, 120, 0))
seven(p, 16 + 9, 3, 5, 9, 5, (0, 120, 0), t=1)
rect(p, 32 + 4, 3, 32 + 12, 11, (200, 0, 0))  # cancel: stop square
for y in range(3, 12):                        # playback: triangle
    half = 4 - abs(y - 7)
    rect(p, 48 + 5, y, 48 + 6 + 2 * half, y + 1, (0, 0, 0))
bmp('toolbar.bmp', 64, 15, p)

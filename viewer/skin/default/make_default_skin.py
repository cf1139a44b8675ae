#!/usr/bin/env python3
"""Draws the Default skin: Default.pvs and its BMP strips, into the folder given.

A dark TV control panel with rounded corners (the key colour #FF00FF outside them), a green
LCD window for the channel text and the times, transport buttons in four frames (normal,
pressed, hover, disabled), a position slider and a bar volume slider."""
import os
import struct
import sys

KEY = (255, 0, 255)


class Pic:
    def __init__(self, w, h, fill=(0, 0, 0)):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def put(self, x, y, c):
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(max(0, y0), min(self.h, y1)):
            for x in range(max(0, x0), min(self.w, x1)):
                self.px[y][x] = c

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                self.put(ox + x, oy + y, other.px[y][x])

    def save(self, path):
        stride = (self.w * 3 + 3) & ~3
        data = bytearray()
        for y in range(self.h - 1, -1, -1):
            row = bytearray()
            for r, g, b in self.px[y]:
                row += bytes((b, g, r))
            row += b"\0" * (stride - len(row))
            data += row
        header = struct.pack("<2sIHHI", b"BM", 54 + len(data), 0, 0, 54)
        info = struct.pack("<IiiHHIIiiII", 40, self.w, self.h, 1, 24, 0, len(data), 2835, 2835, 0, 0)
        with open(path, "wb") as f:
            f.write(header + info + data)


def shade(c, d):
    return tuple(max(0, min(255, v + d)) for v in c)


def rounded_key(p, radius):
    """Key colour outside the rounded corners."""
    for y in range(p.h):
        for x in range(p.w):
            cx = radius if x < radius else p.w - 1 - radius if x >= p.w - radius else x
            cy = radius if y < radius else p.h - 1 - radius if y >= p.h - radius else y
            if (x - cx) ** 2 + (y - cy) ** 2 > radius * radius:
                p.px[y][x] = KEY


def bevel(p, x0, y0, x1, y1, light, dark):
    for x in range(x0, x1):
        p.put(x, y0, light)
        p.put(x, y1 - 1, dark)
    for y in range(y0, y1):
        p.put(x0, y, light)
        p.put(x1 - 1, y, dark)


# Glyphs on an 11x9 grid, '#' drawn.
GLYPHS = {
    "play": ["#..........", "###........", "#####......", "#######....", "#########..",
             "#######....", "#####......", "###........", "#.........."],
    "stop": ["", ".#######.", ".#######.", ".#######.", ".#######.", ".#######.", ".#######.", ".#######."],
    "pause": ["", ".###..###.", ".###..###.", ".###..###.", ".###..###.", ".###..###.", ".###..###.",
              ".###..###."],
    "record": ["...###...", ".#######.", ".#######.", "#########", "#########", "#########", ".#######.",
               ".#######.", "...###..."],
    "ff": ["#....#....", "##...##...", "###..###..", "####.####.", "##########", "####.####.", "###..###..",
           "##...##...", "#....#...."],
    "rew": ["....#....#", "...##...##", "..###..###", ".####.####", "##########", ".####.####", "..###..###",
            "...##...##", "....#....#"],
    "step": ["#.....##", "##....##", "###...##", "####..##", "#####.##", "####..##", "###...##", "##....##",
             "#.....##"],
    "back": ["##.....#", "##....##", "##...###", "##..####", "##.#####", "##..####", "##...###", "##....##",
             "##.....#"],
    "next": ["#...#..##", "##..##.##", "###.######", "#########", "#########", "###.######", "##..##.##",
             "#...#..##"],
    "prev": ["##..#...#", "##.##..##", "######.###", "#########", "#########", "######.###", "##.##..##",
             "##..#...#"],
    "timeshift": ["..#####..", ".#.....#.", "#...#...#", "#...#...#", "#...###.#", "#.......#", ".#.....#.",
                  "..#####.."],
    "still": ["#########", "#.......#", "#.##....#", "#.##..#.#", "#....###.#", "#...#####", "#########"],
    "mute": ["...#.....", "..##.#.#.", "####..#..", "####.#.#.", "..##.....", "...#....."],
    "up": ["....#....", "...###...", "..#####..", ".#######.", "#########"],
    "down": ["#########", ".#######.", "..#####..", "...###...", "....#...."],
    "input": ["#########", "#.......#", "#.......#", "#.......#", "#########", "...###...", ".#######."],
    "sound": ["..#...#..", ".#.#.#.#.", "#...#...#", ".#.#.#.#.", "..#...#.."],
    "option": ["#########", "", "#########", "", "#########"],
    "playlist": ["#.#######", "", "#.#######", "", "#.#######"],
    "remain": ["..#####..", ".#..#..#.", "#...#...#", "#...###.#", "#.......#", ".#.....#.", "..#####.."],
    "icon": ["", "", "", "", "", "", "#########", "#########"],
    "maximize": ["#########", "#########", "#.......#", "#.......#", "#.......#", "#########"],
    "restore": ["..#######", "..#.....#", "#######.#", "#.....###", "#.....#", "#######"],
    "power": ["....#....", ".#..#..#.", "#...#...#", "#...#...#", "#.......#", ".#.....#.", "..#####.."],
}
GLYPH_COLOUR = {"record": (235, 50, 50), "power": (255, 120, 80)}


def button_strip(name, w, h, face):
    """Four frames stacked: normal, pressed, hover, disabled."""
    strip = Pic(w, h * 4, KEY)
    glyph = GLYPHS[name]
    gw = max(len(r) for r in glyph)
    gh = len(glyph)
    for frame, (d, glow, dy) in enumerate([(0, None, 0), (-25, None, 1), (25, (120, 220, 255), 0), (-40, None, 0)]):
        f = Pic(w, h, KEY)
        f.rect(1, 1, w - 1, h - 1, shade(face, d))
        for y in range(1, h - 1):  # gentle vertical gradient
            for x in range(1, w - 1):
                f.px[y][x] = shade(f.px[y][x], 12 - y * 24 // h)
        light, dark = (shade(face, 80), shade(face, -60))
        if frame == 1:
            light, dark = dark, light
        bevel(f, 0, 0, w, h, light, dark)
        colour = GLYPH_COLOUR.get(name, (235, 235, 240))
        if frame == 2:
            colour = glow if name not in GLYPH_COLOUR else shade(colour, 30)
        if frame == 3:
            colour = (110, 110, 118)
        ox, oy = (w - gw) // 2 + dy, (h - gh) // 2 + dy
        for gy, row in enumerate(glyph):
            for gx, ch in enumerate(row):
                if ch == "#":
                    f.put(ox + gx, oy + gy, colour)
        strip.paste(f, 0, frame * h)
    # Rounded look: the outer corners take the key colour.
    for frame in range(4):
        for x, y in ((0, 0), (w - 1, 0), (0, h - 1), (w - 1, h - 1)):
            strip.put(x, frame * h + y, KEY)
    return strip


SEGMENTS = {"0": "abcdef", "1": "bc", "2": "abged", "3": "abgcd", "4": "fgbc", "5": "afgcd", "6": "afgedc",
            "7": "abc", "8": "abcdefg", "9": "abcdfg"}


def digit_strip(cw, ch, back, on):
    """13 columns: 0-9, blank, ':' and '-', seven-segment style."""
    p = Pic(cw * 13, ch, back)
    for i in range(13):
        ox = i * cw
        segs = SEGMENTS.get(str(i), "") if i < 10 else ("g" if i == 12 else "")
        x0, x1, y0, ym, y1 = ox + 1, ox + cw - 2, 1, ch // 2, ch - 2
        if "a" in segs: p.rect(x0 + 1, y0, x1, y0 + 1, on)
        if "g" in segs: p.rect(x0 + 1, ym, x1, ym + 1, on)
        if "d" in segs: p.rect(x0 + 1, y1, x1, y1 + 1, on)
        if "f" in segs: p.rect(x0, y0 + 1, x0 + 1, ym, on)
        if "b" in segs: p.rect(x1, y0 + 1, x1 + 1, ym, on)
        if "e" in segs: p.rect(x0, ym + 1, x0 + 1, y1, on)
        if "c" in segs: p.rect(x1, ym + 1, x1 + 1, y1, on)
        if i == 11:
            p.rect(ox + cw // 2 - 1, ch // 3, ox + cw // 2 + 1, ch // 3 + 2, on)
            p.rect(ox + cw // 2 - 1, 2 * ch // 3, ox + cw // 2 + 1, 2 * ch // 3 + 2, on)
    return p


def main(out):
    os.makedirs(out, exist_ok=True)
    W, H = 320, 124
    face = (52, 56, 66)
    bg = Pic(W, H, face)
    for y in range(H):
        for x in range(W):
            bg.px[y][x] = shade(face, 18 - y * 30 // H)
    bevel(bg, 0, 0, W, H, (120, 125, 140), (20, 22, 28))
    # Brushed strip at the top with the name plate.
    bg.rect(4, 3, W - 4, 14, (34, 36, 44))
    lcd_back, lcd_on = (18, 40, 26), (120, 255, 150)
    # LCD window: channel text and the times.
    bg.rect(8, 17, 236, 58, lcd_back)
    bevel(bg, 7, 16, 237, 59, (20, 22, 28), (120, 125, 140))
    # Slider tray and the button deck.
    bg.rect(8, 62, 236, 72, (30, 32, 38))
    bg.rect(8, 74, 312, 118, shade(face, -10))
    bevel(bg, 7, 73, 313, 119, (20, 22, 28), (110, 115, 130))
    rounded_key(bg, 9)
    bg.save(os.path.join(out, "main.bmp"))

    digit_strip(8, 12, lcd_back, lcd_on).save(os.path.join(out, "digits.bmp"))
    buttons = [  # name, x, y, w, h
        ("stop", 12, 78, 24, 18), ("play", 38, 78, 24, 18), ("record", 64, 78, 24, 18),
        ("timeshift", 90, 78, 24, 18), ("pause", 116, 78, 24, 18), ("back", 142, 78, 24, 18),
        ("step", 168, 78, 24, 18), ("rew", 194, 78, 24, 18), ("ff", 220, 78, 24, 18),
        ("prev", 246, 78, 24, 18), ("next", 272, 78, 24, 18), ("still", 12, 98, 24, 18),
        ("playlist", 38, 98, 24, 18), ("remain", 64, 98, 24, 18), ("mute", 242, 36, 22, 16),
        ("input", 272, 18, 36, 18), ("up", 272, 40, 36, 14), ("down", 272, 56, 36, 14),
        ("sound", 246, 98, 30, 18), ("option", 280, 98, 28, 18),
        ("icon", 268, 3, 13, 11), ("maximize", 282, 3, 13, 11), ("restore", 282, 3, 13, 11), ("power", 296, 3, 13, 11),
    ]
    tags = ['<control="main" image="main.bmp" color trans="#FF00FF" color text="#EFEFFF" color light="#9098B0"'
            ' color shadow="#101218" color grayed="#7F7F9F">',
            '<control="menu" color back="#262A34" color text="#E8ECF4" color selback="#3C7CC8"'
            ' color seltext="#FFFFFF" color light="#505868" color shadow="#101218" color slider="#78FF96">']
    for name, x, y, w, h in buttons:
        button_strip(name, w, h, (70, 76, 92) if name != "record" else (86, 60, 64)).save(
            os.path.join(out, name + ".bmp"))
        extra = ' type="1"' if name == "mute" else ""
        tags.append('<button="%s" image="%s.bmp" x="%d" y="%d" div="4"%s>' % (name, name, x, y, extra))
    check = Pic(24, 18, KEY)  # a lit LED in the top right corner of a button that is on
    check.rect(18, 3, 21, 5, (90, 255, 120))
    check.put(17, 3, (40, 140, 60))
    check.put(21, 4, (40, 140, 60))
    check.save(os.path.join(out, "check.bmp"))
    tags.insert(1, '<control="check" image="check.bmp">')
    # The info field on page 0 of the live group; page 1 shows the capture format in its place.
    tags.append('<area="info" x="12" y="19" xs="220" ys="14" color text="#78FF96" color back="#12281A"'
                ' font size="12" align="left" bold="1" panel="M0,R,P">')
    tags.append('<area="captureinfo" x="12" y="19" xs="220" ys="14" color text="#FFD27A"'
                ' color back="#12281A" font size="12" align="left" bold="1" panel="M1">')
    for name, x, y, w in (("playtime", 30, 40, 86), ("rectime", 120, 40, 94), ("remaintime", 120, 40, 94)):
        tags.append('<area="%s" image="digits.bmp" x="%d" y="%d" xs="%d" ys="12" align="right"'
                    ' color text="#78FF96">' % (name, x, y, w))
    # Status lamp (live, playback, recording, time shift, recording with time shift), audio mode
    # (none, mono, stereo, two languages) and the backlight that pages the panel when clicked.
    status = Pic(14, 50, lcd_back)
    status_marks = [((120, 255, 150), None), ((120, 200, 255), None), ((255, 70, 70), None),
                    ((255, 210, 90), None), ((255, 70, 70), (255, 210, 90))]
    for i, (a, b) in enumerate(status_marks):
        y0 = i * 10
        if i == 1:
            for k in range(7):
                status.rect(4, y0 + 1 + k // 2 + 0, 5 + k, y0 + 9 - k // 2, a)
        else:
            status.rect(3, y0 + 2, 9, y0 + 8, a)
        if b:
            status.rect(9, y0 + 2, 12, y0 + 8, b)
    status.save(os.path.join(out, "status.bmp"))
    audio = Pic(16, 40, lcd_back)
    for i in range(1, 4):
        y0 = i * 10
        audio.rect(2, y0 + 3, 6, y0 + 7, lcd_on)
        if i >= 2:
            audio.rect(9, y0 + 3, 13, y0 + 7, lcd_on if i == 2 else (255, 210, 90))
    audio.save(os.path.join(out, "audio.bmp"))
    light = Pic(26, 20, KEY)
    light.rect(1, 1, 25, 9, (70, 230, 110))
    light.rect(3, 3, 23, 7, (170, 255, 190))
    light.rect(1, 11, 25, 19, (40, 60, 48))
    light.save(os.path.join(out, "backlight.bmp"))
    tags.append('<disp="status" image="status.bmp" x="13" y="41" div="5">')
    tags.append('<disp="audio" image="audio.bmp" x="216" y="41" div="4">')
    tags.append('<disp="backlight" image="backlight.bmp" x="242" y="56" div="2">')
    # Position slider: track with a thumb; volume: a bar of two halves (full, empty).
    track = Pic(164, 8, KEY)
    track.rect(2, 3, 162, 5, (16, 18, 22))
    track.rect(2, 5, 162, 6, (100, 106, 120))
    track.save(os.path.join(out, "postrack.bmp"))
    thumb = Pic(9, 8, KEY)
    thumb.rect(1, 0, 8, 8, (200, 206, 220))
    bevel(thumb, 1, 0, 8, 8, (250, 250, 255), (90, 96, 110))
    thumb.save(os.path.join(out, "posthumb.bmp"))
    vol = Pic(60, 16, KEY)
    for i in range(12):
        x = 2 + i * 5
        top = 7 - i * 7 // 12
        vol.rect(x, top, x + 3, 8, (120, 255, 150) if i < 9 else (255, 200, 80))
        vol.rect(x, 8 + top, x + 3, 16, (40, 60, 48))
    vol.save(os.path.join(out, "voltrack.bmp"))
    tags.append('<slider="position" image1="postrack.bmp" image2="posthumb.bmp" x="8" y="62" type="1">')
    tags.append('<slider="volume" image1="voltrack.bmp" x="176" y="62" type="2">')
    with open(os.path.join(out, "Default.pvs"), "w", newline="\r\n") as f:
        f.write("Default skin of the viewer: a dark TV control panel.\n")
        for t in tags:
            f.write(t + "\n")


def glyph_frame(name, w, h, face):
    """One frame of a built-in button: the normal frame of the Default skin's strip."""
    strip = button_strip(name, w, h, face)
    f = Pic(w, h, KEY)
    for y in range(h):
        f.px[y] = list(strip.px[y])
    return f


def save_cursor(path):
    """A 32x32 monochrome hand-like pointer (hot spot at the finger tip) as a .cur file."""
    rows = ["..##............", ".#..#...........", ".#..#...........", ".#..###.........",
            ".#..#..##.......", ".#..#..#.##....", "##..#..#..#.#..", "#.#.......#..#.",
            "#..#.........#.", ".#...........#.", "..#..........#.", "..#.........#..",
            "...#........#..", "....#......#...", "....########..."]
    xor, andm = bytearray(), bytearray()
    for y in range(31, -1, -1):  # bottom-up
        row = rows[y] if y < len(rows) else ""
        xb, ab = 0, 0
        xbits, abits = bytearray(), bytearray()
        for x in range(32):
            c = row[x] if x < len(row) else "."
            inside = c == "#" or (c == "." and 0 < x < len(row) and "#" in row[:x] and "#" in row[x:]
                                  and y < len(rows))
            xb = (xb << 1) | (1 if c != "#" and inside else 0)  # white fill, black outline
            ab = (ab << 1) | (0 if inside else 1)
            if x % 8 == 7:
                xbits.append(xb)
                abits.append(ab)
                xb = ab = 0
        xor += xbits
        andm += abits
    info = struct.pack("<IiiHHIIiiII", 40, 32, 64, 1, 1, 0, len(xor) + len(andm), 0, 0, 2, 0)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))
    image = info + palette + bytes(xor) + bytes(andm)
    header = struct.pack("<HHH", 0, 2, 1)
    entry = struct.pack("<BBBBHHII", 32, 32, 2, 0, 2, 0, len(image), 6 + 16)
    with open(path, "wb") as f:
        f.write(header + entry + image)


def builtin(out):
    """The built-in skin's pictures, named by their resource identifiers: b<id>.bmp."""
    os.makedirs(out, exist_ok=True)
    W, H = 280, 114
    face = (60, 64, 76)
    bg = Pic(W, H, face)
    for y in range(H):
        for x in range(W):
            bg.px[y][x] = shade(face, 14 - y * 24 // H)
    bevel(bg, 0, 0, W, H, (130, 135, 150), (20, 22, 28))
    lcd_back = (18, 40, 26)
    bg.rect(8, 14, 244, 56, lcd_back)
    bevel(bg, 7, 13, 245, 57, (20, 22, 28), (130, 135, 150))
    bg.rect(6, 58, 246, 68, (30, 32, 38))
    rounded_key(bg, 7)
    bg.save(os.path.join(out, "b178.bmp"))
    # Resource, glyph, width, height (the built-in layout's sizes; 0 takes the picture's).
    buttons = [(162, "stop", 18, 16), (161, "play", 18, 16), (164, "record", 18, 16),
               (172, "timeshift", 18, 16), (163, "pause", 18, 16), (167, "back", 18, 16),
               (168, "step", 18, 16), (165, "rew", 18, 16), (166, "ff", 18, 16),
               (190, "prev", 18, 16), (189, "next", 18, 16), (169, "still", 18, 16),
               (185, "input", 18, 18), (174, "up", 18, 15), (175, "down", 18, 15),
               (184, "sound", 18, 18), (187, "playlist", 18, 18),
               (191, "remain", 18, 18), (183, "option", 18, 18), (171, "icon", 13, 11),
               (173, "maximize", 13, 11), (176, "restore", 13, 11), (170, "power", 13, 11)]
    for rid, name, w, h in buttons:
        glyph_frame(name, w, h, (86, 60, 64) if name == "record" else (76, 82, 100)).save(
            os.path.join(out, "b%d.bmp" % rid))
    # The mute toggle: four frames, on (muted, red), on pressed, off, off pressed.
    mute = Pic(16, 60, KEY)
    for k, face in enumerate([(150, 50, 50), (120, 40, 40), (76, 82, 100), (56, 60, 76)]):
        mute.paste(glyph_frame("mute", 16, 15, face), 0, k * 15)
    mute.save(os.path.join(out, "b177.bmp"))
    digit_strip(7, 12, lcd_back, (120, 255, 150)).save(os.path.join(out, "b182.bmp"))
    check = Pic(18, 16, KEY)  # a lit lamp in the corner of a button that is on
    check.rect(13, 2, 16, 4, (90, 255, 120))
    check.save(os.path.join(out, "b186.bmp"))
    audio = Pic(16, 40, lcd_back)  # none, mono, stereo, two languages
    for i in range(1, 4):
        y0 = i * 10
        audio.rect(2, y0 + 3, 6, y0 + 7, (120, 255, 150))
        if i >= 2:
            audio.rect(9, y0 + 3, 13, y0 + 7, (120, 255, 150) if i == 2 else (255, 210, 90))
    audio.save(os.path.join(out, "b192.bmp"))
    # The skinned menus' check mark, drawn at a quarter of its size: black on the key colour.
    menu_check = Pic(48, 48, KEY)
    for i in range(40):
        x = 6 + i
        y = 26 + i if i < 12 else 38 - (i - 12) * 28 // 28 - (i - 12)
        menu_check.rect(x, max(0, y - 4), x + 1, min(48, y + 4), (0, 0, 0))
    menu_check.save(os.path.join(out, "b194.bmp"))
    save_cursor(os.path.join(out, "c132.cur"))


if __name__ == "__main__":
    if sys.argv[1] == "--builtin":
        builtin(sys.argv[2])
    else:
        main(sys.argv[1])

#!/usr/bin/env python3
"""Draws the program's XPM pictures. Run from this folder; it rewrites
every NAME.xpm here. Transparent pixels use the symbolic colour "mask",
which the program binds to the background of the widget they sit on."""

import math

PALETTE = {
    ' ': ('mask', 'None'),
    'k': (None, '#000000'),
    'w': (None, '#FFFFFF'),
    'g': (None, '#A0A0A0'),
    'd': (None, '#505050'),
    'r': (None, '#D02020'),
    'y': (None, '#F0D020'),
    'o': (None, '#F08020'),
    'b': (None, '#3060C0'),
    'c': (None, '#80C0F0'),
    'n': (None, '#208040'),
    'l': (None, '#80D080'),
    'p': (None, '#9050B0'),
    't': (None, '#B08050'),
}


class Canvas:
    def __init__(self, w, h, fill=' '):
        self.w, self.h = w, h
        self.px = [[fill] * w for _ in range(h)]

    def dot(self, x, y, c):
        x, y = int(round(x)), int(round(y))
        if 0 <= x < self.w and 0 <= y < self.h:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.dot(x, y, c)

    def frame(self, x0, y0, x1, y1, c):
        for x in range(x0, x1 + 1):
            self.dot(x, y0, c)
            self.dot(x, y1, c)
        for y in range(y0, y1 + 1):
            self.dot(x0, y, c)
            self.dot(x1, y, c)

    def disc(self, cx, cy, r, c):
        for y in range(self.h):
            for x in range(self.w):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    self.px[y][x] = c

    def ring(self, cx, cy, r, width, c):
        for y in range(self.h):
            for x in range(self.w):
                d = math.hypot(x - cx, y - cy)
                if r - width < d <= r:
                    self.px[y][x] = c

    def line(self, x0, y0, x1, y1, c, width=1):
        n = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
        for i in range(n + 1):
            t = i / n
            x = x0 + (x1 - x0) * t
            y = y0 + (y1 - y0) * t
            for dy in range(width):
                for dx in range(width):
                    self.dot(x + dx - (width - 1) / 2, y + dy - (width - 1) / 2, c)

    def poly(self, pts, c):
        ys = [p[1] for p in pts]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            xs = []
            for i in range(len(pts)):
                (xa, ya), (xb, yb) = pts[i], pts[(i + 1) % len(pts)]
                if (ya <= y < yb) or (yb <= y < ya):
                    xs.append(xa + (y - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for a, b in zip(xs[0::2], xs[1::2]):
                for x in range(int(math.ceil(a)), int(math.floor(b)) + 1):
                    self.dot(x, y, c)

    def xpm(self, name):
        used = sorted({c for row in self.px for c in row})
        lines = ['/* XPM */', 'const char* %s_xpm[] = {' % name,
                 '"%d %d %d 1",' % (self.w, self.h, len(used))]
        for ch in used:
            sym, col = PALETTE[ch]
            colour = ('s %s c %s' % (sym, col)) if sym else ('c %s' % col)
            lines.append('"%s %s",' % (ch, colour))
        rows = ['"%s"' % ''.join(r) for r in self.px]
        lines.append(',\n'.join(rows))
        lines.append('};')
        with open(name + '.xpm', 'w') as f:
            f.write('\n'.join(lines) + '\n')


# Button pictures, 24 x 24.

def magnifier(sign):
    c = Canvas(24, 24)
    c.disc(9, 9, 7, 'c')
    c.ring(9, 9, 8, 2, 'k')
    c.line(15, 15, 21, 21, 'd', 3)
    c.line(5, 9, 13, 9, 'k', 2)
    if sign == '+':
        c.line(9, 5, 9, 13, 'k', 2)
    return c


def camera(c, x0, y0, scale=1):
    c.rect(x0 + 5 * scale, y0, x0 + 10 * scale, y0 + 2 * scale, 'd')
    c.rect(x0, y0 + 2 * scale, x0 + 19 * scale, y0 + 13 * scale, 'd')
    c.frame(x0, y0 + 2 * scale, x0 + 19 * scale, y0 + 13 * scale, 'k')
    c.disc(x0 + 10 * scale, y0 + 8 * scale, 4 * scale, 'k')
    c.disc(x0 + 10 * scale, y0 + 8 * scale, 3 * scale, 'b')
    c.dot(x0 + 9 * scale, y0 + 7 * scale, 'w')
    c.rect(x0 + 15 * scale, y0 + 3 * scale, x0 + 17 * scale, y0 + 4 * scale, 'y')


def snap(hq):
    c = Canvas(24, 24)
    camera(c, 2, 5)
    if hq:
        for a in range(0, 360, 45):
            r = 4 if a % 90 == 0 else 2
            c.line(20, 4, 20 + r * math.cos(math.radians(a)), 4 + r * math.sin(math.radians(a)), 'o')
        c.disc(20, 4, 1, 'y')
    return c


def movie_camera(c, x0, y0):
    c.rect(x0, y0 + 4, x0 + 12, y0 + 13, 'd')
    c.frame(x0, y0 + 4, x0 + 12, y0 + 13, 'k')
    c.disc(x0 + 3, y0 + 2, 2, 'k')
    c.disc(x0 + 9, y0 + 2, 2, 'k')
    c.poly([(x0 + 13, y0 + 8), (x0 + 19, y0 + 4), (x0 + 19, y0 + 13), (x0 + 13, y0 + 10)], 'k')


def slash(c):
    c.line(3, 21, 21, 3, 'r', 3)


def mute_video():
    c = Canvas(24, 24)
    movie_camera(c, 2, 3)
    slash(c)
    return c


def speaker(c, x0, y0):
    c.rect(x0, y0 + 5, x0 + 4, y0 + 11, 'd')
    c.poly([(x0 + 4, y0 + 5), (x0 + 10, y0), (x0 + 10, y0 + 16), (x0 + 4, y0 + 11)], 'k')


def mute_audio():
    c = Canvas(24, 24)
    speaker(c, 3, 4)
    c.ring(13, 12, 6, 1, 'k')
    c.rect(3, 3, 13, 21, ' ')
    speaker(c, 3, 4)
    slash(c)
    return c


def face(c, x0, y0, flip):
    s = -1 if flip else 1
    pts = [(0, 0), (5, 0), (8, 4), (7, 7), (9, 9), (7, 10), (7, 14), (0, 14)]
    c.poly([(x0 + s * x, y0 + y) for x, y in pts], 't')
    c.dot(x0 + s * 5, y0 + 4, 'k')


def mirror(on):
    c = Canvas(24, 24)
    c.line(12, 1, 12, 22, 'g')
    if on:
        face(c, 1, 5, False)
        face(c, 22, 5, True)
    else:
        face(c, 1, 5, False)
        face(c, 14, 5, False)
    return c


def sun(big):
    c = Canvas(24, 24)
    r = 5 if big else 3
    ray = 10 if big else 7
    col = 'y' if big else 'g'
    for a in range(0, 360, 45):
        c.line(12 + (r + 2) * math.cos(math.radians(a)), 12 + (r + 2) * math.sin(math.radians(a)),
               12 + ray * math.cos(math.radians(a)), 12 + ray * math.sin(math.radians(a)),
               'o' if big else 'd')
    c.disc(12, 12, r, col)
    c.ring(12, 12, r, 1, 'k' if not big else 'o')
    return c


def eye(open_):
    c = Canvas(24, 24)
    for x in range(2, 23):
        t = (x - 12) / 10.0
        h = 6 * (1 - t * t)
        for y in range(int(12 - h), int(12 + h) + 1):
            c.dot(x, y, 'w')
        c.dot(x, 12 - h, 'k')
        c.dot(x, 12 + h, 'k')
    c.disc(12, 12, 4, 'b')
    c.disc(12, 12, 2, 'k')
    if not open_:
        slash(c)
    return c


def pip(on):
    c = Canvas(24, 24)
    c.rect(1, 3, 22, 20, 'c')
    c.frame(1, 3, 22, 20, 'k')
    c.disc(8, 13, 4, 't')
    if on:
        c.rect(13, 12, 21, 19, 'n')
        c.frame(13, 12, 21, 19, 'k')
        c.disc(17, 16, 2, 'y')
    return c


# Larger pictures.

def video_icon():
    c = Canvas(48, 48)
    c.rect(2, 14, 30, 38, 'd')
    c.frame(2, 14, 30, 38, 'k')
    c.disc(9, 8, 6, 'k')
    c.disc(9, 8, 3, 'g')
    c.disc(23, 8, 6, 'k')
    c.disc(23, 8, 3, 'g')
    c.disc(16, 26, 7, 'b')
    c.ring(16, 26, 7, 2, 'k')
    c.dot(14, 24, 'w')
    c.poly([(31, 22), (45, 14), (45, 38), (31, 30)], 'k')
    c.rect(4, 40, 44, 45, 'r')
    return c


def comment_icon():
    c = Canvas(48, 48)
    c.disc(24, 20, 18, 'k')
    c.disc(24, 20, 16, 'w')
    c.poly([(12, 32), (8, 46), (22, 36)], 'k')
    c.poly([(13, 33), (10, 43), (20, 35)], 'w')
    for y in (13, 19, 25):
        c.line(14, y, 34, y, 'd')
    return c


def people(c):
    for x, col in ((13, 'b'), (25, 'r'), (37, 'n')):
        c.disc(x, 16, 5, 't')
        c.poly([(x - 6, 36), (x - 5, 24), (x + 5, 24), (x + 6, 36)], col)
    c.rect(4, 34, 45, 38, 't')
    c.frame(4, 34, 45, 38, 'k')


def about(kind):
    c = Canvas(50, 50, 'w')
    c.frame(0, 0, 49, 49, 'g')
    if kind == 'Conference':
        people(c)
    elif kind == 'Video':
        camera(c, 5, 12, 2)
    elif kind == 'Audio':
        speaker(c, 6, 9)
        c.rect(6, 14, 10, 20, 'd')
        for r in (12, 18, 24):
            c.ring(16, 17, r, 2, 'b')
        c.rect(0, 0, 17, 49, 'w')
        speaker(c, 6, 9)
        c.frame(0, 0, 49, 49, 'g')
    elif kind == 'Whiteboard':
        c.rect(5, 6, 44, 36, 'w')
        c.frame(5, 6, 44, 36, 'k')
        c.line(10, 28, 20, 14, 'r', 2)
        c.line(20, 14, 28, 24, 'r', 2)
        c.line(28, 24, 39, 11, 'r', 2)
        c.line(25, 36, 16, 46, 'd', 2)
        c.line(25, 36, 34, 46, 'd', 2)
    elif kind == 'SharedApp':
        for x0, y0, col in ((4, 6, 'b'), (18, 20, 'n')):
            c.rect(x0, y0, x0 + 26, y0 + 22, 'w')
            c.rect(x0, y0, x0 + 26, y0 + 4, col)
            c.frame(x0, y0, x0 + 26, y0 + 22, 'k')
    elif kind == 'AddressBook':
        c.rect(10, 5, 40, 44, 'p')
        c.frame(10, 5, 40, 44, 'k')
        for y in range(8, 44, 6):
            c.rect(8, y, 12, y + 1, 'k')
        c.disc(25, 18, 5, 'w')
        c.poly([(17, 34), (19, 26), (31, 26), (33, 34)], 'w')
    elif kind == 'Documentation':
        c.poly([(4, 10), (24, 14), (24, 44), (4, 40)], 'c')
        c.poly([(26, 14), (46, 10), (46, 40), (26, 44)], 'c')
        c.line(25, 14, 25, 44, 'k', 2)
        for y in (20, 26, 32):
            c.line(8, y - 2, 21, y + 1, 'd')
            c.line(29, y + 1, 42, y - 2, 'd')
    return c


def duck(body, back):
    c = Canvas(50, 50, back)
    c.frame(0, 0, 49, 49, 'g')
    c.rect(1, 38, 48, 48, 'c')
    c.poly([(8, 26), (14, 40), (38, 40), (44, 28), (30, 30), (22, 24)], body)
    c.disc(31, 18, 8, body)
    c.poly([(38, 17), (47, 20), (38, 22)], 'o')
    c.disc(33, 16, 1.5, 'k')
    c.line(14, 30, 28, 34, 'k')
    return c


SIMPLE = {
    'VzoomUp': lambda: magnifier('+'),
    'VzoomDown': lambda: magnifier('-'),
    'VlqSnap': lambda: snap(False),
    'VhqSnap': lambda: snap(True),
    'VmuteVideo': mute_video,
    'AmuteAudio': mute_audio,
    'VmirrorOn': lambda: mirror(True),
    'VmirrorOff': lambda: mirror(False),
    'Vdim': lambda: sun(False),
    'Vbright': lambda: sun(True),
    'VshowOn': lambda: eye(True),
    'VshowOff': lambda: eye(False),
    'VpipOn': lambda: pip(True),
    'VpipOff': lambda: pip(False),
    'Video': video_icon,
    'Comment': comment_icon,
}

ABOUT = ['Conference', 'Video', 'Audio', 'Whiteboard', 'SharedApp', 'AddressBook',
         'Documentation']
DUCKS = [('y', 'w'), ('o', 'l'), ('w', 'c'), ('t', 'y'), ('l', 'w'), ('p', 'y'), ('y', 'p')]

if __name__ == '__main__':
    for name, make in SIMPLE.items():
        make().xpm(name)
    for kind, (body, back) in zip(ABOUT, DUCKS):
        about(kind).xpm('About' + kind)
        duck(body, back).xpm('About' + kind + 'Alt')

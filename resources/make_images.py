#!/usr/bin/env python3
"""Write the binary images of the resources: Resurgo's prompt bitmap and icon, Punctaloc's editor icon.

Standard library only and deterministic: the same files come out on every run, so the
generated files are committed and the build does not need this script.

    resurgo.bmp   bitmap 103 of Resurgo: 177 x 298 pixels, 256 colours
    resurgo.ico   icon 104 of Resurgo: 32 x 32 and 16 x 16, 16 colours
    editor.ico    icon 102 of Punctaloc's editor: 32 x 32 and 16 x 16, 16 colours
"""

import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# The standard 16-colour palette, in the order every 4-bit icon viewer expects.
VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, SILVER, BLUE, WHITE, YELLOW, CYAN, MAROON, OLIVE = 0, 4, 8, 7, 12, 15, 11, 14, 1, 3

# Braille letters as their raised dots (1-2-3 down the left column, 4-5-6 down the right).
BRAILLE = {
    "a": (1,), "c": (1, 4), "n": (1, 3, 4, 5), "p": (1, 2, 3, 4),
    "r": (1, 2, 3, 5), "t": (2, 3, 4, 5), "u": (1, 3, 6),
}


def dot_place(dot):
    """Column and row (0-based) of a braille dot number."""
    return (0 if dot <= 3 else 1), (dot - 1) % 3


# ---------------------------------------------------------------- bitmap 103

def render_prompt_picture(width=177, height=298, samples=4):
    """The launch prompt's picture as rows of RGB tuples: a large braille cell over a night-blue
    gradient, an accent line, and the word "punctara" in small braille cells."""
    top, bottom = (24, 56, 112), (8, 22, 54)

    def background(x, y):
        t = y / (height - 1)
        # a faint light from the upper left keeps the gradient from looking flat
        glow = max(0.0, 1.0 - ((x - 30) ** 2 + (y - 20) ** 2) ** 0.5 / 220.0) * 18
        return tuple(min(255, int(a + (b - a) * t + glow)) for a, b in zip(top, bottom))

    big = {"cols": (60, 117), "rows": (62, 117, 172), "r": 21.0, "raised": BRAILLE["r"]}
    word = "punctara"
    pitch, dx, dy, small_r = 19, 7, 7, 2.6
    word_left = (width - (pitch * (len(word) - 1) + dx)) / 2.0
    word_top = 246

    # Every circle: centre, radius, kind.
    circles = []
    for dot in range(1, 7):
        c, r = dot_place(dot)
        kind = "raised" if dot in big["raised"] else "flat"
        circles.append((big["cols"][c], big["rows"][r], big["r"] if kind == "raised" else 8.0, kind))
    for i, letter in enumerate(word):
        for dot in BRAILLE[letter]:
            c, r = dot_place(dot)
            circles.append((word_left + i * pitch + c * dx, word_top + r * dy, small_r, "small"))

    def shade(kind, cx, cy, radius, x, y):
        if kind == "flat":
            return (44, 78, 140)
        if kind == "small":
            return (196, 226, 236)
        # a lit sphere: bright toward the upper left, cooler toward the lower right
        lx, ly = (x - cx) / radius, (y - cy) / radius
        d = ((lx + 0.38) ** 2 + (ly + 0.42) ** 2) ** 0.5
        t = min(1.0, d / 1.35)
        hi, lo = (252, 252, 255), (120, 150, 200)
        return tuple(int(a + (b - a) * t) for a, b in zip(hi, lo))

    line_y = 222

    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            acc = [0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    px = x + (sx + 0.5) / samples
                    py = y + (sy + 0.5) / samples
                    colour = None
                    for cx, cy, radius, kind in circles:
                        if (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius:
                            colour = shade(kind, cx, cy, radius, px, py)
                            break
                    if colour is None:
                        if line_y <= py < line_y + 2 and 22 <= px < width - 22:
                            colour = (72, 176, 200)
                        else:
                            colour = background(px, py)
                    for k in range(3):
                        acc[k] += colour[k]
            n = samples * samples
            row.append(tuple(int(round(v / n)) for v in acc))
        rows.append(row)
    return rows


def median_cut(pixels, count):
    """A palette of at most `count` colours for `pixels` (a list of RGB tuples), deterministic."""
    boxes = [sorted(set(pixels))]
    weight = {}
    for p in pixels:
        weight[p] = weight.get(p, 0) + 1
    while len(boxes) < count:
        best, best_range, best_axis = None, -1, 0
        for i, box in enumerate(boxes):
            if len(box) < 2:
                continue
            for axis in range(3):
                values = [c[axis] for c in box]
                spread = max(values) - min(values)
                if spread > best_range:
                    best, best_range, best_axis = i, spread, axis
        if best is None or best_range == 0:
            break
        box = sorted(boxes.pop(best), key=lambda c: (c[best_axis], c))
        total = sum(weight[c] for c in box)
        half, run, cut = total / 2.0, 0, 1
        for j, c in enumerate(box):
            run += weight[c]
            if run >= half:
                cut = max(1, min(len(box) - 1, j + 1))
                break
        boxes[best:best] = [box[:cut], box[cut:]]
    palette = []
    for box in boxes:
        total = sum(weight[c] for c in box)
        palette.append(tuple(int(round(sum(c[k] * weight[c] for c in box) / total)) for k in range(3)))
    return palette


def nearest(palette, colour, cache):
    if colour not in cache:
        cache[colour] = min(range(len(palette)),
                            key=lambda i: (sum((palette[i][k] - colour[k]) ** 2 for k in range(3)), i))
    return cache[colour]


def write_bmp8(path, rows):
    height, width = len(rows), len(rows[0])
    pixels = [p for row in rows for p in row]
    palette = median_cut(pixels, 256)
    palette += [(0, 0, 0)] * (256 - len(palette))
    cache = {}
    stride = (width + 3) & ~3
    body = bytearray()
    for row in reversed(rows):  # bottom-up
        line = bytes(nearest(palette, p, cache) for p in row)
        body += line + b"\0" * (stride - width)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in palette)
    offset = 14 + 40 + len(pal)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(body), 2835, 2835, 256, 0)
    head = struct.pack("<2sIHHI", b"BM", offset + len(body), 0, 0, offset)
    with open(path, "wb") as f:
        f.write(head + info + pal + bytes(body))


# ---------------------------------------------------------------- icons

class Canvas:
    """A square of palette indices with a transparency mask, drawn with simple shapes."""

    def __init__(self, size):
        self.size = size
        self.px = [[None] * size for _ in range(size)]  # None: transparent

    def put(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def rect(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.put(x, y, c)

    def round_rect(self, x0, y0, x1, y1, radius, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                cx = x0 + radius if x < x0 + radius else (x1 - radius if x > x1 - radius else x)
                cy = y0 + radius if y < y0 + radius else (y1 - radius if y > y1 - radius else y)
                if (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius + radius * 0.8:
                    self.put(x, y, c)

    def disc(self, cx, cy, radius, c):
        """A filled circle centred on (cx, cy), which may lie between pixels."""
        for y in range(self.size):
            for x in range(self.size):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= radius * radius:
                    self.put(x, y, c)

    def triangle(self, a, b, c, colour):
        """A filled triangle; a pixel belongs to it when its centre does."""
        def side(p, q, x, y):
            return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
        for y in range(self.size):
            for x in range(self.size):
                px, py = x + 0.5, y + 0.5
                s1, s2, s3 = side(a, b, px, py), side(b, c, px, py), side(c, a, px, py)
                if (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0):
                    self.put(x, y, colour)

    def ring(self, cx, cy, r_out, r_in, c, keep=None):
        for y in range(self.size):
            for x in range(self.size):
                d2 = (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2
                if r_in * r_in <= d2 <= r_out * r_out and (keep is None or keep(x + 0.5, y + 0.5)):
                    self.put(x, y, c)


def icon_image(canvas):
    """One icon image: header, 16-colour palette, 4-bit colours and the 1-bit mask, bottom-up."""
    n = canvas.size
    xor_stride = ((n * 4 + 31) // 32) * 4
    and_stride = ((n + 31) // 32) * 4
    xor, mask = bytearray(), bytearray()
    for row in reversed(canvas.px):
        line = bytearray(xor_stride)
        bits = bytearray(and_stride)
        for x, c in enumerate(row):
            index = 0 if c is None else c
            line[x // 2] |= index << (4 if x % 2 == 0 else 0)
            if c is None:
                bits[x // 8] |= 0x80 >> (x % 8)
        xor += line
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, n, n * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    pal = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in VGA)
    return header + pal + bytes(xor) + bytes(mask)


def write_ico(path, canvases):
    images = [icon_image(c) for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for canvas, data in zip(canvases, images):
        out += struct.pack("<BBBBHHII", canvas.size, canvas.size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(images))


def braille_cell(canvas, left, top, step, radius, raised, on, off):
    for dot in range(1, 7):
        c, r = dot_place(dot)
        cx, cy = left + c * step, top + r * step
        if dot in raised:
            canvas.disc(cx, cy, radius, on)
        elif off is not None:
            canvas.disc(cx, cy, radius * 0.5, off)


def restarter_icon(size):
    """Resurgo: a braille cell on a navy tile, circled by an arrow that comes back to its start."""
    c = Canvas(size)
    c.round_rect(0, 0, size - 1, size - 1, max(2, size // 6), BLUE)
    c.round_rect(1, 1, size - 2, size - 2, max(2, size // 6 - 1), NAVY)
    if size >= 32:
        cx, cy = 16.0, 16.0
        # the ring leaves a gap at the upper right, where the arrow head points into it
        c.ring(cx, cy, 13.6, 11.4, CYAN, keep=lambda x, y: not (x > cx and y < cy - 4))
        c.triangle((cx + 6.5, cy - 12.5), (cx, cy - 18.0), (cx, cy - 7.0), CYAN)
        braille_cell(c, 12.5, 8.5, 7, 2.3, BRAILLE["r"], WHITE, GREY)
    else:
        braille_cell(c, 5.5, 3.5, 5, 1.5, BRAILLE["r"], WHITE, GREY)
    return c


def editor_icon(size):
    """Punctaloc's editor: a sheet of paper with braille lines and a pencil."""
    c = Canvas(size)
    s = size / 32.0
    x0, y0, x1, y1 = int(4 * s), int(1 * s), size - 1 - int(5 * s), size - 1 - int(1 * s)
    fold = max(3, int(7 * s))
    c.rect(x0, y0, x1, y1, GREY)
    c.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, WHITE)
    # folded corner at the top right
    for i in range(fold):
        for j in range(fold - i):
            c.put(x1 - j, y0 + i, None)
        c.put(x1 - (fold - i), y0 + i, GREY)
    c.rect(x1 - fold, y0, x1 - fold, y0 + fold, GREY)
    c.rect(x1 - fold, y0 + fold, x1, y0 + fold, GREY)
    if size >= 32:
        lines = [(9, "punct"), (16, "arau"), (23, "cat")]
        for top, letters in lines:
            for k, letter in enumerate(letters):
                if 8 + k * 4.5 > x1 - 3:
                    break
                for dot in BRAILLE[letter]:
                    col, row = dot_place(dot)
                    c.put(int(7 + k * 4.5) + col * 2, top + row * 2, NAVY)
        # the pencil, lying from the lower right toward the middle
        for i in range(12):
            x, y = 29 - i, 29 - i
            c.put(x, y, YELLOW)
            c.put(x - 1, y, YELLOW)
            c.put(x, y - 1, OLIVE)
            c.put(x + 1, y, BLACK)
            c.put(x, y + 1, BLACK)
        c.put(17, 17, BLACK)
        c.put(16, 16, BLACK)
        c.rect(28, 28, 30, 30, MAROON)
    else:
        for top in (5, 9, 13):
            for k in range(3):
                c.put(x0 + 2 + k * 3, top, NAVY)
                c.put(x0 + 3 + k * 3, top + 1 if k != 1 else top, NAVY)
        for i in range(6):
            c.put(14 - i, 14 - i, YELLOW)
            c.put(15 - i, 14 - i, BLACK)
        c.put(8, 8, BLACK)
    return c


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else HERE
    write_bmp8(os.path.join(out, "resurgo.bmp"), render_prompt_picture())
    write_ico(os.path.join(out, "resurgo.ico"), [restarter_icon(32), restarter_icon(16)])
    write_ico(os.path.join(out, "editor.ico"), [editor_icon(32), editor_icon(16)])


if __name__ == "__main__":
    main()

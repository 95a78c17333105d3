#!/usr/bin/env python3
"""Writes clip.avi, the installer's animation (resource 112): a bar of braille cells whose dots rise
in a wave that runs from left to right. 8-bit RLE frames, 272 x 60, 34 frames, 100 ms a frame, no
sound. Deterministic: the same bytes on every run. Standard library only."""

import math
import os
import struct
import sys

WIDTH, HEIGHT = 272, 60
FRAMES = 34
MICROSECONDS_PER_FRAME = 100000

# Palette: 0 is the background, 1 a resting dot, 2-6 raised dots from the wave's tail to its crest.
# The animation control makes the colour of the top-left pixel transparent; the background is
# black because a control that paints before its first frame is read takes black from its empty
# bitmap, and then both agree.
PALETTE = [
    (0, 0, 0),
    (196, 200, 206),
    (168, 190, 226),
    (124, 158, 214),
    (80, 124, 200),
    (40, 92, 184),
    (16, 64, 156),
]

CELLS = 12
CELL_PITCH = 22          # pixels from one cell to the next
DOT_PITCH_X = 8          # between the two dot columns of a cell
DOT_PITCH_Y = 10         # between the four dot rows
DOT_RADIUS = 2.6
LEFT = (WIDTH - (CELLS - 1) * CELL_PITCH - DOT_PITCH_X) // 2
TOP = (HEIGHT - 3 * DOT_PITCH_Y) // 2
WAVE_LENGTH = 7.0        # dot columns lit behind the crest


def dot_colour(column, frame):
    """Palette index of a dot in dot column `column` (0..23) at `frame`: the crest travels the
    24 columns plus the wave's length once per loop, so the clip repeats without a jump."""
    span = 2 * CELLS + WAVE_LENGTH
    crest = frame * span / FRAMES
    behind = crest - column
    if behind < 0 or behind >= WAVE_LENGTH:
        return 1
    return 6 - min(4, int(behind * 5 / WAVE_LENGTH))


def raised_dots(cell):
    """The dots raised in a cell, as bits 0-7 for braille dots 1-8: the letters a to l, with
    dots 7 and 8 raised in every cell like a cursor line."""
    letters = [0x01, 0x03, 0x09, 0x19, 0x11, 0x0B, 0x1B, 0x13, 0x0A, 0x1A, 0x05, 0x07]
    return letters[cell % len(letters)] | 0xC0


def render(frame):
    pixels = [[0] * WIDTH for _ in range(HEIGHT)]
    for cell in range(CELLS):
        pattern = raised_dots(cell)
        for side in range(2):
            column = cell * 2 + side
            colour = dot_colour(column, frame)
            cx = LEFT + cell * CELL_PITCH + side * DOT_PITCH_X
            for row in range(4):
                bit = row + side * 3 if row < 3 else 6 + side
                raised = pattern >> bit & 1
                cy = TOP + row * DOT_PITCH_Y
                radius = DOT_RADIUS + (0.9 if raised and colour > 1 else 0.0)
                index = colour if raised else 1
                for y in range(int(cy - radius - 1), int(cy + radius + 2)):
                    for x in range(int(cx - radius - 1), int(cx + radius + 2)):
                        if 0 <= x < WIDTH and 0 <= y < HEIGHT and \
                                math.hypot(x - cx, y - cy) <= radius:
                            pixels[y][x] = index
    return pixels


def rle8(pixels):
    """Encoded-mode RLE8, rows bottom-up, every frame complete (a key frame)."""
    out = bytearray()
    for y in range(HEIGHT - 1, -1, -1):
        row = pixels[y]
        x = 0
        while x < WIDTH:
            run = 1
            while x + run < WIDTH and run < 255 and row[x + run] == row[x]:
                run += 1
            out += bytes((run, row[x]))
            x += run
        out += b"\x00\x00"
    out[-2:] = b"\x00\x01"  # the last end-of-line becomes end-of-bitmap
    return bytes(out)


def chunk(fourcc, data):
    pad = b"\x00" if len(data) % 2 else b""
    return fourcc + struct.pack("<I", len(data)) + data + pad


def make_avi():
    frames = [rle8(render(f)) for f in range(FRAMES)]
    largest = max(len(f) for f in frames)

    avih = struct.pack("<14I", MICROSECONDS_PER_FRAME, largest * 10, 0, 0x10, FRAMES, 0, 1,
                       largest, WIDTH, HEIGHT, 0, 0, 0, 0)
    strh = b"vids" + b"RLE " + struct.pack("<IHHIIIIIIIIhhhh", 0, 0, 0, 0, 1,
                                             1000000 // MICROSECONDS_PER_FRAME, 0, FRAMES,
                                             largest, 0xFFFFFFFF, 0, 0, 0, WIDTH, HEIGHT)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    # biSizeImage is the largest frame: the decoder reads that many bytes of the frame buffer.
    strf = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 8, 1, largest, 0, 0,
                       len(PALETTE), 0) + palette
    strl = b"LIST" + struct.pack("<I", 4 + len(chunk(b"strh", strh)) + len(chunk(b"strf", strf))) \
        + b"strl" + chunk(b"strh", strh) + chunk(b"strf", strf)
    hdrl_body = b"hdrl" + chunk(b"avih", avih) + strl
    hdrl = b"LIST" + struct.pack("<I", len(hdrl_body)) + hdrl_body

    movi_body = bytearray(b"movi")
    index = bytearray()
    for data in frames:
        index += b"00dc" + struct.pack("<III", 0x10, len(movi_body), len(data))
        movi_body += chunk(b"00dc", data)
    movi = b"LIST" + struct.pack("<I", len(movi_body)) + bytes(movi_body)
    idx1 = chunk(b"idx1", bytes(index))

    body = b"AVI " + hdrl + movi + idx1
    return b"RIFF" + struct.pack("<I", len(body)) + body


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "clip.avi")
    with open(target, "wb") as f:
        f.write(make_avi())


if __name__ == "__main__":
    main()

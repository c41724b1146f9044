#!/usr/bin/env python3
"""Draws the module's banner bitmap and icon and writes them as BMP and ICO.

usage: make-art.py [output folder]   (default: res/ next to this script)

Pictures are palette indices painted on small canvases; the files are packed
by hand so that only the standard library is needed and the output is the
same on every run.
"""

import os
import struct
import sys

# The standard 16-colour palette as (red, green, blue).
VGA = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]
BLACK, MAROON, GREEN, OLIVE, NAVY, PURPLE, TEAL, SILVER = range(8)
GRAY, RED, LIME, YELLOW, BLUE, FUCHSIA, AQUA, WHITE = range(8, 16)

# A 5 x 7 pixel font for the letters the pictures use.
GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "V": ["10001", "10001", "10001", "10001", "01010", "01010", "00100"],
}


class Canvas:
    def __init__(self, width, height, fill):
        self.width = width
        self.height = height
        self.pixels = [[fill] * width for _ in range(height)]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y][x] = colour

    def rect(self, x, y, w, h, colour):
        for yy in range(y, y + h):
            for xx in range(x, x + w):
                self.put(xx, yy, colour)

    def text(self, x, y, word, scale, colour, shadow=None):
        if shadow is not None:
            self.text(x + scale // 2 + 1, y + scale // 2 + 1, word, scale, shadow)
        for glyph in word:
            for row, bits in enumerate(GLYPHS[glyph]):
                for col, bit in enumerate(bits):
                    if bit == "1":
                        self.rect(x + col * scale, y + row * scale, scale, scale, colour)
            x += 6 * scale

    def play_triangle(self, x, y, h, colour):
        """A right-pointing triangle h pixels tall with its left edge at x."""
        for row in range(h):
            reach = min(row, h - 1 - row)
            for col in range(reach + 1):
                self.put(x + col, y + row, colour)


def film_strip(canvas, x, y, w, h, hole, pitch, frames, inset):
    """A strip of film: black band, sprocket holes along both long edges and
    `frames` pictures (sky, sun, hill) between them."""
    canvas.rect(x, y, w, h, BLACK)
    for hx in range(x + pitch // 2, x + w - hole[0], pitch):
        canvas.rect(hx, y + inset[0], hole[0], hole[1], SILVER)
        canvas.rect(hx, y + h - inset[0] - hole[1], hole[0], hole[1], SILVER)
    top = y + inset[1]
    height = h - 2 * inset[1]
    gap = 3
    frame_w = (w - gap * (frames + 1)) // frames
    for i in range(frames):
        fx = x + gap + i * (frame_w + gap)
        canvas.rect(fx, top, frame_w, height, TEAL)
        canvas.rect(fx, top, frame_w, height // 3, AQUA)
        sun = max(2, frame_w // 6)
        canvas.rect(fx + frame_w - sun - 2 - i * 2, top + 2 + i, sun, sun, YELLOW)
        for col in range(frame_w):
            crest = abs(col - frame_w * (i + 1) // (frames + 1))
            hill = max(2, height // 2 - crest // 2)
            canvas.rect(fx + col, top + height - hill, 1, hill, GREEN)


def banner():
    c = Canvas(258, 74, NAVY)
    c.rect(0, 0, 258, 2, BLUE)
    c.rect(0, 72, 258, 2, BLUE)
    film_strip(c, 8, 9, 104, 56, hole=(4, 4), pitch=8, frames=3, inset=(3, 11))
    c.text(124, 12, "CLIPDEC", 3, WHITE, shadow=GRAY)
    c.play_triangle(126, 44, 17, YELLOW)
    c.text(142, 47, "AVI", 2, YELLOW, shadow=OLIVE)
    return c


def icon_picture(size):
    """The icon: a film frame with a play triangle on its screen."""
    c = Canvas(size, size, BLACK)
    edge = size // 5
    hole = size // 8
    for hy in range(hole // 2 + 1, size - hole, hole * 2):
        c.rect((edge - hole) // 2, hy, hole, hole, SILVER)
        c.rect(size - edge + (edge - hole + 1) // 2, hy, hole, hole, SILVER)
    c.rect(edge, 1, size - 2 * edge, size - 2, AQUA)
    c.rect(edge, size // 2, size - 2 * edge, size // 2 - 1, TEAL)
    tri = size // 2 + 1 + size // 8
    c.play_triangle((size - (tri + 1) // 2) // 2, (size - tri) // 2, tri, YELLOW)
    return c


def deep_icon_picture(size):
    """The 256-colour icon: the same frame with a graded screen. Indices 16 to
    47 hold the grades from teal to aqua."""
    c = icon_picture(size)
    edge = size // 5
    for y in range(1, size - 1):
        for x in range(edge, size - edge):
            if c.pixels[y][x] in (AQUA, TEAL):
                c.pixels[y][x] = 16 + (31 * (size - 2 - y)) // (size - 3)
    return c


def deep_palette():
    grades = []
    for i in range(32):
        t = i / 31
        grades.append((0, int(0x60 + t * (0xFF - 0x60)), int(0x80 + t * (0xFF - 0x80))))
    rest = [(0, 0, 0)] * (256 - 16 - len(grades))
    return VGA + grades + rest


def rgbquads(palette):
    return b"".join(struct.pack("<BBBB", b, g, r, 0) for (r, g, b) in palette)


def packed_rows(canvas, bits):
    """Pixel rows bottom-up, each padded to a multiple of four bytes."""
    out = bytearray()
    per_byte = 8 // bits
    for row in reversed(canvas.pixels):
        line = bytearray()
        for i in range(0, canvas.width, per_byte):
            byte = 0
            for j in range(per_byte):
                value = row[i + j] if i + j < canvas.width else 0
                byte |= value << (8 - bits * (j + 1))
            line.append(byte)
        line.extend(b"\0" * (-len(line) % 4))
        out += line
    return bytes(out)


def info_header(width, height, bits, image_bytes, colours):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_bytes, 0, 0, colours, 0)


def bmp_file(canvas):
    bits = packed_rows(canvas, 4)
    header = info_header(canvas.width, canvas.height, 4, len(bits), 16)
    palette = rgbquads(VGA)
    offset = 14 + len(header) + len(palette)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(bits), 0, 0, offset)
    return file_header + header + palette + bits


def rounded_mask(size, radius):
    """AND mask rows: 1 for the transparent corner pixels, 0 elsewhere."""
    mask = Canvas(size, size, 0)
    for y in range(size):
        for x in range(size):
            dx = max(radius - x, x - (size - 1 - radius), 0)
            dy = max(radius - y, y - (size - 1 - radius), 0)
            if dx and dy and dx * dx + dy * dy > radius * radius:
                mask.pixels[y][x] = 1
    return mask


def icon_image(canvas, bits, palette):
    xor = packed_rows(canvas, bits)
    mask = packed_rows(rounded_mask(canvas.width, canvas.width // 8), 1)
    header = info_header(canvas.width, canvas.height * 2, bits, len(xor) + len(mask), 0)
    return header + rgbquads(palette) + xor + mask


def ico_file(images):
    """images: (canvas, bits, palette) triples."""
    blobs = [icon_image(c, bits, palette) for (c, bits, palette) in images]
    offset = 6 + 16 * len(images)
    out = struct.pack("<HHH", 0, 1, len(images))
    for (c, bits, _), blob in zip(images, blobs):
        colours = 16 if bits == 4 else 0
        out += struct.pack("<BBBBHHII", c.width, c.height, colours, 0, 1, bits, len(blob), offset)
        offset += len(blob)
    return out + b"".join(blobs)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "res")
    with open(os.path.join(folder, "banner.bmp"), "wb") as f:
        f.write(bmp_file(banner()))
    icons = [
        (icon_picture(16), 4, VGA),
        (icon_picture(32), 4, VGA),
        (deep_icon_picture(32), 8, deep_palette()),
    ]
    with open(os.path.join(folder, "clipdec.ico"), "wb") as f:
        f.write(ico_file(icons))


if __name__ == "__main__":
    main()

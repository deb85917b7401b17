#!/usr/bin/env python3
"""Writes the small images the control tests load as resources.

Our own images, made here: still and multi-frame GIFs (with delays and
disposal methods), a bitmap and a mask bitmap. Deterministic output.
usage: make_images.py <output folder>
"""
import os
import struct
import sys

# 16-colour palette: index -> (r, g, b)
PALETTE = [
    (0, 0, 0), (255, 0, 0), (0, 255, 0), (0, 0, 255),
    (255, 255, 0), (255, 0, 255), (0, 255, 255), (255, 255, 255),
    (128, 0, 0), (0, 128, 0), (0, 0, 128), (128, 128, 0),
    (0, 46, 94), (200, 0, 0), (64, 64, 64), (192, 192, 192),
]
RED, GREEN, BLUE, YELLOW, MAGENTA, CYAN, WHITE = 1, 2, 3, 4, 5, 6, 7
NAVY, OLIVE = 10, 11


def lzw_literal(indices, min_code=4):
    """LZW data that holds every pixel as a literal code of fixed width."""
    clear, end = 1 << min_code, (1 << min_code) + 1
    width = min_code + 1
    codes = []
    chunk = (1 << min_code) - 3  # keeps the decoder's table below the next code width
    for i in range(0, len(indices), chunk):
        codes.append(clear)
        codes.extend(indices[i:i + chunk])
    codes.append(end)
    out, acc, bits = bytearray(), 0, 0
    for c in codes:
        acc |= c << bits
        bits += width
        while bits >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            bits -= 8
    if bits:
        out.append(acc & 0xFF)
    return bytes(out)


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        part = data[i:i + 255]
        out.append(len(part))
        out += part
    out.append(0)
    return bytes(out)


def header(width, height):
    out = b"GIF89a" + struct.pack("<HHBBB", width, height, 0x80 | 0x70 | 3, 0, 0)
    for r, g, b in PALETTE:
        out += bytes((r, g, b))
    return out


def control(delay, disposal):
    return bytes((0x21, 0xF9, 4, (disposal & 7) << 2)) + struct.pack("<H", delay) + bytes((0, 0))


def image(x, y, w, h, colour, local_table=False):
    out = b"\x2C" + struct.pack("<HHHH", x, y, w, h)
    if local_table:
        out += bytes((0x80 | 0,))  # two-entry local table
        out += bytes((0, 0, 0)) + bytes(PALETTE[colour])
        pixels = [1] * (w * h)
        return out + bytes((2,)) + sub_blocks(lzw_literal(pixels, 2))
    out += bytes((0,))
    return out + bytes((4,)) + sub_blocks(lzw_literal([colour] * (w * h)))


def image_pixels(w, h, pixels):
    out = b"\x2C" + struct.pack("<HHHH", 0, 0, w, h) + bytes((0,))
    return out + bytes((4,)) + sub_blocks(lzw_literal(pixels))


def comment(text):
    return b"\x21\xFE" + sub_blocks(text.encode("ascii"))


def netscape_loop():
    return b"\x21\xFF\x0BNETSCAPE2.0" + bytes((3, 1, 0, 0, 0))


def plain_text():
    return b"\x21\x01\x0C" + struct.pack("<HHHHBBBB", 0, 0, 8, 8, 8, 8, 1, 0) + sub_blocks(b"ab")


def gif(width, height, *blocks):
    return header(width, height) + b"".join(blocks) + b";"


def bmp24(width, height, pixel):
    """Bottom-up 24-bit bitmap; pixel(x, y) -> (r, g, b) with y from the top."""
    row_size = (width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(height - 1, -1, -1):
        row = bytearray()
        for x in range(width):
            r, g, b = pixel(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (row_size - len(row))
        rows += row
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    head = b"BM" + struct.pack("<IHHI", 14 + len(info) + len(rows), 0, 0, 14 + len(info))
    return head + info + bytes(rows)


def images():
    full = lambda colour, delay, disposal=1: control(delay, disposal) + image(0, 0, 24, 24, colour)
    yield "anim3.gif", gif(24, 24, netscape_loop(), comment("three frames"),
                           full(RED, 0), full(GREEN, 10), comment("between"), full(BLUE, 50))
    yield "rest.gif", gif(24, 24, full(RED, 1), image(0, 0, 24, 24, GREEN), full(BLUE, 1))
    for method in (2, 3):
        yield "dispose%d.gif" % method, gif(
            24, 24, full(RED, 1),
            control(1, method) + image(8, 8, 8, 8, BLUE),
            image(0, 0, 2, 2, GREEN))
    yield "still.gif", gif(20, 10, comment("one"), control(0, 0) + image(0, 0, 20, 10, YELLOW))
    yield "badframe.gif", gif(24, 24, full(RED, 1), control(1, 0) + plain_text())
    yield "localtable.gif", gif(16, 16, control(1, 1) + image(0, 0, 16, 16, RED),
                               control(1, 0) + image(4, 4, 8, 8, CYAN, True))
    yield "updown.gif", gif(8, 8, control(0, 0) + image_pixels(8, 8, [RED] * 32 + [BLUE] * 32))
    yield "image.bmp", bmp24(16, 8, lambda x, y: (255, 0, 255))
    for name, colour in (("normal", NAVY), ("pressed", RED), ("disabled", OLIVE), ("hover", GREEN)):
        yield "button_%s.gif" % name, gif(48, 20, control(0, 0) + image(0, 0, 48, 20, colour))
    # Mask: white left margin of 4 columns and a white top row; the opaque run
    # of every other row ends in the last column.
    yield "mask.bmp", bmp24(48, 20, lambda x, y: (255, 255, 255) if x < 4 or y == 0 else (0, 0, 0))


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for name, data in images():
        path = os.path.join(out, name)
        with open(path + ".tmp", "wb") as f:
            f.write(data)
        os.replace(path + ".tmp", path)


if __name__ == "__main__":
    main()

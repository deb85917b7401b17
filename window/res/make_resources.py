#!/usr/bin/env python3
"""Draws the updater's skins, button faces, animations, icons, cursor and
sound into a folder, the same bytes on every run.

usage: make_resources.py <output folder>

Images are plain frames, gradients and shapes (no text: the windows write
their own). Formats: GIF89a (LZW, still and animated with delays and
disposal methods), 24-bit BMP, ICO groups of 16x16 frames, CUR with its
hot spot, 16-bit PCM WAV. The encoders are importable for tests.
"""
import math
import os
import struct
import sys

# ---------------------------------------------------------------- canvas

MAGENTA = (255, 0, 255)


class Canvas:
    def __init__(self, width, height, colour=(255, 255, 255)):
        self.width = width
        self.height = height
        self.pixels = [tuple(colour)] * (width * height)

    def get(self, x, y):
        return self.pixels[y * self.width + x]

    def put(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.pixels[y * self.width + x] = tuple(colour)

    def fill(self, left, top, right, bottom, colour):
        for y in range(max(0, top), min(self.height, bottom)):
            row = y * self.width
            for x in range(max(0, left), min(self.width, right)):
                self.pixels[row + x] = tuple(colour)

    def frame(self, left, top, right, bottom, colour):
        self.fill(left, top, right, top + 1, colour)
        self.fill(left, bottom - 1, right, bottom, colour)
        self.fill(left, top, left + 1, bottom, colour)
        self.fill(right - 1, top, right, bottom, colour)

    def vgradient(self, left, top, right, bottom, c1, c2, steps=32):
        h = max(1, bottom - top)
        for y in range(top, bottom):
            self.fill(left, y, right, y + 1, blend(c1, c2, quant((y - top) / max(1, h - 1), steps)))

    def hgradient(self, left, top, right, bottom, c1, c2, steps=32):
        w = max(1, right - left)
        for x in range(left, right):
            self.fill(x, top, x + 1, bottom, blend(c1, c2, quant((x - left) / max(1, w - 1), steps)))

    def disc(self, cx, cy, r, colour):
        for y in range(int(cy - r) - 1, int(cy + r) + 2):
            for x in range(int(cx - r) - 1, int(cx + r) + 2):
                if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                    self.put(x, y, colour)

    def line(self, x0, y0, x1, y1, colour, width=1):
        n = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(n + 1):
            x = x0 + (x1 - x0) * i / n
            y = y0 + (y1 - y0) * i / n
            for dy in range(width):
                for dx in range(width):
                    self.put(int(round(x)) + dx, int(round(y)) + dy, colour)

    def polygon(self, points, colour):
        ys = [p[1] for p in points]
        for y in range(int(min(ys)), int(max(ys)) + 1):
            yc = y + 0.5
            xs = []
            for i in range(len(points)):
                (xa, ya), (xb, yb) = points[i], points[(i + 1) % len(points)]
                if (ya <= yc < yb) or (yb <= yc < ya):
                    xs.append(xa + (yc - ya) * (xb - xa) / (yb - ya))
            xs.sort()
            for i in range(0, len(xs) - 1, 2):
                self.fill(int(math.ceil(xs[i] - 0.5)), y, int(math.floor(xs[i + 1] - 0.5)) + 1, y + 1, colour)

    def round_corners(self, radius, colour):
        for cy, cx, sy, sx in ((radius, radius, -1, -1), (radius, self.width - radius - 1, -1, 1),
                               (self.height - radius - 1, radius, 1, -1),
                               (self.height - radius - 1, self.width - radius - 1, 1, 1)):
            for dy in range(radius + 1):
                for dx in range(radius + 1):
                    if dx * dx + dy * dy > radius * radius:
                        self.put(cx + sx * dx, cy + sy * dy, colour)

    def crop(self, left, top, width, height):
        out = Canvas(width, height)
        for y in range(height):
            for x in range(width):
                out.pixels[y * width + x] = self.get(left + x, top + y)
        return out


def quant(t, steps):
    return round(t * (steps - 1)) / (steps - 1) if steps > 1 else 0


def blend(c1, c2, t):
    return tuple(int(round(a + (b - a) * t)) for a, b in zip(c1, c2))


def rgb(colorref):
    """A COLORREF value (0x00BBGGRR) as (r, g, b)."""
    return (colorref & 0xFF, (colorref >> 8) & 0xFF, (colorref >> 16) & 0xFF)


# ---------------------------------------------------------------- GIF

def lzw_encode(indices, min_code_size):
    """GIF flavour of LZW: variable code width up to 12 bits, clear code at
    the start and whenever the table is full, end code last."""
    clear = 1 << min_code_size
    end = clear + 1
    codes = []
    width = min_code_size + 1
    table = {}
    next_code = end + 1
    codes.append((clear, width))
    prefix = None
    for value in indices:
        if prefix is None:
            prefix = value
            continue
        key = (prefix, value)
        if key in table:
            prefix = table[key]
            continue
        codes.append((prefix, width))
        if next_code < 4096:
            table[key] = next_code
            if next_code == (1 << width) and width < 12:
                width += 1
            next_code += 1
        else:
            codes.append((clear, width))
            table = {}
            next_code = end + 1
            width = min_code_size + 1
        prefix = value
    if prefix is not None:
        codes.append((prefix, width))
    codes.append((end, width))
    out = bytearray()
    bits = 0
    nbits = 0
    for code, w in codes:
        bits |= code << nbits
        nbits += w
        while nbits >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            nbits -= 8
    if nbits:
        out.append(bits & 0xFF)
    return bytes(out)


def lzw_decode(data, min_code_size):
    """Decoder for the tests of the encoder."""
    clear = 1 << min_code_size
    end = clear + 1
    pos = 0
    bits = 0
    nbits = 0
    width = min_code_size + 1
    table = None
    out = []
    prev = None

    def reset():
        return {i: [i] for i in range(clear)}

    table = reset()
    next_code = end + 1
    while True:
        while nbits < width:
            if pos >= len(data):
                return out
            bits |= data[pos] << nbits
            pos += 1
            nbits += 8
        code = bits & ((1 << width) - 1)
        bits >>= width
        nbits -= width
        if code == clear:
            table = reset()
            next_code = end + 1
            width = min_code_size + 1
            prev = None
            continue
        if code == end:
            return out
        if code in table:
            entry = table[code]
        elif code == next_code and prev is not None:
            entry = prev + [prev[0]]
        else:
            raise ValueError("bad LZW code %d" % code)
        out.extend(entry)
        if prev is not None and next_code < 4096:
            table[next_code] = prev + [entry[0]]
            next_code += 1
            if next_code == (1 << width) and width < 12:
                width += 1
        prev = entry


def sub_blocks(data):
    out = bytearray()
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out.append(len(chunk))
        out += chunk
    out.append(0)
    return bytes(out)


def palette_of(canvases):
    colours = []
    seen = {}
    for c in canvases:
        for p in c.pixels:
            if p not in seen:
                seen[p] = len(colours)
                colours.append(p)
    if len(colours) > 256:
        raise ValueError("more than 256 colours (%d)" % len(colours))
    return colours, seen


class Frame:
    """One image of a GIF: the canvas, its offset on the logical screen, the
    delay in hundredths of a second and the disposal method (None: no graphic
    control extension)."""

    def __init__(self, canvas, left=0, top=0, delay=10, disposal=1):
        self.canvas = canvas
        self.left = left
        self.top = top
        self.delay = delay
        self.disposal = disposal


def encode_gif(width, height, frames, loop=True, background=0):
    colours, index = palette_of([f.canvas for f in frames])
    size_bits = max(1, (len(colours) - 1).bit_length())
    table_size = 1 << size_bits
    out = bytearray(b"GIF89a")
    out += struct.pack("<HHBBB", width, height, 0x80 | 0x70 | (size_bits - 1), background, 0)
    for c in colours:
        out += bytes(c)
    out += b"\0\0\0" * (table_size - len(colours))
    if len(frames) > 1 and loop:
        out += b"\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00"
    min_code = max(2, size_bits)
    for f in frames:
        if f.disposal is not None:
            out += b"\x21\xf9\x04" + struct.pack("<BHB", (f.disposal & 7) << 2, f.delay, 0) + b"\0"
        out += b"\x2c" + struct.pack("<HHHHB", f.left, f.top, f.canvas.width, f.canvas.height, 0)
        out.append(min_code)
        out += sub_blocks(lzw_encode([index[p] for p in f.canvas.pixels], min_code))
    out += b"\x3b"
    return bytes(out)


def still_gif(canvas):
    return encode_gif(canvas.width, canvas.height, [Frame(canvas, disposal=None)], loop=False)


# ---------------------------------------------------------------- BMP, ICO, CUR

def bmp24(canvas):
    stride = (canvas.width * 3 + 3) & ~3
    rows = bytearray()
    for y in range(canvas.height - 1, -1, -1):
        row = bytearray()
        for x in range(canvas.width):
            r, g, b = canvas.get(x, y)
            row += bytes((b, g, r))
        row += b"\0" * (stride - len(row))
        rows += row
    header = struct.pack("<IiiHHIIiiII", 40, canvas.width, canvas.height, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    return b"BM" + struct.pack("<IHHI", 14 + len(header) + len(rows), 0, 0, 14 + len(header)) + header + bytes(rows)


def icon_image(canvas, transparent=MAGENTA):
    """32-bit icon image (XOR with alpha, then the AND mask): pixels of the
    transparent colour are see-through."""
    w, h = canvas.width, canvas.height
    xor = bytearray()
    mask_stride = ((w + 31) // 32) * 4
    mask = bytearray()
    for y in range(h - 1, -1, -1):
        mrow = bytearray(mask_stride)
        for x in range(w):
            p = canvas.get(x, y)
            if p == transparent:
                xor += b"\0\0\0\0"
                mrow[x // 8] |= 0x80 >> (x % 8)
            else:
                xor += bytes((p[2], p[1], p[0], 255))
        mask += mrow
    header = struct.pack("<IiiHHIIiiII", 40, w, h * 2, 1, 32, 0, len(xor) + len(mask), 0, 0, 0, 0)
    return header + bytes(xor) + bytes(mask)


def icon_file(canvases, cursor_hotspot=None):
    kind = 2 if cursor_hotspot else 1
    images = [icon_image(c) for c in canvases]
    out = bytearray(struct.pack("<HHH", 0, kind, len(images)))
    offset = 6 + 16 * len(images)
    for c, data in zip(canvases, images):
        if cursor_hotspot:
            a, b = cursor_hotspot
        else:
            a, b = 1, 32
        out += struct.pack("<BBBBHHII", c.width % 256, c.height % 256, 0, 0, a, b, len(data), offset)
        offset += len(data)
    for data in images:
        out += data
    return bytes(out)


# ---------------------------------------------------------------- WAV

def wav_pcm16(samples, rate):
    data = b"".join(struct.pack("<h", s) for s in samples)
    fmt = struct.pack("<HHIIHH", 1, 1, rate, rate * 2, 2, 16)
    return (b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(data)) + b"WAVE" +
            b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", len(data)) + data)


def chime(rate=22050):
    samples = []
    for tone, start, length in ((880.0, 0.0, 0.25), (1318.5, 0.18, 0.35)):
        first = int(start * rate)
        while len(samples) < first + int(length * rate):
            samples.append(0.0)
        for i in range(int(length * rate)):
            t = i / rate
            envelope = min(1.0, t / 0.01) * math.exp(-t * 9.0)
            samples[first + i] += 0.45 * envelope * math.sin(2 * math.pi * tone * t)
    return wav_pcm16([int(round(max(-1.0, min(1.0, s)) * 32000)) for s in samples], rate)


# ---------------------------------------------------------------- the skin

BODY = (0xF4, 0xF1, 0xEA)        # window body
PANEL = (0xFF, 0xFF, 0xFF)
BORDER = (0x2A, 0x3C, 0x55)
TITLE_TOP = (0x2E, 0x5A, 0x8C)
TITLE_BOTTOM = (0x1C, 0x3A, 0x60)
ACCENT = (0xE8, 0x9A, 0x2C)
LABEL = rgb(0x694C2A)
TITLE_HEIGHT = 25


def dialog_skin(width, height, title=TITLE_HEIGHT, panels=()):
    c = Canvas(width, height, BODY)
    c.vgradient(0, 0, width, title, TITLE_TOP, TITLE_BOTTOM, 24)
    c.fill(0, title, width, title + 2, ACCENT)
    c.vgradient(1, title + 2, width - 1, height - 1, (0xFA, 0xF8, 0xF3), (0xE6, 0xE1, 0xD6), 24)
    for (l, t, r, b) in panels:
        c.fill(l, t, r, b, PANEL)
        c.frame(l - 1, t - 1, r + 1, b + 1, (0xBB, 0xB4, 0xB5))
    c.frame(0, 0, width, height, BORDER)
    return c


def dark_band(c, left, top, right, bottom):
    """The dark band that white and light labels stand on."""
    c.vgradient(left, top, right, bottom, TITLE_TOP, TITLE_BOTTOM, 16)
    c.frame(left, top, right, bottom, BORDER)


def button_faces(width, height, base):
    """normal, pressed, disabled, hover"""
    light = blend(base, (255, 255, 255), 0.45)
    dark = blend(base, (0, 0, 0), 0.35)
    faces = []
    for top, bottom, edge in ((light, base, dark), (dark, base, (0, 0, 0)),
                              ((0xD8, 0xD8, 0xD8), (0xB8, 0xB8, 0xB8), (0x90, 0x90, 0x90)),
                              (blend(light, (255, 255, 255), 0.4), light, dark)):
        c = Canvas(width, height, bottom)
        c.vgradient(1, 1, width - 1, height - 1, top, bottom, 16)
        c.frame(0, 0, width, height, edge)
        c.put(0, 0, BODY)
        c.put(width - 1, 0, BODY)
        c.put(0, height - 1, BODY)
        c.put(width - 1, height - 1, BODY)
        faces.append(c)
    return faces


def close_face(normal):
    c = Canvas(13, 13, (0xC0, 0x3C, 0x2A) if normal else (0x8C, 0x9C, 0xB0))
    c.frame(0, 0, 13, 13, (0xFF, 0xFF, 0xFF))
    c.line(3, 3, 9, 9, (255, 255, 255))
    c.line(3, 9, 9, 3, (255, 255, 255))
    return c


def minimize_face(normal):
    c = Canvas(13, 13, (0x3C, 0x78, 0xB4) if normal else (0x8C, 0x9C, 0xB0))
    c.frame(0, 0, 13, 13, (0xFF, 0xFF, 0xFF))
    c.fill(3, 8, 10, 10, (255, 255, 255))
    return c


def arrow_faces(up):
    faces = []
    for base in ((0x3C, 0x78, 0xB4), (0x1C, 0x3A, 0x60), (0xB0, 0xB0, 0xB0), (0x5C, 0x9C, 0xDC)):
        c = Canvas(18, 14, base)
        c.frame(0, 0, 18, 14, BORDER)
        if up:
            c.polygon([(9, 3), (14, 10), (4, 10)], (255, 255, 255))
        else:
            c.polygon([(4, 4), (14, 4), (9, 11)], (255, 255, 255))
        faces.append(c)
    return faces


def tab_faces(width):
    """normal, pressed (also hover), disabled: the selected tab is the disabled one."""
    normal = Canvas(width, 24, (0xE6, 0xE1, 0xD6))
    normal.vgradient(1, 1, width - 1, 24, (0xFA, 0xF8, 0xF3), (0xD8, 0xD1, 0xC3), 12)
    normal.frame(0, 0, width, 25, (0xBB, 0xB4, 0xB5))
    pressed = Canvas(width, 24, (0xFF, 0xF3, 0xD9))
    pressed.vgradient(1, 1, width - 1, 24, (0xFF, 0xF6, 0xE2), (0xF0, 0xD7, 0xA8), 12)
    pressed.frame(0, 0, width, 25, ACCENT)
    selected = Canvas(width, 24, PANEL)
    selected.frame(0, 0, width, 25, (0xBB, 0xB4, 0xB5))
    selected.fill(1, 23, width - 1, 24, PANEL)
    selected.fill(1, 1, width - 1, 3, ACCENT)
    return normal, pressed, selected


def spinner_frames(size, dots, colour, background):
    frames = []
    r = size / 2 - size / 8
    for i in range(dots):
        c = Canvas(size, size, background)
        for k in range(dots):
            a = 2 * math.pi * k / dots - math.pi / 2
            shade = blend(background, colour, ((k - i) % dots + 1) / dots)
            c.disc(size / 2 + r * math.cos(a), size / 2 + r * math.sin(a), max(1.2, size / 10), shade)
        frames.append(c)
    return frames


def database_frames():
    """A database drum whose bands light up in turn; the drum is drawn once,
    later frames only replace the band area (disposal: leave in place)."""
    bg = BODY
    frames = []
    base = Canvas(32, 36, bg)
    base.fill(6, 6, 26, 30, (0x3C, 0x78, 0xB4))
    base.disc(16, 6, 10, (0x5C, 0x9C, 0xDC))
    base.disc(16, 30, 10, (0x3C, 0x78, 0xB4))
    frames.append(Frame(base, delay=10, disposal=1))
    for i in range(4):
        band = Canvas(20, 18, (0x3C, 0x78, 0xB4))
        band.fill(0, (i * 5) % 18, 20, (i * 5) % 18 + 4, ACCENT)
        frames.append(Frame(band, left=6, top=10, delay=10, disposal=1))
    return frames


def sliding_block_frames(width, height, count):
    """A block travelling along a track: a full first frame, then the block
    alone at offsets, each removed before the next (restore to background)."""
    track = Canvas(width, height, BODY)
    track.frame(0, 0, width, height, (0xBB, 0xB4, 0xB5))
    frames = [Frame(track, delay=10, disposal=1)]
    block_w = max(4, width // 6)
    for i in range(count):
        block = Canvas(block_w, height - 2, ACCENT)
        block.vgradient(0, 0, block_w, height - 2, (0xF6, 0xC0, 0x6A), ACCENT, 8)
        left = 1 + (width - 2 - block_w) * i // max(1, count - 1)
        frames.append(Frame(block, left=left, top=1, delay=8, disposal=2))
    return frames


def notifier_skin(width, height):
    c = Canvas(width, height, MAGENTA)
    body = Canvas(width, height, BODY)
    body.vgradient(0, 0, width, 20, TITLE_TOP, TITLE_BOTTOM, 12)
    body.vgradient(0, 20, width, height, (0xFD, 0xFB, 0xF5), (0xE8, 0xE1, 0xD2), 16)
    body.frame(0, 0, width, height, BORDER)
    # close box (263, 3)-(278, 18)
    body.fill(263, 3, 278, 18, (0xC0, 0x3C, 0x2A))
    body.line(266, 6, 274, 14, (255, 255, 255))
    body.line(266, 14, 274, 6, (255, 255, 255))
    # a bell at the left of the text area
    body.disc(30, 44 if height < 100 else 70, 14, ACCENT)
    body.fill(24, (44 if height < 100 else 70) + 8, 37, (44 if height < 100 else 70) + 12, (0x8A, 0x50, 0x10))
    if height >= 100:
        # the white title line (sub text) from y 30, centred, above the text at y 55
        dark_band(body, 4, 26, width - 5, 49)
    c.pixels = list(body.pixels)
    c.round_corners(6, MAGENTA)
    return c


def bar_pattern(colour):
    c = Canvas(8, 21, colour)
    c.vgradient(0, 0, 8, 21, blend(colour, (255, 255, 255), 0.6), colour, 11)
    return c


def app_icon(fill):
    c = Canvas(16, 16, MAGENTA)
    c.fill(1, 1, 15, 15, fill)
    c.frame(1, 1, 15, 15, BORDER)
    c.round_corners(2, MAGENTA)
    c.polygon([(8, 3), (13, 8), (10, 8), (10, 13), (6, 13), (6, 8), (3, 8)], (255, 255, 255))
    return c


def tray_animation_frames():
    frames = []
    for i in range(8):
        c = app_icon((0x2E, 0x5A, 0x8C))
        a = 2 * math.pi * i / 8
        c.disc(8 + 5.5 * math.cos(a), 8 + 5.5 * math.sin(a), 1.8, ACCENT)
        frames.append(c)
    return frames


def hand_cursor():
    c = Canvas(32, 32, MAGENTA)
    black, white = (0, 0, 0), (255, 255, 255)
    # pointing finger with its tip at (11, 1), the hot spot
    c.fill(9, 1, 14, 14, black)
    c.fill(10, 2, 13, 14, white)
    c.fill(6, 12, 24, 28, black)
    c.fill(7, 13, 23, 27, white)
    for x in (14, 18, 22):
        c.fill(x - 1, 10, x + 2, 14, black)
        c.fill(x, 11, x + 1, 14, white)
    c.fill(10, 12, 13, 14, white)
    for x in (14, 18):
        c.fill(x, 13, x + 1, 20, black)
    return c


# ---------------------------------------------------------------- the set

def skins():
    """(file name, bytes) of every GIF."""
    out = {}

    def put_buttons(ids, width, height, base):
        faces = button_faces(width, height, base)
        for rid, face in zip(ids, faces):
            out[rid] = still_gif(face)

    main = dialog_skin(750, 530, panels=((11, 93, 481, 519), (490, 195, 740, 520)))
    dark_band(main, 6, 30, 216, 53)  # the customer number in light yellow
    dark_band(main, 6, 64, 232, 91)  # the white heading above the notice pane
    out[160] = still_gif(main)
    out[142] = still_gif(dialog_skin(300, 250))  # the dark-blue note below the title stands on the body
    out[189] = still_gif(dialog_skin(500, 420, panels=((17, 69, 483, 302),)))
    search = dialog_skin(400, 200)
    dark_band(search, 46, 29, 392, 92)  # the white address labels
    out[197] = still_gif(search)
    out[209] = still_gif(dialog_skin(374, 440))
    out[211] = still_gif(dialog_skin(450, 175))
    out[218] = still_gif(dialog_skin(400, 133))
    backup = dialog_skin(400, 133)
    backup.fill(1, TITLE_HEIGHT, 399, TITLE_HEIGHT + 2, (0xC8, 0x2E, 0x5E))
    out[228] = still_gif(backup)
    out[220] = still_gif(dialog_skin(300, 145))
    out[225] = still_gif(dialog_skin(320, 370))
    out[238] = still_gif(Canvas(320, 2, BORDER))
    loading = Canvas(182, 65, BODY)
    loading.vgradient(1, 1, 181, 64, (0xFA, 0xF8, 0xF3), (0xDE, 0xE6, 0xF0), 16)
    loading.frame(0, 0, 182, 65, BORDER)
    loading.fill(1, 1, 181, 4, TITLE_TOP)
    out[226] = still_gif(loading)

    # main window buttons: normal, pressed, disabled, hover in the skin order
    put_buttons((164, 162, 161, 163), 250, 44, (0x2E, 0x5A, 0x8C))
    for normal in (168, 172, 176, 180, 184):
        put_buttons((normal, normal - 2, normal - 3, normal - 1), 70, 21, (0xE6, 0xD8, 0xBE))
    out[186] = still_gif(close_face(True))
    out[185] = still_gif(close_face(False))
    out[187] = still_gif(minimize_face(True))
    out[188] = still_gif(minimize_face(False))
    faces = button_faces(70, 22, (0x2E, 0x5A, 0x8C))
    out[192], out[190], out[191] = still_gif(faces[0]), still_gif(faces[1]), still_gif(faces[3])
    faces = button_faces(70, 22, (0x3C, 0x78, 0x50))
    out[199], out[200], out[198] = still_gif(faces[0]), still_gif(faces[1]), still_gif(faces[3])
    put_buttons((224, 222, 221, 223), 70, 22, (0x8C, 0x5A, 0x2E))
    put_buttons((157, 155, 158, 156), 76, 20, (0x2E, 0x5A, 0x8C))
    for rid, face in zip((233, 231, 230, 232), arrow_faces(True)):
        out[rid] = still_gif(face)
    for rid, face in zip((237, 235, 234, 236), arrow_faces(False)):
        out[rid] = still_gif(face)
    normal, pressed, selected = tab_faces(72)
    out[247], out[246], out[245] = still_gif(normal), still_gif(pressed), still_gif(selected)
    normal, pressed, selected = tab_faces(97)
    out[250], out[249], out[248] = still_gif(normal), still_gif(pressed), still_gif(selected)

    # animations
    globe = spinner_frames(32, 8, (0x2E, 0x5A, 0x8C), BODY)
    out[201] = encode_gif(32, 32, [Frame(f, delay=10, disposal=1) for f in globe])
    out[202] = encode_gif(32, 36, database_frames())
    out[227] = encode_gif(150, 12, sliding_block_frames(150, 12, 10))
    spin = spinner_frames(20, 8, (0xC8, 0x2E, 0x5E), BODY)
    out[229] = encode_gif(20, 20, [Frame(f, delay=10, disposal=3 if i % 2 else 1) for i, f in enumerate(spin)])
    return {"gif%d.gif" % rid: data for rid, data in out.items()}


def everything():
    files = skins()
    files["bar203.bmp"] = bmp24(bar_pattern((0x3C, 0x78, 0xB4)))
    files["bar204.bmp"] = bmp24(bar_pattern((0x3C, 0x96, 0x50)))
    files["notifier207.bmp"] = bmp24(notifier_skin(285, 85))
    files["notifier208.bmp"] = bmp24(notifier_skin(285, 120))
    files["icon215.ico"] = icon_file([app_icon((0x2E, 0x5A, 0x8C))])
    files["icon216.ico"] = icon_file([app_icon((0x3C, 0x96, 0x50))])
    files["icon261.ico"] = icon_file(tray_animation_frames())
    files["hand.cur"] = icon_file([hand_cursor()], cursor_hotspot=(11, 1))
    files["alarm219.wav"] = chime()
    return files


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, data in sorted(everything().items()):
        path = os.path.join(folder, name)
        try:
            with open(path, "rb") as f:
                if f.read() == data:
                    continue
        except OSError:
            pass
        with open(path, "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

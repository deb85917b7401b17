"""Writes "Velmora Dotum": Baekmuk Dotum with a line height that covers its
glyphs and Latin letters that read at the windows' 12 pixels.

Baekmuk Dotum's Windows ascent and descent (791 + 190 of 1000 units) are
smaller than its glyphs (801 above, 203 below the baseline), so at 12 pixels
Wine spaces lines 11 pixels apart and the lines of a wrapped label overlap.
The copy takes the glyphs' extent as its ascent and descent (12 pixels a
line, as the faces the windows were laid out for).

Its ASCII letters, digits and signs are a pixel wide at 12 pixels for i, l
and I and run together ("Client" reads "Clent"). The copy draws them with
DejaVu Sans (fonts-dejavu-core; its licence allows changed copies under
another name, its notice is added to the copy's), at Baekmuk's cap height and
narrowed so that the small letters, the capitals and the digits each take as
many pixels in all at 12 pixels as Baekmuk's (before hinting, which adds a
few): texts keep about their widths and a-z and A-Z their average width,
hence the dialog base units of 6 by 12.
The backslash stays Baekmuk's won sign, as in the Korean faces. Each borrowed
glyph keeps a margin on either side of its ink, so that no ink runs into the
next letter, and sits where its edges at 12 pixels fall nearest the pixels'
borders (it carries no hinting instructions; without that, "o" draws as "c").
Baekmuk's hinting program stays for the Hangul (FreeType's auto-hinter, which
a font without one gets, draws bold Hangul grey).
usage: make-test-font.py <dotum.ttf> <DejaVuSans.ttf> <out.ttf>
"""
import string
import sys

from fontTools.pens.basePen import BasePen
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.transformPen import TransformPen
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTFont

PIXELS = 12  # the windows' font size in pixels per em
MARGIN = 80  # least side bearing, in units of the em (1000)

font = TTFont(sys.argv[1])
latin = TTFont(sys.argv[2])
head, hhea, os2 = font["head"], font["hhea"], font["OS/2"]
ascent, descent = head.yMax, -head.yMin
upm = head.unitsPerEm
cmap, latin_cmap = font.getBestCmap(), latin.getBestCmap()
glyf, hmtx, latin_hmtx = font["glyf"], font["hmtx"], latin["hmtx"]
glyphs, latin_glyphs = font.getGlyphSet(), latin.getGlyphSet()


def bounds(glyph_set, name):
    pen = BoundsPen(glyph_set)
    glyph_set[name].draw(pen)
    return pen.bounds


class Edges(BasePen):
    """The outline as straight segments."""

    def __init__(self):
        super().__init__(None)
        self.segments, self.start, self.at = [], None, None

    def _moveTo(self, p):
        self.start = self.at = p

    def _lineTo(self, p):
        self.segments.append((self.at, p))
        self.at = p

    def _qCurveToOne(self, p1, p2):
        p0 = self.at
        for i in range(1, 9):
            t = i / 8
            self._lineTo(((1 - t) ** 2 * p0[0] + 2 * t * (1 - t) * p1[0] + t * t * p2[0],
                          (1 - t) ** 2 * p0[1] + 2 * t * (1 - t) * p1[1] + t * t * p2[1]))

    def _closePath(self):
        if self.at != self.start:
            self._lineTo(self.start)


def best_phase(glyph_set, name, transform):
    """The horizontal shift, within half a pixel, that puts the ink's edges
    on each row of 12-pixel sampling farthest from the pixel centres."""
    pen = Edges()
    glyph_set[name].draw(TransformPen(pen, transform))
    unit = upm / PIXELS
    crossings = []
    for row in range(-3, PIXELS):
        y = (row + 0.5) * unit
        for (x0, y0), (x1, y1) in pen.segments:
            if (y0 <= y < y1) or (y1 <= y < y0):
                crossings.append((x0 + (y - y0) * (x1 - x0) / (y1 - y0)) / unit)
    best, least = 0, None
    for step in range(-8, 8):
        shift = step / 16
        cost = sum(0.5 - abs((x + shift) % 1 - 0.5) for x in crossings)
        if least is None or cost < least - 1e-9:
            best, least = shift, cost
    return best * unit


def pixels(advance, units):
    # as FreeType rounds: to 1/64 pixel, then to the pixel
    return (int(int(round(advance)) * PIXELS * 64 / units + 0.5) + 32) // 64


# Baekmuk's Latin capitals stand this high; the borrowed ones match them.
scale_y = bounds(glyphs, cmap[ord("H")])[3] / bounds(latin_glyphs, latin_cmap[ord("H")])[3]
underscore = bounds(glyphs, cmap[ord("_")])

def narrowing(group):
    """The widest narrowing whose rounded advances fit Baekmuk's in all."""
    codes = [ord(c) for c in group]
    budget = sum(pixels(hmtx[cmap[c]][0], upm) for c in codes)
    scale_x = scale_y
    while sum(pixels(latin_hmtx[latin_cmap[c]][0] * scale_x, upm) for c in codes) > budget:
        scale_x -= 0.001
    return scale_x


signs = string.punctuation.replace("\\", "")
capitals = narrowing(string.ascii_uppercase)
for group, scale_x, least in ((string.ascii_lowercase, narrowing(string.ascii_lowercase), 0.5),
                              (string.ascii_uppercase, capitals, 0.5),
                              (string.digits, narrowing(string.digits), 0.5),
                              (signs, capitals, 0.8)):
    for c in map(ord, group):
        source, target = latin_cmap[c], cmap[c]
        box = bounds(latin_glyphs, source)
        shift_y = 0
        if c == ord("_"):
            shift_y = underscore[1] - box[1] * scale_y
        elif box and box[1] * scale_y < -descent:
            shift_y = -descent - box[1] * scale_y
        # A margin on either side of the ink, so that the hinted ink stays
        # within the advance: the ink narrowed about its middle, and for a
        # sign that this would distort ("/" would read "J"), the advance
        # widened.
        advance = latin_hmtx[source][0] * scale_x
        left, right = box[0] * scale_x, box[2] * scale_x
        squeeze = min(1, max(least, (advance - 2 * MARGIN) / (right - left)))
        advance = max(advance, (right - left) * squeeze + 2 * MARGIN)
        shift_x = 0
        if left < MARGIN or advance - right < MARGIN:
            shift_x = (advance - (right - left) * squeeze) / 2 - left * squeeze
        shift_x += best_phase(latin_glyphs, source, (scale_x * squeeze, 0, 0, scale_y, shift_x, shift_y))
        pen = TTGlyphPen(None)
        latin_glyphs[source].draw(TransformPen(pen, (scale_x * squeeze, 0, 0, scale_y, shift_x, shift_y)))
        glyph = pen.glyph()
        glyph.recalcBounds(glyf)
        glyf[target] = glyph
        hmtx[target] = (int(round(advance)), getattr(glyph, "xMin", 0))
# device widths of the old glyphs
for table in ("hdmx", "LTSH"):
    if table in font:
        del font[table]

hhea.ascent, hhea.descent, hhea.lineGap = ascent, -descent, 0
os2.usWinAscent, os2.usWinDescent = ascent, descent
os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = ascent, -descent, 0
names = {1: "Velmora Dotum", 3: "Velmora Dotum", 4: "Velmora Dotum", 6: "VelmoraDotum",
         16: "Velmora Dotum", 17: "Regular"}
notice = latin["name"].getDebugName(0)
for record in font["name"].names:
    text = names.get(record.nameID)
    if record.nameID == 0 and notice:
        text = str(record) + "\n" + notice
    if text is None:
        continue
    try:
        record.string = text
    except Exception:
        pass
font.save(sys.argv[3])

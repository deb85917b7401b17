"""Writes a copy of Baekmuk Dotum whose line height covers its glyphs.

Baekmuk Dotum's Windows ascent and descent (791 + 190 of 1000 units) are
smaller than its glyphs (801 above, 203 below the baseline), so at the
windows' 12 pixels Wine spaces lines 11 pixels apart and the lines of a
wrapped label overlap. The copy takes the glyphs' extent as its ascent and
descent (12 pixels a line, as the faces the windows were laid out for) and
is named "Velmora Dotum".
usage: make-test-font.py <dotum.ttf> <out.ttf>
"""
import sys

from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
head, hhea, os2 = font["head"], font["hhea"], font["OS/2"]
ascent, descent = head.yMax, -head.yMin
hhea.ascent, hhea.descent, hhea.lineGap = ascent, -descent, 0
os2.usWinAscent, os2.usWinDescent = ascent, descent
os2.sTypoAscender, os2.sTypoDescender, os2.sTypoLineGap = ascent, -descent, 0
for record in font["name"].names:
    if record.nameID in (1, 3, 4, 16, 17, 6):
        text = {1: "Velmora Dotum", 3: "Velmora Dotum", 4: "Velmora Dotum", 6: "VelmoraDotum",
                16: "Velmora Dotum", 17: "Regular"}[record.nameID]
        try:
            record.string = text
        except Exception:
            pass
font.save(sys.argv[2])

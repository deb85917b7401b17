#!/bin/sh
# Maps the faces the windows ask for to Debian's Baekmuk fonts
# (fonts-baekmuk) in $WINEPREFIX. Baekmuk Dotum has Hangul and, at the
# windows' 12 pixels, the width of the faces the templates were laid out for
# (the Nanum faces are wider and push controls off the skins' edges). Its
# line height is a pixel short of its glyphs and its Latin letters run
# together at 12 pixels, so the prefix gets a copy with the glyphs' height as
# its line height and Latin letters of DejaVu Sans (fonts-dejavu-core) in
# Baekmuk's widths, "Velmora Dotum" (make-test-font.py): dialog base units of
# 6 by 12, as for 돋움 and 굴림.
# usage: font-replacements.sh (with WINEPREFIX set and wine64 on PATH)
set -eu
: "${WINEPREFIX:?WINEPREFIX must be set}"
fonts="$WINEPREFIX/drive_c/windows/Fonts"
mkdir -p "$fonts"
/usr/bin/python3 "$(dirname "$0")/make-test-font.py" /usr/share/fonts/truetype/baekmuk/dotum.ttf \
  /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf "$fonts/velmoradotum.ttf"
reg_file="$WINEPREFIX/velmora-font-replacements.reg"
python3 - "$reg_file" <<'PYEOF'
import sys
dotum, batang = "Velmora Dotum", "Baekmuk Batang"
faces = {
    "돋움": dotum, "돋움체": dotum, "굴림": dotum, "굴림체": dotum, "Dotum": dotum,
    "DotumChe": dotum, "Gulim": dotum, "GulimChe": dotum, "맑은 고딕": dotum,
    "바탕": batang, "바탕체": batang,
    # the dialog font of the standard dialogs and controls
    "MS Shell Dlg": dotum, "MS Shell Dlg 2": dotum, "MS Sans Serif": dotum, "Tahoma": dotum,
}
lines = ["Windows Registry Editor Version 5.00", "",
         "[HKEY_CURRENT_USER\\Software\\Wine\\Fonts\\Replacements]"]
lines += ['"%s"="%s"' % item for item in faces.items()]
with open(sys.argv[1], "w", encoding="utf-16") as f:
    f.write("\r\n".join(lines) + "\r\n")
PYEOF
wine64 regedit /S "Z:$(echo "$reg_file" | tr / \\\\)" >/dev/null 2>&1

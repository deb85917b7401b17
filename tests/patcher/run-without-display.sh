#!/bin/sh
# Runs a test program in a private copy of the build tree's Wine prefix with
# no display, as on a machine without one: Wine's graphics driver finds no X
# display, and no program can make a window (dialogs fail with -1).
# usage: run-without-display.sh <name> [run-test.sh arguments]
set -u
support="$(cd "$(dirname "$0")/../support" && pwd)"
. "$support/wine-env.sh"
name="$1"
shift
shared="$WINEPREFIX"
private="$VELMORA_BUILD_DIR/wineprefix-$name"
rm -rf "$private"
# Hard links share the prefix's files; the registry files are real copies.
cp -al "$shared" "$private" 2>/dev/null
for f in system.reg user.reg userdef.reg; do
  if [ -f "$shared/$f" ]; then rm -f "$private/$f"; cp "$shared/$f" "$private/$f"; fi
done
# Wine's own off-screen driver, which a headless shared prefix uses, still
# makes windows: the X11 driver without a display is what fails.
sed -i '/^"Graphics"="null"/d' "$private/user.reg"
export WINEPREFIX="$private"
unset VELMORA_BUILD_DIR DISPLAY
export VELMORA_NO_DISPLAY=1
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$private"
}
trap cleanup EXIT INT TERM
wineserver -p </dev/null >/dev/null 2>&1
"$support/run-test.sh" "$@"

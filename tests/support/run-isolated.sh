#!/bin/sh
# Runs one test program in a private copy of the build tree's Wine prefix, for
# tests that change machine-wide state (class registrations, Internet settings)
# which other test programs running at the same time rely on.
# usage: run-isolated.sh <name> [run-test.sh arguments]
set -u
support="$(dirname "$0")"
. "$support/wine-env.sh"
name="$1"
shift
shared="$WINEPREFIX"
private="$VELMORA_BUILD_DIR/wineprefix-$name"
rm -rf "$private"
# Hard links share the prefix's files; the registry files, which wineserver
# rewrites, are real copies. Other tests create and delete temporary files in
# the shared prefix meanwhile: one that vanishes mid-copy is no error.
cp -al "$shared" "$private" 2>/dev/null
for part in system.reg user.reg drive_c/windows/system32; do
  [ -e "$private/$part" ] || { echo "copy of $shared lacks $part" >&2; exit 1; }
done
for f in system.reg user.reg userdef.reg; do
  if [ -f "$shared/$f" ]; then rm -f "$private/$f"; cp "$shared/$f" "$private/$f"; fi
done
export WINEPREFIX="$private"
unset VELMORA_BUILD_DIR
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  rm -rf "$private"
}
trap cleanup EXIT INT TERM
wineserver -p </dev/null >/dev/null 2>&1
"$support/run-test.sh" "$@"

#!/bin/sh
# Runs a test program in a private copy of the build's Wine prefix, for tests that
# change machine-wide state (registering and unregistering COM servers) which other
# test programs running at the same time rely on.
# usage: private-prefix.sh program.exe [args]
set -u
. "$VELMORA_SOURCE_DIR/tests/support/wine-env.sh"
work="$(mktemp -d)"
cleanup() {
  WINEPREFIX="$work/prefix" wineserver -k >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
# Other tests create and delete temporary files in the shared prefix while it is
# copied: a file that vanishes mid-copy is no error; the prefix itself must be whole.
cp -a "$WINEPREFIX" "$work/prefix" 2>/dev/null
for part in system.reg user.reg drive_c/windows/system32; do
  [ -e "$work/prefix/$part" ] || { echo "copy of $WINEPREFIX lacks $part" >&2; exit 1; }
done
rm -f "$work/prefix/wineserver"
export WINEPREFIX="$work/prefix"
wineserver -p </dev/null >/dev/null 2>&1
wine64 "$@"

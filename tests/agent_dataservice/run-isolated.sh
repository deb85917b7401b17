#!/bin/sh
# Runs one test program in a private copy of the build tree's Wine prefix, for
# tests that change class registrations and Internet settings which other test
# programs running at the same time rely on.
# usage: run-isolated.sh <name> [run-test.sh arguments]
set -u
support="$VELMORA_SOURCE_DIR/tests/support"
. "$support/wine-env.sh"
name="$1"
shift
shared="$WINEPREFIX"
private="$VELMORA_BUILD_DIR/wineprefix-$name"
rm -rf "$private"
# Hard links share the prefix's files; the registry files, which wineserver
# rewrites, are real copies.
cp -al "$shared" "$private" || exit 1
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

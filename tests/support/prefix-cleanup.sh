#!/bin/sh
# Ends what a test program that was stopped (a time-out) left of its private
# prefix (run-test.sh): its Wine processes and the copy.
. "$(dirname "$0")/wine-env.sh"
wineserver -k >/dev/null 2>&1 || true
for run in "$VELMORA_BUILD_DIR"/wineprefix-run.*; do
  [ -d "$run" ] || continue
  WINEPREFIX="$run/prefix" wineserver -k >/dev/null 2>&1 || true
  rm -rf "$run"
done
echo "test prefixes removed"

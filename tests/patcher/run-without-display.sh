#!/bin/sh
# Runs a test program in its private copy of the build tree's Wine prefix with
# no display, as on a machine without one: Wine's graphics driver finds no X
# display, and no program can make a window (dialogs fail with -1).
# usage: run-without-display.sh [run-test.sh arguments]
export VELMORA_NO_DISPLAY=1
exec "$(cd "$(dirname "$0")/../support" && pwd)/run-test.sh" "$@"

#!/bin/sh
# Creates the build tree's Wine prefix once, then keeps a wineserver and one
# hidden-window process alive for the test run so that every program starts
# fast and exits without waiting for Wine's desktop process.
# usage: prefix-setup.sh <keepalive.exe>
set -eu
. "$(dirname "$0")/wine-env.sh"
: "${WINEPREFIX:?VELMORA_BUILD_DIR must be set}"
keepalive="$1"
# Background processes must not hold the caller's output pipes open.
velmora_create_prefix
wineserver -p </dev/null >/dev/null 2>&1
velmora_window_settings
velmora_font_settings
sh "$(dirname "$0")/font-replacements.sh"
setsid nohup wine64 "$keepalive" </dev/null >/dev/null 2>&1 &
echo "wine prefix ready: $WINEPREFIX"

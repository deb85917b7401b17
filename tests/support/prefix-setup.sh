#!/bin/sh
# Creates the build tree's Wine prefix once and writes its settings. Every
# test program then runs in a private copy of it (run-test.sh): this prefix
# is only copied, never run in, while the tests run.
# usage: prefix-setup.sh <keepalive.exe>
set -eu
. "$(dirname "$0")/wine-env.sh"
: "${WINEPREFIX:?VELMORA_BUILD_DIR must be set}"
keepalive="$1"
velmora_create_prefix
velmora_window_settings
sh "$(dirname "$0")/font-replacements.sh"
rm -f "$WINEPREFIX/$velmora_keepalive"
cp "$keepalive" "$WINEPREFIX/$velmora_keepalive"
# The registry files are complete once the wineserver has ended.
wineserver -w
echo "wine prefix ready: $WINEPREFIX"

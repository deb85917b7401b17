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
# A crash that no filter of the program handles ends the program at once with
# the fault's code: no debugger (Wine's would wait for someone at its window
# until the test's time limit). Filters a program installs still run first.
wine64 reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger /d '' /f >/dev/null 2>&1
wine64 reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Auto /d 1 /f >/dev/null 2>&1
sh "$(dirname "$0")/font-replacements.sh"
rm -f "$WINEPREFIX/$velmora_keepalive"
cp "$keepalive" "$WINEPREFIX/$velmora_keepalive"
# The registry files are complete once the wineserver has ended.
wineserver -w
echo "wine prefix ready: $WINEPREFIX"

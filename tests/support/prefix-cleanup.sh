#!/bin/sh
# Ends every Wine process of the build tree's prefix.
. "$(dirname "$0")/wine-env.sh"
wineserver -k >/dev/null 2>&1 || true
echo "wineserver stopped"

#!/bin/sh
# Installs what is needed, builds, and runs the local demo.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
echo "Built the Windows binaries into build/bin; the demo of the updater's own update is not part of this tree yet."

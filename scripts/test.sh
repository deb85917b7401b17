#!/bin/sh
# Installs what is needed, builds, and runs every test under Wine in a virtual display.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_BUILD:-$top/build}"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "$build"
xvfb-run -a ctest --output-on-failure -j"$(nproc)" "$@"

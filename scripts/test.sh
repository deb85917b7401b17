#!/bin/sh
# Installs what is needed, builds, and runs every test under Wine in a virtual display.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_BUILD:-$top/build}"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "$build"
# A window test that loses the shared virtual display to another one gets
# one more run; a test that fails twice fails the suite.
xvfb-run -a ctest --output-on-failure --repeat until-pass:2 -j"$(nproc)" "$@"

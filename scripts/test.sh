#!/bin/sh
# Installs what is needed, builds, and runs every test under Wine. Each test
# program gets a virtual display and a copy of the build's Wine prefix of its
# own (tests/support/run-test.sh), so the tests need no display here.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_BUILD:-$top/build}"
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"

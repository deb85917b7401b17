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
# The code-page tests need the host's Korean locale (see install-deps.sh).
if ! locale -a 2>/dev/null | grep -qi '^ko_KR\.utf-\?8$'; then
  echo "the ko_KR.UTF-8 locale is missing: list 'ko_KR.UTF-8 UTF-8' in /etc/locale.gen and run locale-gen (scripts/install-deps.sh does)" >&2
  exit 1
fi
ctest --output-on-failure -j"$(nproc)" "$@"

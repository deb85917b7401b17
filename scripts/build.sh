#!/bin/sh
# Configures (once) and builds the Windows binaries into build/.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_BUILD:-$top/build}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake"
fi
cmake --build "$build" -- -j"$(nproc)"

#!/bin/sh
# Runs a Windows program of the build under Wine (the cross-compiling emulator).
. "$(dirname "$0")/wine-env.sh"
exec wine64 "$@"

#!/bin/sh
# Creates the build tree's Wine prefix once, then keeps a wineserver and one
# hidden-window process alive for the test run so that every program starts
# fast and exits without waiting for Wine's desktop process.
# usage: prefix-setup.sh <keepalive.exe>
set -eu
. "$(dirname "$0")/wine-env.sh"
: "${WINEPREFIX:?VELMORA_BUILD_DIR must be set}"
keepalive="$1"
# Background processes must not hold the caller's output pipes open.
if [ ! -f "$WINEPREFIX/.velmora-ready" ]; then
  rm -rf "$WINEPREFIX"
  wine64 wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot did not create $WINEPREFIX" >&2; exit 1; }
  touch "$WINEPREFIX/.velmora-ready"
fi
wineserver -p </dev/null >/dev/null 2>&1
wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
if [ -n "${DISPLAY:-}" ]; then
  wine64 reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
else
  wine64 reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
fi
setsid nohup wine64 "$keepalive" </dev/null >/dev/null 2>&1 &
echo "wine prefix ready: $WINEPREFIX"

#!/bin/sh
# Runs one test program under Wine, optionally with a local Python peer.
# Each program runs alone in a world of its own, so that no other program
# running at the same time sees its windows, its foreground window, the mouse
# pointer, the screen or its changes to the registry:
# - a private copy of the build tree's Wine prefix with its own wineserver
#   (the desktop, foreground window and pointer of a prefix live there);
# - its own virtual X display, on which that prefix's desktop process starts;
# - a hidden-window process that keeps the desktop alive for the run, so that
#   programs with windows or COM do not wait for it at exit.
# VELMORA_NO_DISPLAY=1 runs it without any display.
# usage: run-test.sh [--server script.py [--server-arg A]...] -- program.exe [args]
set -u
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/wine-env.sh"
: "${WINEPREFIX:?VELMORA_BUILD_DIR must be set}"
server=""
server_args=""
while [ $# -gt 0 ]; do
  case "$1" in
    --server) server="$2"; shift 2 ;;
    --server-arg) server_args="$server_args $2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
shared="$WINEPREFIX"
private="$(mktemp -d "$VELMORA_BUILD_DIR/wineprefix-run.XXXXXX")"
peer_pid=""
display_pid=""
workdir=""
cleanup() {
  if [ -n "$peer_pid" ]; then kill "$peer_pid" 2>/dev/null; wait "$peer_pid" 2>/dev/null; fi
  WINEPREFIX="$private/prefix" wineserver -k >/dev/null 2>&1
  if [ -n "$display_pid" ]; then kill "$display_pid" 2>/dev/null; wait "$display_pid" 2>/dev/null; fi
  if [ -n "$workdir" ]; then rm -rf "$workdir"; fi
  rm -rf "$private"
}
trap cleanup EXIT
trap 'exit 143' INT TERM
velmora_copy_prefix "$shared" "$private/prefix" || exit 1
export WINEPREFIX="$private/prefix"
if [ -n "${VELMORA_NO_DISPLAY:-}" ]; then
  unset DISPLAY
else
  velmora_start_display "$private" || { echo "no virtual display for the test"; exit 1; }
fi
# Background processes must not hold ctest's output pipes open.
wineserver -p </dev/null >/dev/null 2>&1
if [ -n "${DISPLAY:-}" ] && [ -f "$WINEPREFIX/$velmora_keepalive" ]; then
  # The test starts once the keep-alive is up: it is older than the test
  # program, which tests that look for an older process rely on.
  wine64 "$WINEPREFIX/$velmora_keepalive" "Z:$(printf '%s' "$private/keepalive.ready" | tr / '\\')" \
    </dev/null >/dev/null 2>&1 &
  ready_wait=0
  while [ ! -e "$private/keepalive.ready" ] && [ $ready_wait -lt 600 ]; do
    ready_wait=$((ready_wait + 1))
    sleep 0.05
  done
fi
if [ -n "$server" ]; then
  workdir="$(mktemp -d)"
  # shellcheck disable=SC2086
  if ! velmora_start_peer "$workdir/port" "$server" $server_args >"$workdir/server.log" 2>&1; then
    echo "test server did not start:"; cat "$workdir/server.log"; exit 1
  fi
  VELMORA_TEST_PORT="$(cat "$workdir/port")"
  export VELMORA_TEST_PORT
  export VELMORA_TEST_SERVER_DIR="$workdir"
fi
wine64 "$@"
rc=$?
if [ $rc -ne 0 ] && [ -n "$server" ]; then
  echo "---- test server log ----"; tail -n 50 "$workdir/server.log"
fi
exit $rc

#!/bin/sh
# Runs one test program under Wine, optionally with a local Python peer.
# usage: run-test.sh [--server script.py [--server-arg A]...] -- program.exe [args]
set -u
here="$(dirname "$0")"
. "$here/wine-env.sh"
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
peer_pid=""
workdir=""
cleanup() {
  if [ -n "$peer_pid" ]; then kill "$peer_pid" 2>/dev/null; wait "$peer_pid" 2>/dev/null; fi
  if [ -n "$workdir" ]; then rm -rf "$workdir"; fi
}
trap cleanup EXIT INT TERM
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

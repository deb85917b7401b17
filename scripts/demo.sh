#!/bin/sh
# Installs what is needed, builds, and runs the local demo: the self-patcher
# Sandrel updates a demo copy of the updater's folder from a local update
# server, ends the running updater and starts it again.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_BUILD:-$top/build}"
if [ -z "${VELMORA_DEMO_STAGE:-}" ]; then
  "$top/scripts/install-deps.sh"
  VELMORA_BUILD="$build" "$top/scripts/build.sh"
  export VELMORA_DEMO_STAGE=run
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a "$0" "$@"
  fi
fi

demo="$build/demo"
. "$top/tests/support/wine-env.sh"
export WINEPREFIX="$demo/wineprefix"
app="$WINEPREFIX/drive_c/Tarvex/Velmora"
peer_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true
  if [ -n "$peer_pid" ]; then kill "$peer_pid" 2>/dev/null || true; wait "$peer_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT INT TERM
step() { printf '\n== %s\n' "$*"; }

step "Wine prefix for the demo: $WINEPREFIX"
# A copy of the test prefix, when there is one, spares the first start of Wine.
if [ ! -f "$WINEPREFIX/.velmora-ready" ] && [ -f "$build/wineprefix/.velmora-ready" ]; then
  rm -rf "$WINEPREFIX"
  cp -a "$build/wineprefix" "$WINEPREFIX"
fi
velmora_create_prefix
velmora_window_settings

step "Local update server (demo/server, publishing Velmora 2)"
port_file="$demo/server.port"
velmora_start_peer "$port_file" "$top/demo/update_server.py" --content "$top/demo" --root "$demo/server" \
  --file "Velmora.exe=$demo/v2/Velmora.exe" || { echo "the update server did not start"; exit 1; }
address="http://127.0.0.1:$(cat "$port_file")"
echo "serving $address/Sandrel/Sandrel.xml.zip and the files it lists"

step "Demo copy of the updater's folder: C:\\Tarvex\\Velmora (Velmora 1 installed)"
rm -rf "$app"
mkdir -p "$app/help"
cp "$demo/v1/Velmora.exe" "$build/bin/Sandrel.exe" "$build/bin/Tolvane.exe" "$app/"
printf '[Velmora]\r\nPatchAddress=%s\r\n' "$address" >"$app/Velmora.ini"
cp "$top/demo/server/files/help/Help.txt" "$app/help/Help.txt"
touch -d "2024-03-01 09:00" "$app/help/Help.txt"
rm -f "$WINEPREFIX/drive_c/bcl.log"
( cd "$app" && ls -l --time-style=+%Y-%m-%d\ %H:%M Velmora.exe help/Help.txt | awk '{print "  " $6 " " $7 "  " $5 " bytes  " $8}' )

step "Starting the launcher: Tolvane.exe /auto"
echo "(it starts Velmora.exe /auto; Velmora starts Sandrel.exe <address>&auto and waits for it)"
( cd "$app" && wine64 Tolvane.exe /auto ) && code=0 || code=$?
echo "Tolvane.exe exit code: $code (1: the updater was started)"
# Every program of the demo ends by itself; wait for the last one.
timeout 120 wineserver -w || { echo "the demo did not finish in time"; exit 1; }

step "What the updater recorded (demo.log)"
sed 's/^/  /' "$app/demo.log"
step "The updater's folder now"
( cd "$app" && ls -l --time-style=+%Y-%m-%d\ %H:%M Velmora.exe ReleaseNotes.txt help/Help.txt | awk '{print "  " $6 " " $7 "  " $5 " bytes  " $8}' )
echo "  ReleaseNotes.txt: $(head -n 1 "$app/ReleaseNotes.txt")"
step "The self-patcher's banner lines in C:\\bcl.log (one per start)"
sed 's/^/  /' "$WINEPREFIX/drive_c/bcl.log"

step "What happened"
if [ "$(grep 'Velmora 1 ' "$app/demo.log" | tail -n 1 | grep -c 'starting the self-patcher')" = 1 ]; then
  echo "  Velmora 1 logged nothing after starting Sandrel: Sandrel ended it while it waited."
fi
if grep -q "Velmora 2 .*started as" "$app/demo.log"; then
  echo "  Sandrel installed Velmora 2 and started it again with the same token: $(grep -m 1 'Velmora 2 .*started as' "$app/demo.log" | sed 's/.*started as //')"
fi
if grep -q "Velmora 2 .*left this version running" "$app/demo.log"; then
  echo "  Sandrel, started again by Velmora 2, found everything current and left it running."
fi

if grep -q "Velmora 2 .*left this version running" "$app/demo.log" && cmp -s "$app/Velmora.exe" "$demo/v2/Velmora.exe" \
   && [ -f "$app/ReleaseNotes.txt" ]; then
  step "Done: Sandrel replaced Velmora 1 by Velmora 2, ended the running updater and started it again."
else
  step "The demo did not reach its end: see above."
  exit 1
fi

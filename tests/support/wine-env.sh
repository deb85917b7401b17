# Sourced by the test scripts and the demo: the Wine environment of one build
# tree, and the steps that make a prefix ready.
export PATH="/usr/lib/wine:$PATH"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "${VELMORA_BUILD_DIR:-}" ]; then
  export WINEPREFIX="$VELMORA_BUILD_DIR/wineprefix"
fi
# The hidden-window program of the test run, inside the prefix.
velmora_keepalive="drive_c/velmora_keepalive.exe"

# Creates $WINEPREFIX unless it is already whole (it then carries .velmora-ready).
velmora_create_prefix() {
  [ -f "$WINEPREFIX/.velmora-ready" ] && return 0
  rm -rf "$WINEPREFIX"
  wine64 wineboot -i </dev/null >/dev/null 2>&1 || true
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || { echo "wineboot did not create $WINEPREFIX" >&2; return 1; }
  touch "$WINEPREFIX/.velmora-ready"
}

# Windows of the prefix's programs go unmanaged on the X display the program
# runs on (never Wine's null driver, which earlier prefixes were given).
velmora_window_settings() {
  wine64 reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1
  wine64 reg delete 'HKCU\Software\Wine\Drivers' /v Graphics /f >/dev/null 2>&1 || true
}

# velmora_start_peer <port file> <script.py> [args]: starts the Python peer on
# 127.0.0.1 in the background (its process id in peer_pid) and waits up to
# 30 s until it has written its port to the file; false when it ended or did
# not write it in time.
velmora_start_peer() {
  peer_port_file="$1"
  shift
  rm -f "$peer_port_file"
  python3 "$@" --port-file "$peer_port_file" &
  peer_pid=$!
  peer_wait=0
  while [ ! -s "$peer_port_file" ]; do
    peer_wait=$((peer_wait + 1))
    if [ $peer_wait -gt 600 ] || ! kill -0 "$peer_pid" 2>/dev/null; then return 1; fi
    sleep 0.05
  done
}

# velmora_copy_prefix <ready prefix> <new folder>: a private copy of a prefix
# for one test program. Hard links share the prefix's files; the registry and
# the INI files, which Wine rewrites in place, are real copies.
velmora_copy_prefix() {
  cp -al "$1" "$2" 2>/dev/null
  for part in system.reg user.reg drive_c/windows/system32; do
    [ -e "$2/$part" ] || { echo "copy of $1 lacks $part" >&2; return 1; }
  done
  for f in "$1"/*.reg "$1"/drive_c/windows/*.ini; do
    [ -f "$f" ] || continue
    copy="$2${f#"$1"}"
    rm -f "$copy"
    cp "$f" "$copy"
  done
}

# velmora_start_display <folder>: starts a private virtual X display (Xvfb
# picks a free display number itself, so that parallel starts never take the
# same one); sets DISPLAY and display_pid. False when it does not come up
# within 20 s.
velmora_start_display() {
  rm -f "$1/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$1/display" </dev/null >"$1/xvfb.log" 2>&1 &
  display_pid=$!
  display_wait=0
  while [ ! -s "$1/display" ]; do
    display_wait=$((display_wait + 1))
    if [ $display_wait -gt 400 ] || ! kill -0 "$display_pid" 2>/dev/null; then
      cat "$1/xvfb.log" >&2
      return 1
    fi
    sleep 0.05
  done
  export DISPLAY=":$(tr -dc 0-9 <"$1/display")"
}

# Sourced by the test scripts: the Wine environment of one build tree.
export PATH="/usr/lib/wine:$PATH"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ -n "${VELMORA_BUILD_DIR:-}" ]; then
  export WINEPREFIX="$VELMORA_BUILD_DIR/wineprefix"
fi

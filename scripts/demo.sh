#!/bin/sh
# Installs what is needed, builds, and runs the whole updater once against
# local doubles of its peers: the launcher starts Velmora.exe /auto, the
# self-patcher brings the updater's own files up to date and restarts it, and
# the update run searches, downloads and installs the product's files and SQL
# scripts. Shows what happened and ends with a summary; the exit code is 0
# only when every step did what it should.
set -eu
top="$(cd "$(dirname "$0")/.." && pwd)"
build="${VELMORA_BUILD:-$top/build}"
if [ -z "${VELMORA_DEMO_STAGE:-}" ]; then
  "$top/scripts/install-deps.sh"
  VELMORA_BUILD="$build" "$top/scripts/build.sh"
  export VELMORA_DEMO_STAGE=run
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1024x768x24" "$0" "$@"
  fi
fi

demo="$build/demo"
bin="$build/bin"
. "$top/tests/support/wine-env.sh"
export WINEPREFIX="$demo/wineprefix"
drive_c="$WINEPREFIX/drive_c"
app="$drive_c/Tarvex/Velmora"         # the updater's folder, C:\Tarvex\Velmora
product="$drive_c/Tarvex/Client"      # the product's install folder, C:\Tarvex\Client
shots="$demo/screenshots"
history_pass="lkjhgfdsapoiuytr"       # shared with the data-service double
run_limit="${VELMORA_DEMO_LIMIT:-180}"
# The product database is the SQL Server stand-in of the tests; both values
# must be in the environment before Wine starts.
export ODBCSYSINI="$build/tests/sqlserver_standin/odbc"
export VELMORA_STANDIN_DIR="$demo/standin"
# The product program Tarvex.exe is the tests' recording stand-in: one line per start.
export VELMORA_STANDIN_LOG="$demo/product-starts.log"

peers_pid=""
patch_pid=""
watch_pid=""
cleanup() {
  if [ -n "$watch_pid" ]; then kill "$watch_pid" 2>/dev/null || true; fi
  wineserver -k >/dev/null 2>&1 || true
  for pid in $peers_pid $patch_pid; do kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM

step() { printf '\n== %s\n' "$*"; }
say() { printf '%s\n' "$*"; }
indent() { sed 's/^/  /'; }
results=""
failed=0
# check <description> <command...>: notes the step's outcome for the summary.
check() {
  what="$1"
  shift
  if "$@"; then
    results="$results
  ok      $what"
  else
    results="$results
  FAILED  $what"
    failed=1
  fi
}
# wait_for <seconds> <command...>: true once the command succeeds.
wait_for() {
  limit=$(($1 * 5))
  shift
  while ! "$@"; do
    limit=$((limit - 1))
    [ $limit -gt 0 ] || return 1
    sleep 0.2
  done
}
daily_log() { cat "$app"/dev_log/*.log 2>/dev/null || true; }
log_has() { daily_log | grep -q "$1"; }
# listing <folder>: time, size and path of every file below it.
listing() {
  (cd "$1" && find . -type f | sort | while read -r f; do
    printf '%s  %9s bytes  %s\n' "$(date -r "$f" '+%Y-%m-%d %H:%M')" "$(stat -c %s "$f")" "${f#./}"
  done) | indent
}
show_file() { if [ -s "$1" ]; then indent <"$1"; else say "  (none)"; fi; }

step "Wine prefix for the demo: $WINEPREFIX"
# A copy of the test prefix, when there is one, spares the first start of Wine.
if [ ! -f "$WINEPREFIX/.velmora-ready" ] && [ -f "$build/wineprefix/.velmora-ready" ]; then
  rm -rf "$WINEPREFIX"
  cp -a "$build/wineprefix" "$WINEPREFIX"
fi
velmora_create_prefix
velmora_window_settings
sh "$top/tests/support/font-replacements.sh"
# Nothing of an earlier run stays: the folders, the peers' records, the logs.
rm -rf "$drive_c/Tarvex" "$shots" "$VELMORA_STANDIN_LOG" "$drive_c/bcl.log" "$demo/peers" "$demo/patch"
mkdir -p "$app/help" "$product" "$shots"

step "Local peers: the update server, the data-service double and the database stand-in"
velmora_start_peer "$demo/peers/port" "$top/tests/agent_run/peers.py" --history-pass "$history_pass" \
  >"$demo/peers.log" 2>&1 || { say "the peers did not start:"; cat "$demo/peers.log"; exit 1; }
peers_pid=$peer_pid
update_server="http://127.0.0.1:$(cat "$demo/peers/port")"
ostra="http://127.0.0.1:$(cat "$demo/peers/ostra/port")"
velmora_start_peer "$demo/patch.port" "$top/demo/update_server.py" --content "$top/demo" --root "$demo/patch" \
  --file "Velmora.exe=$bin/Velmora.exe" >"$demo/patch.log" 2>&1 || { say "the patch server did not start"; exit 1; }
patch_pid=$peer_pid
patch_server="http://127.0.0.1:$(cat "$demo/patch.port")"
say "update server (tests/engine/update_server.py): $update_server, serving $demo/peers/root"
say "data-service double (tests/base_net/ostra_service.py): $ostra/OstraDataService/OstraDataService.asmx"
say "database: the SQL Server stand-in (tests/sqlserver_standin) in $VELMORA_STANDIN_DIR"
say "self-patcher's server (demo/update_server.py): $patch_server/Sandrel, publishing demo/server"
python3 "$top/demo/prepare.py" --root "$demo/peers/root" --update-address "$update_server/MwUpdate/Tarvex" \
  --standin "$VELMORA_STANDIN_DIR" --ostra "$ostra" --patch-address "$patch_server" \
  --wsdl "$app/OstraDataService.wsdl" | indent

step "The product: C:\\Tarvex\\Client, its registry values and TarvexDB.dat"
cp "$bin/velmora_standin.exe" "$product/Tarvex.exe"
prepared=0
setup_out="$(cd "$demo" && wine64 DemoSetup.exe product 'C:\Tarvex\Client' 127.0.0.1 1433 MWTARVEX "$history_pass")" &&
  prepared=1
say "$setup_out" | indent
check "the product's registry values and TarvexDB.dat prepared" test $prepared = 1
listing "$product"

step "The updater's folder: C:\\Tarvex\\Velmora"
cp "$bin/Velmora.exe" "$bin/Sandrel.exe" "$bin/Tolvane.exe" "$app/"
# An older Velmora.exe than the self-patcher's catalog lists; help\Help.txt current.
touch -d "2024-03-01 09:00" "$app/Velmora.exe"
cp "$top/demo/server/files/help/Help.txt" "$app/help/Help.txt"
touch -d "2024-03-01 09:00" "$app/help/Help.txt"
# No Server yet: the start writes the built-in address and the load the data
# service's. After a run the product is started; the list of updated files
# is not opened in Notepad.
printf '[Velmora]\r\nUseStartProgram=1\r\nUseAlarm=1\r\nDBBackup1=1\r\nDBBackup2=0\r\nUseExecuteTarvex=1\r\nUseUpdateListView=0\r\n' \
  >"$app/Velmora.ini"
listing "$app"
say "  Velmora.ini:"
tr -d '\r' <"$app/Velmora.ini" | indent | indent

# Screenshots of the run's windows, taken once each when they show (the
# updater's notice and error boxes too, which also end the wait for the run).
(
  seen=""
  while :; do
    tree="$(xwininfo -root -tree 2>/dev/null || true)"
    for pair in "search_window:업데이트 검색" "progress_window:파일 다운로드중" "error_box:에러" "notice_box:알림창"; do
      name="${pair%%:*}"
      case " $seen " in *" $name "*) continue ;; esac
      for id in $(printf '%s\n' "$tree" | grep -F "\"${pair#*:}" | awk '{print $1}'); do
        xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable" || continue
        sleep 1
        if import -window root "$shots/$name.png" 2>/dev/null; then seen="$seen $name"; fi
        break
      done
    done
    sleep 0.2
  done
) &
watch_pid=$!

step "Starting the launcher: Tolvane.exe /auto"
say "(it starts Velmora.exe /auto; Velmora starts Sandrel.exe <patch address>&auto and waits for it)"
(cd "$app" && wine64 Tolvane.exe /auto) && code=0 || code=$?
say "Tolvane.exe exit code: $code (1: the updater was started)"
check "Tolvane started the updater" test "$code" = 1

step "The self-patcher (Sandrel)"
# Sandrel finds the updater's files old, ends the updater, installs them and
# starts it again; the new updater starts Sandrel once more, which finds them current.
starts() {
  n=$(grep -c 'New Log Start' "$drive_c/bcl.log" 2>/dev/null) || true
  say "${n:-0}"
}
patched() { [ "$(starts)" -ge 2 ] && log_has "self-patcher .* ended"; }
wait_for 120 patched || true
say "  requests to the self-patcher's server:"
grep -o '"GET [^"]*" [0-9]*' "$demo/patch.log" | indent | indent || true
say "  Sandrel's banner lines in C:\\bcl.log (one per start):"
show_file "$drive_c/bcl.log" | indent
say "  the updater's log lines about it (the first updater was ended while it waited):"
daily_log | grep -E "Start Velmora|self-patcher" | indent | indent || true
new_updater() {
  cmp -s "$app/Velmora.exe" "$bin/Velmora.exe" && [ -f "$app/ReleaseNotes.txt" ] &&
    [ "$(date -r "$app/Velmora.exe" '+%Y-%m-%d %H:%M')" = "2024-05-01 10:00" ]
}
check "Sandrel installed the new Velmora.exe and ReleaseNotes.txt and restarted the updater" new_updater
check "the restarted updater ran Sandrel again, which left it running" patched

say "  the updater's files now:"
listing "$app" | grep -E ' (Velmora.exe|ReleaseNotes.txt|help/Help.txt)$' | indent

step "What the updater learned from the data service"
server_now="$(tr -d '\r' <"$app/Velmora.ini" | sed -n 's/^Server=//p')"
say "  Velmora.ini's Server after the load (the data service's update-server address): $server_now"
say "  the self-patcher's address above: the data service's patch address, $patch_server"
check "the load wrote the data service's update-server address to Velmora.ini" \
  test "$server_now" = "$update_server/MwUpdate/Tarvex"

step "The update run (search, download, install)"
boxes() { ls "$shots"/error_box.png >/dev/null 2>&1 || ls "$shots"/notice_box.png >/dev/null 2>&1; }
run_started() { [ -f "$shots/search_window.png" ] || boxes || [ -s "$VELMORA_STANDIN_LOG" ]; }
updated_list() { ls "$app"/dev_log2/*.log >/dev/null 2>&1; }
# The product starts first, the list of updated files follows.
run_done() { { [ -s "$VELMORA_STANDIN_LOG" ] && updated_list; } || boxes; }
started=0
if wait_for 60 log_has "update run asked for" && wait_for 30 run_started; then
  started=1
  wait_for "$run_limit" run_done || true
  # The run's end steps come a moment after the list.
  sleep 1
fi
daily_log | sed -n '/update run asked for/,$p' | indent
if [ $started = 0 ]; then
  say "  MISSING: the updater took its start command, but no update run began (no search window):"
  say "  this Velmora.exe does not yet run an update from its start-update command."
fi
check "the update run began (search window)" test $started = 1
check "the update run ended with the product started" test -s "$VELMORA_STANDIN_LOG"
if boxes; then check "no error or notice box during the run" false; fi

kill "$watch_pid" 2>/dev/null || true
watch_pid=""
if boxes; then
  step "Ending the updater (a box waits for a user: ended by force)"
  wineserver -k || true
else
  step "The main window (the tray's open command)"
  (cd "$demo" && wine64 DemoSetup.exe open) | indent || true
  main_shown() { xwininfo -name "Tarvex Updater" 2>/dev/null | grep -q IsViewable; }
  if wait_for 20 main_shown; then
    sleep 2
    import -window root "$shots/main_window.png" 2>/dev/null || true
  fi
  step "Ending the updater (its exit command)"
  (cd "$demo" && wine64 DemoSetup.exe exit 60) | indent || true
fi
timeout 60 wineserver -w || wineserver -k || true

step "Screenshots"
for name in search_window progress_window main_window error_box notice_box; do
  if [ -f "$shots/$name.png" ]; then
    say "  $shots/$name.png"
  elif [ "${name%_box}" = "$name" ]; then
    say "  ($name: not taken)"
  fi
done
check "screenshots of the search and the progress window" test -f "$shots/search_window.png" -a -f "$shots/progress_window.png"

step "Requests to the update server"
show_file "$demo/peers/root/_requests.log"
step "The product's folder now"
listing "$product"
check "the product's files were installed" test -f "$product/Ledger.txt" -a -f "$product/forms/Stock.txt" \
  -a -f "$product/help/Manual.chm" -a -f "$product/Private1.exe"
step "Applied scripts in the database's history table KTRDIARY"
db="$VELMORA_STANDIN_DIR/mwtarvex.db"
scripts_applied() { [ "$(sqlite3 "$db" 'SELECT COUNT(*) FROM KTRDIARY' 2>/dev/null || echo 0)" -ge 1 ]; }
if scripts_applied; then sqlite3 -header -column "$db" "SELECT * FROM KTRDIARY" | indent; else say "  (none)"; fi
check "the database's history table lists the applied scripts" scripts_applied
say "  backups on the database server's disk:"
(cd "$VELMORA_STANDIN_DIR" && find drives -name '*.bak' 2>/dev/null) | indent | indent || true
step "Upgrade-history records the data service received"
if [ -s "$demo/peers/ostra/history.log" ]; then
  cut -f 1,3 "$demo/peers/ostra/history.log" | tr '\t' ' ' | indent
else
  say "  (none)"
fi
check "the data service received the upgrade history" test -s "$demo/peers/ostra/history.log"
step "Calls the data service received, in order"
for f in "$demo"/peers/ostra/requests/0*.bin; do
  [ -f "$f" ] && grep -a -o -i 'SOAPAction: *"[^"]*"' "$f" | sed 's#.*/##; s#"$##'
done | paste -sd ' ' | fold -s -w 96 | indent
say "  (each start of the updater: the binding's probe and the two addresses; then the run's"
say "  questions about the customer's product, modules and private files, and the upgrade history)"
step "The updated-file list in dev_log2"
updated_list || say "  (none)"
for f in "$app"/dev_log2/*.log; do
  [ -f "$f" ] || continue
  say "  $f:"
  indent <"$f" | indent
done
check "the updated-file list was written to dev_log2" updated_list
step "Product starts recorded by the stand-in Tarvex.exe"
show_file "$VELMORA_STANDIN_LOG"

step "Summary"
say "$results" | sed '1d'
say "the updater's daily log: $(ls "$app"/dev_log/*.log 2>/dev/null | head -n 1)"
if [ $failed -ne 0 ]; then
  say "Some steps failed: see above."
  exit 1
fi
say "Done: the launcher, the self-patcher and the whole update run did what they should."

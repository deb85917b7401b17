#!/bin/sh
# Compares the script runner (through Wine's odbc32 and the SQLite3 ODBC
# driver) with the sqlite3 shell on the same statements: 10,000 single-
# statement batches by default. Not part of the test suite.
# usage: tests/scripts/run-benchmark.sh [build dir] [batches]
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
build="$(cd "${1:-${VELMORA_BUILD:-$here/../../build}}" && pwd)"
batches="${2:-10000}"
export VELMORA_BUILD_DIR="$build"
. "$here/../support/wine-env.sh"
cmake --build "$build" --target script_runner_benchmark velmora_keepalive -- -j4 >/dev/null

work="$(mktemp -d "$build/benchmark.XXXXXX")"
started=""
cleanup() {
  [ -n "$started" ] && "$here/../support/prefix-cleanup.sh" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM
"$here/../support/prefix-setup.sh" "$build/bin/velmora_keepalive.exe" >/dev/null
started=1

# The shell: the same statements, the same synchronous setting.
{
  echo "PRAGMA synchronous = NORMAL;"
  echo "CREATE TABLE BENCH (ID INTEGER, NAME NVARCHAR(40));"
  i=1
  while [ "$i" -le "$batches" ]; do
    echo "INSERT INTO BENCH (ID, NAME) VALUES ($i, 'name $i');"
    i=$((i + 1))
  done
} > "$work/statements.sql"
start=$(date +%s.%N)
sqlite3 "$work/shell.db" < "$work/statements.sql"
stop=$(date +%s.%N)
shell_rate=$(echo "$batches $start $stop" | awk '{ printf "%.0f", $1 / ($3 - $2) }')
echo "sqlite3 shell: $batches statements in $(echo "$start $stop" | awk '{ printf "%.2f", $2 - $1 }') s = $shell_rate statements/s"

line=$(wine64 "$build/bin/script_runner_benchmark.exe" "$work/runner.db" "$batches" | tr -d '\r')
echo "$line"
runner_rate=$(echo "$line" | sed -n 's/.*= \([0-9]*\) batches\/s/\1/p')
rows=$(sqlite3 "$work/runner.db" "SELECT COUNT(*) FROM BENCH;")
[ "$rows" = "$batches" ] || { echo "the runner left $rows rows instead of $batches"; exit 1; }
echo "$runner_rate $shell_rate" | awk '{ r = $1 / $2; printf "runner / shell = %.2f (at least 0.50 wanted): %s\n", r, (r >= 0.5 ? "ok" : "too slow"); exit (r >= 0.5 ? 0 : 1) }'

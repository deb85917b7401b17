#!/bin/sh
# The engine against the usual tools, side by side on this machine: download
# (curl, a plain WinINet loop), unpacking (unzip), catalog check (a bare MSXML
# load) and the script runner (the sqlite3 shell, on disk and in /dev/shm).
# Starts its own nginx on 127.0.0.1, makes its data, prints medians and ratios.
# Not part of the tests; run it while no test uses the same build folder.
# usage: bench/run.sh [build folder] [bench.py options, e.g. --runs 3 --only download,catalog]
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
top="$(cd "$here/.." && pwd)"
build="$top/build"
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then build="$1"; shift; fi
build="$(mkdir -p "$build" && cd "$build" && pwd)"
export VELMORA_BUILD_DIR="$build"

"$here/install-deps.sh"
VELMORA_BUILD="$build" "$top/scripts/build.sh" >/dev/null
cmake --build "$build" --target bench_engine bench_check_phases bench_agent velmora_keepalive Velmora velmora_standin velmora_sqlserver_standin -- -j4 >/dev/null
. "$top/tests/support/wine-env.sh"

work="$(mktemp -d "$build/bench.XXXXXX")"
shm="$(mktemp -d /dev/shm/velmora-bench.XXXXXX)"
nginx_pid=""
started=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  [ -n "$started" ] && "$top/tests/support/prefix-cleanup.sh" >/dev/null 2>&1 || true
  rm -rf "$work" "$shm"
}
trap cleanup EXIT INT TERM
"$top/tests/support/prefix-setup.sh" "$build/bin/velmora_keepalive.exe" >/dev/null
started=1

# The static HTTP server: nginx from the distribution, on a free port.
root="$work/root"
chmod 755 "$work"  # nginx workers run as an unprivileged user
mkdir -p "$root" "$work/nginx"
port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
cat >"$work/nginx/nginx.conf" <<CONF
worker_processes 1;
daemon off;
error_log $work/nginx/error.log;
pid $work/nginx/nginx.pid;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  types { application/octet-stream bin zip; application/xml xml; }
  default_type application/octet-stream;
  client_body_temp_path $work/nginx;
  proxy_temp_path $work/nginx;
  fastcgi_temp_path $work/nginx;
  uwsgi_temp_path $work/nginx;
  scgi_temp_path $work/nginx;
  server {
    listen 127.0.0.1:$port;
    root $root;
  }
}
CONF
/usr/sbin/nginx -c "$work/nginx/nginx.conf" -e "$work/nginx/error.log" &
nginx_pid=$!
for i in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

# The server must not be what limits: curl alone reaches several hundred MB/s.
head -c $((256 * 1024 * 1024)) /dev/zero >"$root/check.bin"
rate="$(curl -s -o /dev/null -w '%{speed_download}' "http://127.0.0.1:$port/check.bin")"
rm -f "$root/check.bin"
echo "nginx on 127.0.0.1:$port, curl reaches $(echo "$rate" | awk '{ printf "%.0f", $1 / 1048576 }') MB/s"
echo "$rate" | awk '{ exit ($1 >= 300 * 1048576 ? 0 : 1) }' || echo "warning: below 300 MB/s, the server may limit the download figures"

python3 "$here/bench.py" --build "$build" --work "$work" --root "$root" --shm "$shm" --port "$port" "$@"

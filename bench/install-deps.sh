#!/bin/sh
# What the benchmark needs beyond the build and the tests: nginx, curl, unzip,
# the sqlite3 shell and GNU time (peak memory of the Linux tools).
set -eu
need=""
for pair in nginx-light:/usr/sbin/nginx curl:/usr/bin/curl unzip:/usr/bin/unzip sqlite3:/usr/bin/sqlite3 time:/usr/bin/time; do
  package="${pair%%:*}"
  [ -x "${pair#*:}" ] || need="$need $package"
done
[ -z "$need" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update -qq
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $need >/dev/null

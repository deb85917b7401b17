#!/bin/sh
# Installs the Debian packages the build, the tests and the demo need.
# A second run that finds them all installed does nothing.
set -eu
PACKAGES="cmake ninja-build g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix mingw-w64-tools libz-mingw-w64-dev \
wine64 libwine-dev unixodbc unixodbc-dev libsqliteodbc sqlite3 libsqlite3-dev gcc g++ xvfb xauth python3 googletest locales \
imagemagick x11-apps x11-utils fonts-nanum fonts-baekmuk fonts-dejavu-core python3-fonttools"
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
missing=""
for p in $PACKAGES; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  echo "installing:$missing"
  $SUDO apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends $missing
fi
# Tests run programs under a Korean user locale (code page 949); Wine and the
# host's ODBC driver need the host locale for text to pass through unchanged.
# Listed in /etc/locale.gen, so that an upgrade of the locales package, which
# regenerates only what that file lists, keeps it.
if grep -q '^# *ko_KR\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
  $SUDO sed -i 's/^# *\(ko_KR\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
elif ! grep -q '^ko_KR\.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
  echo 'ko_KR.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
fi
if ! locale -a 2>/dev/null | grep -qi '^ko_KR\.utf-\?8$'; then
  echo "generating the ko_KR.UTF-8 locale"
  $SUDO locale-gen
fi

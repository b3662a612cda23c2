#!/usr/bin/env bash
# Installs every Debian package that Orvane's build, tests and benchmarks need.
# Idempotent: packages already present are left alone. Run as root (or through sudo).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-base-dev-tools libqt6sql6-sqlite qt6-qpa-plugins qt6-httpserver-dev qt6-websockets-dev openssl
  qtkeychain-qt6-dev libssl-dev
  libcfitsio-dev libzip-dev libxlsxwriter-dev sqlite3
  astrometry.net astrometry-data-tycho2
  clang libclang-rt-14-dev
  hyperfine time procps python3 strace curl unzip tzdata
  xvfb xauth imagemagick xdotool
  indi-bin
  python3-astropy
  dpkg-dev fakeroot lintian appstream desktop-file-utils man-db groff-base systemd adduser
  fitsverify
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]} == 0)); then
  echo "install-deps: all ${#PACKAGES[@]} packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"

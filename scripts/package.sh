#!/usr/bin/env bash
# Builds the Debian packages orvane and orvane-service into build/packages/ with CPack:
#   orvane_VERSION_ARCH.deb          the program, its data, desktop entry, metadata, manual page
#   orvane-service_VERSION_ARCH.deb  the web service, its systemd unit, its system user
# Builds the tree first (scripts/build.sh) unless --built says it is built already.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
if [ "${1:-}" != "--built" ]; then
  bash "$root/scripts/build.sh"
fi
out=$build/packages
rm -rf "$out"
(cd "$build" && cpack -G DEB -B "$out" --config CPackConfig.cmake >"$build/cpack.log" 2>&1) || {
  cat "$build/cpack.log" >&2
  echo "package.sh: cpack failed (log above: $build/cpack.log)" >&2
  exit 1
}
rm -rf "$out/_CPack_Packages"
ls -1 "$out"/*.deb

#!/usr/bin/env bash
# The whole test suite: packages, build, then every test with CTest.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
# Each test program has a time-out of its own (tests/CMakeLists.txt); arguments go to CTest,
# e.g. `bash scripts/test.sh -L fast` runs only the tests that need no solver, device or window.
ctest --test-dir "$build" -j "$(nproc)" --output-on-failure "$@"

#!/usr/bin/env bash
# Builds what the benchmarks need (configuring build/ as RelWithDebInfo if it is not
# configured yet; ninja rebuilds only what changed) and runs every benchmark:
#   bench_fits 9           JPEG staging and FITS display reading, 6000 x 4000
#   bench_browser 9        the image browser on a 6000 x 4000 frame, its repaint, the
#                          deep-sky objects of a field
#   bench_solvefile.sh     whole /solvefile process against solve-field run directly
#   bench_logreuse.sh      a repeated /solvefile answered from the solve log
#   bench_overhead.sh      where the time of a /solvefile run goes
#   bench_concurrent.sh    six /solvefile callers at once against one after another
#   bench_download.sh      /sfindex install of 20 index archives against curl + unzip
#   bench_webapi.sh        /serveapi's web API round trip against solve-field run directly
#   bench_clicksolve 5     one "Click, Solve & Sync" round against the INDI simulators, split
#                          into exposure, transfer, solve and sync, against the solve alone
#   accuracy_survey.py     accuracy of /solvefile on random rendered fields (not a timing;
#                          needs python3)
# Output goes to stdout and to bench/results/run-all-YYYY-MM-DD.txt (BENCH_SAVE=0: stdout
# only). ORVANE_BUILD_DIR overrides the build folder; BENCH_RUNS is passed on to the
# scripts (each has its own default). Exit status: 0 when every benchmark ran and verified
# its runs, 1 otherwise (a goal that is not met is reported, not an error).
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
export ORVANE_BUILD_DIR=$build

if [ "${BENCH_SAVE:-1}" = 1 ]; then
    mkdir -p "$here/results"
    out=$here/results/run-all-$(date +%F).txt
    exec > >(tee "$out") 2>&1
    echo "(also written to $out)"
fi

echo "### Orvane benchmarks, $(date '+%Y-%m-%d %H:%M:%S %z'), $(nproc) cores"
echo "### load: $(uptime | sed 's/.*load average/load average/')"
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
fi
type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
echo "### build: $build ($type), checkout at $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo '?')"
case $type in
    Release | RelWithDebInfo) ;;
    *) echo "### warning: the build is not optimised ($type): the numbers below mean little" ;;
esac
cmake --build "$build" --target orvane orvane-starfield orvane-gsc bench_fits bench_browser bench_clicksolve -j "$(nproc)" >/dev/null || {
    echo "### build failed"
    exit 1
}

status=0
run() {  # title command...
    local title=$1 rc=0
    shift
    echo
    echo "################ $title"
    "$@" || rc=$?
    if ((rc != 0)); then
        echo "### $title: exit status $rc"
        status=1
    fi
}

run "bench_fits 9" "$build/bench/bench_fits" 9
run "bench_browser 9" "$build/bench/bench_browser" 9
run "bench_solvefile.sh" bash "$here/bench_solvefile.sh"
run "bench_logreuse.sh" bash "$here/bench_logreuse.sh"
run "bench_overhead.sh" bash "$here/bench_overhead.sh"
run "bench_concurrent.sh" bash "$here/bench_concurrent.sh"
run "bench_download.sh" bash "$here/bench_download.sh"
run "bench_webapi.sh" bash "$here/bench_webapi.sh"
run "bench_clicksolve 5" "$build/bench/bench_clicksolve" 5
if [ -f "$here/accuracy_survey.py" ] && command -v python3 >/dev/null; then
    run "accuracy_survey.py (accuracy, not timing)" python3 "$here/accuracy_survey.py"
fi

echo
echo "### done, $(date '+%H:%M:%S'), load: $(uptime | sed 's/.*load average: //')"
exit $status

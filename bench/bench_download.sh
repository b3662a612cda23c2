#!/usr/bin/env bash
# Downloading and installing index archives: `orvane /sfindex ... install` against a plain
# `curl` of the same archives followed by `unzip`, from the same local server, in one run.
#
# A python3 http.server on 127.0.0.1 serves 20 archives of 5 MB (random, so they do not
# shrink), named as the index files 4205-00..11 and 4206-00..07. A private ORVANE_HOME has
# IndexServer set to that server and every other file of the range 4202..4207 (the range of
# 1000 mm, 7.4 um, 1000 x 1000 px) present, so exactly those 20 are missing. Then, for
# BENCH_RUNS rounds (default 5), alternating which goes first:
#   (a) /usr/bin/time -v orvane /sfindex 1000 7.4 1000 1000 install       (the 20 files removed first)
#   (b) /usr/bin/time -v sh -c 'curl <20 URLs>; unzip each'                (into an empty folder)
# Each run is checked: (a) exits 0 and every file is there with the right bytes; (b) the
# same files with the same bytes. Goal: median (a)/(b) <= 1.3.
# Memory: the peak RSS of (a) with 5 MB archives against the same run with 2 archives of
# 50 MB (the first two of the 20, made ten times larger): streaming to disk means the peak
# must not follow the archive size (goal: less than 10 MiB more for 45 MB larger archives).
#
# usage: bench/bench_download.sh        (BENCH_RUNS=N, ORVANE_BUILD_DIR=DIR, BENCH_KEEP=1)
# exit status: 0 when every run was verified (whether or not the goals are met).
set -euo pipefail
. "$(dirname "$0")/common.sh"

RUNS=${BENCH_RUNS:-5}
GOAL_RATIO=1.3
GOAL_RSS_GROWTH_MIB=10

[ -x "$ORVANE" ] || { echo "missing: $ORVANE (build first, or set ORVANE_BUILD_DIR)" >&2; exit 2; }
for tool in curl unzip python3 "$GNU_TIME"; do
    command -v "$tool" >/dev/null || { echo "missing: $tool" >&2; exit 2; }
done
bench_workdir
W=$BENCH_WORK

names=()
for n in $(seq 0 11); do names+=("index-4205-$(printf %02d "$n")"); done
for n in $(seq 0 7); do names+=("index-4206-$(printf %02d "$n")"); done

# Archives: each holds one index file of random bytes.
make_archives() {  # folder megabytes count
    mkdir -p "$1/download/astrometry"
    python3 - "$1/download/astrometry" "$2" "$3" "${names[@]}" <<'PY'
import os, sys, zipfile
folder, mb, count, names = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4:]
for name in names[:count]:
    data = os.urandom(mb * 1024 * 1024)
    with zipfile.ZipFile(os.path.join(folder, name + ".zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr(name + ".fits", data)
PY
}
make_archives "$W/www5" 5 20
make_archives "$W/www50" 50 2

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
python3 -m http.server "$port" --bind 127.0.0.1 --directory "$W" >"$W/server.log" 2>&1 &
server_pid=$!
trap 'kill $server_pid 2>/dev/null; [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$W"' EXIT
for _ in $(seq 50); do curl -s -o /dev/null "http://127.0.0.1:$port/" && break; sleep 0.1; done

echo "=== index archives: orvane /sfindex install against curl + unzip"
bench_header
echo "curl: $(curl --version | head -n1 | cut -d' ' -f1-2)   unzip: $(unzip -v | head -n1 | cut -d' ' -f1-2)"
echo "rounds: $RUNS; 20 archives of 5 MB from http://127.0.0.1:$port/www5/"

make_home() {  # home www
    export ORVANE_HOME=$1
    "$ORVANE" /sfset "IndexServer=http://127.0.0.1:$port/$2/" >/dev/null
    local idx=$1/data/Astrometry/usr/share/astrometry/data
    mkdir -p "$idx"
    local s n
    for s in 4202 4203 4204; do for n in $(seq 0 47); do printf x >"$idx/index-$s-$(printf %02d "$n").fits"; done; done
    for s in 4205 4206 4207; do for n in $(seq 0 11); do printf x >"$idx/index-$s-$(printf %02d "$n").fits"; done; done
    echo "$idx"
}
IDX=$(make_home "$W/home5" www5)
IDX50=$(make_home "$W/home50" www50)

failures=()
fail() { failures+=("$*"); echo "  FAILED: $*"; }

# Every installed file must be the archive's content.
python3 - "$W/www5/download/astrometry" "$W/sums.txt" "${names[@]}" <<'PY'
import hashlib, sys, zipfile, os
folder, out, names = sys.argv[1], sys.argv[2], sys.argv[3:]
with open(out, "w") as f:
    for n in names:
        with zipfile.ZipFile(os.path.join(folder, n + ".zip")) as z:
            f.write(hashlib.sha256(z.read(n + ".fits")).hexdigest() + "  " + n + ".fits\n")
PY
verify() {  # folder -> prints nothing when every file is right
    (cd "$1" && sha256sum --quiet -c "$W/sums.txt" 2>&1) || true
}

run_orvane() {  # round
    local n
    for n in "${names[@]}"; do rm -f "$IDX/$n.fits"; done
    local rc=0 t0 t1
    t0=$EPOCHREALTIME
    ORVANE_HOME=$W/home5 "$GNU_TIME" -v -o "$W/time.txt" "$ORVANE" /sfindex 1000 7.4 1000 1000 install \
        >"$W/orvane.out" 2>"$W/orvane.err" || rc=$?
    t1=$EPOCHREALTIME
    ((rc == 0)) || fail "orvane round $1: exit status $rc: $(tail -n2 "$W/orvane.err" | tr '\n' ' ')"
    local bad
    bad=$(verify "$IDX")
    [ -z "$bad" ] || fail "orvane round $1: $bad"
    [ -z "$(find "$IDX" -name '*.zip' -o -name '*.part')" ] || fail "orvane round $1: archives left behind"
    A_TIMES+=("$(elapsed "$t0" "$t1")")
    A_RSS+=("$(maxrss_kib "$W/time.txt")")
}

run_curl() {  # round
    rm -rf "$W/curl" && mkdir -p "$W/curl"
    local args=() n rc=0 t0 t1
    for n in "${names[@]}"; do args+=(-o "$W/curl/$n.zip" "http://127.0.0.1:$port/www5/download/astrometry/$n.zip"); done
    t0=$EPOCHREALTIME
    "$GNU_TIME" -v -o "$W/time.txt" sh -c 'curl -sS --fail "$@" && for z in "$0"/*.zip; do unzip -qo "$z" -d "$0" && rm "$z" || exit 1; done' \
        "$W/curl" "${args[@]}" >"$W/curl.out" 2>&1 || rc=$?
    t1=$EPOCHREALTIME
    ((rc == 0)) || fail "curl round $1: exit status $rc: $(tail -n2 "$W/curl.out" | tr '\n' ' ')"
    local bad
    bad=$(verify "$W/curl")
    [ -z "$bad" ] || fail "curl round $1: $bad"
    B_TIMES+=("$(elapsed "$t0" "$t1")")
    B_RSS+=("$(maxrss_kib "$W/time.txt")")
}

A_TIMES=() B_TIMES=() A_RSS=() B_RSS=()
run_orvane 0 >/dev/null; run_curl 0 >/dev/null  # warm-up, not counted
A_TIMES=() B_TIMES=() A_RSS=() B_RSS=()
for ((r = 1; r <= RUNS; r++)); do
    if ((r % 2)); then run_orvane "$r"; run_curl "$r"; else run_curl "$r"; run_orvane "$r"; fi
done

# Peak memory with archives ten times larger.
BIG_RSS=()
for ((r = 1; r <= 3; r++)); do
    rm -f "$IDX50/index-4205-00.fits" "$IDX50/index-4205-01.fits"
    for n in "${names[@]:2}"; do printf x >"$IDX50/$n.fits"; done
    rc=0
    ORVANE_HOME=$W/home50 "$GNU_TIME" -v -o "$W/time.txt" "$ORVANE" /sfindex 1000 7.4 1000 1000 install \
        >"$W/orvane50.out" 2>"$W/orvane50.err" || rc=$?
    ((rc == 0)) || fail "orvane 50 MB round $r: exit status $rc: $(tail -n2 "$W/orvane50.err" | tr '\n' ' ')"
    [ "$(stat -c %s "$IDX50/index-4205-00.fits")" = $((50 * 1024 * 1024)) ] || fail "orvane 50 MB round $r: wrong size"
    BIG_RSS+=("$(maxrss_kib "$W/time.txt")")
done

echo
echo "--- wall time, seconds (20 archives, 100 MB)"
echo "(a) orvane /sfindex install: ${A_TIMES[*]}"
echo "(b) curl + unzip:            ${B_TIMES[*]}"
ratios=()
for i in "${!A_TIMES[@]}"; do ratios+=("$(awk -v a="${A_TIMES[$i]}" -v b="${B_TIMES[$i]}" 'BEGIN { printf "%.3f", a / b }')"); done
ma=$(median "${A_TIMES[@]}") mb=$(median "${B_TIMES[@]}") mr=$(median "${ratios[@]}")
echo "median (a) $ma s, (b) $mb s; per-round ratios ${ratios[*]}"
verdict=met
awk -v v="$mr" -v g="$GOAL_RATIO" 'BEGIN { exit !(v <= g) }' || verdict="NOT met"
echo "median of the ratios (a)/(b): $mr   goal <= $GOAL_RATIO: $verdict"
echo
echo "--- peak memory (max RSS, MiB)"
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
echo "(a) orvane, 5 MB archives:  $(for k in "${A_RSS[@]}"; do printf '%s ' "$(mib "$k")"; done)"
echo "(a) orvane, 50 MB archives: $(for k in "${BIG_RSS[@]}"; do printf '%s ' "$(mib "$k")"; done)"
echo "(b) curl + unzip:           $(for k in "${B_RSS[@]}"; do printf '%s ' "$(mib "$k")"; done)"
small=$(maximum "${A_RSS[@]}") big=$(maximum "${BIG_RSS[@]}")
growth=$(awk -v a="$small" -v b="$big" 'BEGIN { printf "%.1f", (b - a) / 1024 }')
verdict=met
awk -v v="$growth" -v g="$GOAL_RSS_GROWTH_MIB" 'BEGIN { exit !(v < g) }' || verdict="NOT met"
echo "largest peak with 50 MB archives minus largest with 5 MB: $growth MiB   goal < $GOAL_RSS_GROWTH_MIB MiB: $verdict"
echo "load at the end: $(uptime | sed 's/.*load average: //')"

if ((${#failures[@]} > 0)); then
    echo
    echo "${#failures[@]} run(s) failed:"
    printf '  %s\n' "${failures[@]}"
    exit 1
fi
echo "every run verified: $((RUNS * 2)) timed runs, 3 memory runs"

#!/usr/bin/env bash
# The whole Astrometry.net web API round trip of `orvane /serveapi` (login aside: upload,
# polling of submission and job every 0.1 s, calibration) against solve-field run directly
# on the same file with the same scale bounds, side by side in one run.
#
# Renders three 16-bit FITS fields with orvane-starfield, starts /serveapi on a free
# 127.0.0.1 port in a private ORVANE_HOME with IgnoreSolverLog=True (every upload solves),
# uploads each once untimed, then BENCH_RUNS rounds (default 5), alternating the order:
#   (a) bench/webapi_roundtrip.py: upload with scale_lower/scale_upper = the bounds
#       Orvane derives from the optics (0.95/1.05 x scale, to a tenth), until the
#       calibration has come back; its centre must lie within 3 px of the truth;
#   (b) /usr/bin/time solve-field --config <Orvane's astrometry.cfg> -p -O -U none -B none
#       -R none -M none -N none --crpix-center -z 2 --objs 100 -u arcsecperpix -L LOW
#       -H HIGH on a copy of the same file; it must write .solved.
# Prints per field the medians of (a) and (b), their ratio and the difference (the
# service's overhead), then the median ratio against the goal 1.25.
#
# usage: bench/bench_webapi.sh            (BENCH_RUNS=N, ORVANE_BUILD_DIR=DIR, BENCH_KEEP=1)
# exit status: 0 when every run solved (whether or not the goal is met), 1 otherwise.
set -euo pipefail
. "$(dirname "$0")/common.sh"

RUNS=${BENCH_RUNS:-5}
GOAL_RATIO=1.25

bench_need
bench_workdir
images=$BENCH_WORK/images
home=$BENCH_WORK/home
mkdir -p "$images" "$home"
export ORVANE_HOME=$home
R=$home/data/Astrometry

echo "=== the web API round trip against solve-field run directly"
bench_header
echo "rounds: $RUNS"

"$ORVANE" /sfset FirstSettingsDone=True PixelSize="$BENCH_PIXEL" FocalLength=103 IgnoreSolverLog=True >/dev/null
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
base=http://127.0.0.1:$port
"$ORVANE" /serveapi --port "$port" 2>"$BENCH_WORK/serveapi.log" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null; [ "${BENCH_KEEP:-0}" = 1 ] || rm -rf "$BENCH_WORK"' EXIT
for _ in $(seq 600); do
    grep -q "serving the Astrometry.net API" "$BENCH_WORK/serveapi.log" && break
    kill -0 "$server" 2>/dev/null || { cat "$BENCH_WORK/serveapi.log"; exit 1; }
    sleep 0.1
done
head -3 "$BENCH_WORK/serveapi.log"

names=() paths=() lows=() highs=()
for f in "${BENCH_FIELDS[@]:0:3}"; do
    read -r name _ _ focal _ _ _ _ <<<"$f"
    names+=("$name")
    paths+=("$(render_field "$images" "$f")")
    read -r low high < <(awk -v f="$focal" -v p="$BENCH_PIXEL" -v a="$ARCSEC_PER_RADIAN" 'BEGIN {
        s = 1.0 / (f / (p * a))
        lo = int(s * 0.95 * 10 + 0.5) / 10; hi = int(s * 1.05 * 10 + 0.5) / 10
        if (lo > s * 0.99) lo = int(s * 0.95 * 10) / 10
        if (hi < s * 1.01) { hi = s * 1.05 * 10; hi = (hi == int(hi) ? hi : int(hi) + 1) / 10 }
        printf "%.4f %.4f\n", lo, hi }')
    lows+=("$low")
    highs+=("$high")
done

failures=()
fail() { failures+=("$*"); echo "  FAILED: $*"; }
declare -A T_A=() T_B=()

truth_value() { sed -n "s/^$2=//p" "$1"; }

run_api() {  # index round
    local i=$1 name=${names[$1]} out ra dec w scale
    if ! out=$(python3 "$bench_root/bench/webapi_roundtrip.py" "$base" "${paths[$i]}" "${lows[$i]}" "${highs[$i]}" 2>&1); then
        fail "$name (a) round $2: $out"
        return
    fi
    read -r secs ra dec _ <<<"$out"
    w="$images/$name.truth"
    scale=$(truth_value "$w" scale)
    if ! awk -v a="$ra" -v d="$dec" -v ta="$(truth_value "$w" ra)" -v td="$(truth_value "$w" dec)" -v s="$scale" 'BEGIN {
            r = 3.14159265358979 / 180
            c = sin(d*r)*sin(td*r) + cos(d*r)*cos(td*r)*cos((a-ta)*r); if (c > 1) c = 1
            x = atan2(sqrt(1 - c*c), c) / r * 3600
            exit !(x < 3 * s) }'; then
        fail "$name (a) round $2: centre $ra $dec is more than 3 px from the truth"
    fi
    T_A[$name]+="$secs "
}

run_direct() {  # index round
    local i=$1 name=${names[$1]} dir=$BENCH_WORK/direct/${names[$1]} t0 t1 rc=0
    mkdir -p "$dir"
    cp "${paths[$i]}" "$dir/image.fits"
    rm -f "$dir"/image.{axy,solved,wcs,corr,match,rdls,new} "$dir/image-indx.xyls"
    t0=$EPOCHREALTIME
    "$SOLVE_FIELD" --config "$R/etc/astrometry.cfg" -p -O -U none -B none -R none -M none -N none \
        --crpix-center -z 2 --objs 100 -u arcsecperpix -L "${lows[$i]}" -H "${highs[$i]}" \
        "$dir/image.fits" >"$dir/log" 2>&1 || rc=$?
    t1=$EPOCHREALTIME
    if ((rc != 0)) || [ ! -f "$dir/image.solved" ]; then
        fail "$name (b) round $2: exit status $rc, no .solved"
        return
    fi
    T_B[$name]+="$(elapsed "$t0" "$t1") "
}

echo
echo "--- warm-up (one untimed upload per field)"
for i in "${!names[@]}"; do
    run_api "$i" 0
    T_A[${names[$i]}]=""
done

echo "--- timed rounds"
for ((round = 1; round <= RUNS; round++)); do
    for i in "${!names[@]}"; do
        if (((round + i) % 2)); then run_api "$i" "$round"; run_direct "$i" "$round"
        else run_direct "$i" "$round"; run_api "$i" "$round"; fi
    done
done

echo
printf '%-10s %12s %12s %8s %12s\n' field "api (s)" "direct (s)" ratio "overhead (s)"
ratios=()
for name in "${names[@]}"; do
    # shellcheck disable=SC2086
    a=$(median ${T_A[$name]}) b=$(median ${T_B[$name]})
    r=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a / b }')
    d=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.3f", a - b }')
    ratios+=("$r")
    printf '%-10s %12s %12s %8s %12s\n' "$name" "$a" "$b" "$r" "$d"
done
m=$(median "${ratios[@]}")
goal=$(awk -v m="$m" -v g="$GOAL_RATIO" 'BEGIN { print (m <= g) ? "met" : "NOT met" }')
echo "median ratio api/direct: $m (goal <= $GOAL_RATIO: $goal)"
if ((${#failures[@]})); then
    printf 'failures:\n'
    printf '  %s\n' "${failures[@]}"
    exit 1
fi

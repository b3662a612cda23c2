#!/usr/bin/env bash
# A folder of 12 fields: `orvane /solvefolder` (one job per core) against solve-field run
# directly two at a time on the same images with the same arguments, side by side in each
# round.
#
# Renders 12 fields of one night (16-bit FITS, 1200 x 900 px, 10 "/px, centres within 4
# degrees of the first, as a batch of one target region), makes a private home with
# IgnoreSolverLog=True (so every run solves), then in rounds (BENCH_RUNS, default 2) whose
# order alternates:
#   batch:     orvane /solvefolder FOLDER RESULT
#   direct 2:  solve-field on the twelve, two at a time (xargs -P 2), with the arguments the
#              batch passes: the first two blind (the batch starts the second beside the
#              first), the rest near the first field's centre, radius 5, the same scale
#              bounds
# With BENCH_SERIAL=1 each round also runs both one file at a time (ORVANE_MAX_JOBS=1 and a
# plain loop), for the speed-up of each.
# Every line of every batch must be OK and within 5 px of the truth; every direct run must
# write its .solved file. Reports the medians and the batch's share of solve-field's own
# throughput two at a time (direct 2 time / batch time); goal: >= 0.95.
#
# usage: bench/bench_batch.sh        (BENCH_RUNS=N, BENCH_SERIAL=1, ORVANE_BUILD_DIR=DIR, BENCH_KEEP=1)
# exit status: 0 when every answer was right (whether or not the goal is met).
set -euo pipefail
. "$(dirname "$0")/common.sh"

RUNS=${BENCH_RUNS:-2}
SERIAL=${BENCH_SERIAL:-0}
FOCAL=103   # 5 um pixels: 10.01 "/px

bench_need
bench_workdir
images=$BENCH_WORK/night
home=$BENCH_WORK/home
mkdir -p "$images" "$home"
export ORVANE_HOME=$home
R=$home/data/Astrometry

echo "=== a folder of 12 fields: the batch against solve-field two at a time"
bench_header
echo "rounds: $RUNS"
"$ORVANE" /sfset FirstSettingsDone=True IgnoreSolverLog=True PixelSize="$BENCH_PIXEL" FocalLength=$FOCAL >/dev/null

scale=$(field_scale $FOCAL)
names=()
i=0
for offset in "0 0" "1.5 0.5" "-1.5 1" "3 -1" "-3 -2" "0.5 2.5" "2 3" "-2 -3.5" "3.5 2" "-1 3.5" "1 -2.5" "-3.5 0.5"; do
    read -r dra ddec <<<"$offset"
    i=$((i + 1))
    name=$(printf 'f%02d' "$i")
    ra=$(awk -v a=100.2 -v d="$dra" 'BEGIN { printf "%.4f", a + d }')
    dec=$(awk -v a=9.8 -v d="$ddec" 'BEGIN { printf "%.4f", a + d }')
    "$STARFIELD" --ra "$ra" --dec "$dec" --scale "$scale" --rotation $((i * 25 - 150)) --width 1200 \
        --height 900 --format fits16 --seed "$i" --out "$images/$name.fits" >"$BENCH_WORK/$name.truth"
    names+=("$name")
done

failures=()
fail() { failures+=("$*"); echo "  FAILED: $*"; }

# Checks a batch result: 12 OK lines, each centre within 5 px of its truth.
check_batch() {  # result label
    local n name why
    n=$(grep -c ',OK,' "$1" || true)
    ((n == 12)) || fail "$2: $n of 12 solved"
    for name in "${names[@]}"; do
        why=$(grep "^$name.fits," "$1" | tr -d '\r' | awk -F, '{ printf "OK\r\n%s\r\n%s\r\n", $3, $4 }' \
            >"$BENCH_WORK/one.txt"; check_result "$BENCH_WORK/one.txt" "$BENCH_WORK/$name.truth")
        [ -z "$why" ] || fail "$2 $name: $why"
    done
}

# solve-field with the arguments the batch passes: the documented template, scale bounds
# 9.5..10.5, -z 2; the rest near the first file's solution.
low=$(awk -v s="$scale" 'BEGIN { printf "%.4f", int(s * 0.95 * 10 + 0.5) / 10 }')
high=$(awk -v s="$scale" 'BEGIN { printf "%.4f", int(s * 1.05 * 10 + 0.5) / 10 }')
direct_one() {  # name [ra dec]
    local name=$1 dir=$BENCH_WORK/direct/$1 near=()
    [ $# -gt 1 ] && near=(--ra "$2" --dec "$3" --radius 5)
    rm -rf "$dir"
    mkdir -p "$dir"
    cp "$images/$name.fits" "$dir/stars.fit"
    "$SOLVE_FIELD" --config "$R/etc/astrometry.cfg" -p -O -U none -B none -R none -M none -N none \
        --crpix-center -z 2 --objs 100 -u arcsecperpix -L "$low" -H "$high" "${near[@]}" \
        "$dir/stars.fit" >"$dir/log" 2>&1 || true
    [ -f "$dir/stars.solved" ] || echo "direct $name: not solved" >>"$BENCH_WORK/direct-failures"
}
export -f direct_one
export BENCH_WORK SOLVE_FIELD R low high images

# The near hint of the direct runs: the first field's centre (what the batch's first
# solution gives, within arc seconds).
read -r hra hdec < <(awk -F= '$1 == "ra" { ra = $2 } $1 == "dec" { dec = $2 } END { print ra, dec }' \
    "$BENCH_WORK/f01.truth")
jobs_list=("f01" "f02")
for name in "${names[@]:2}"; do jobs_list+=("$name $hra $hdec"); done

run_batch() {  # label
    rm -f "$BENCH_WORK/all.csv"
    local t0=$EPOCHREALTIME
    "$ORVANE" /solvefolder "$images" "$BENCH_WORK/all.csv" 2>>"$BENCH_WORK/batch.log" || true
    bn+=("$(elapsed "$t0" "$EPOCHREALTIME")")
    check_batch "$BENCH_WORK/all.csv" "$1 batch"
}
run_direct2() {  # label
    rm -f "$BENCH_WORK/direct-failures"
    local t0=$EPOCHREALTIME
    printf '%s\n' "${jobs_list[@]}" | xargs -P 2 -L 1 bash -c 'direct_one "$@"' _
    d2+=("$(elapsed "$t0" "$EPOCHREALTIME")")
    if [ -s "$BENCH_WORK/direct-failures" ]; then
        while read -r line; do fail "$1 $line"; done <"$BENCH_WORK/direct-failures"
    fi
}

b1=() bn=() d1=() d2=()
for ((round = 1; round <= RUNS; round++)); do
    if ((round % 2)); then
        run_batch "round $round"
        run_direct2 "round $round"
    else
        run_direct2 "round $round"
        run_batch "round $round"
    fi
    if ((SERIAL)); then
        rm -f "$BENCH_WORK/one.csv" "$BENCH_WORK/direct-failures"
        t0=$EPOCHREALTIME
        ORVANE_MAX_JOBS=1 "$ORVANE" /solvefolder "$images" "$BENCH_WORK/one.csv" 2>>"$BENCH_WORK/batch.log" || true
        b1+=("$(elapsed "$t0" "$EPOCHREALTIME")")
        check_batch "$BENCH_WORK/one.csv" "round $round batch 1"
        t0=$EPOCHREALTIME
        for j in "${jobs_list[@]}"; do
            # shellcheck disable=SC2086
            direct_one $j
        done
        d1+=("$(elapsed "$t0" "$EPOCHREALTIME")")
    fi
    echo "round $round: batch ${bn[-1]} s, solve-field two at a time ${d2[-1]} s" \
        "$( ((SERIAL)) && echo "(one at a time: batch ${b1[-1]} s, solve-field ${d1[-1]} s)")  (load: $(cut -d' ' -f1-3 /proc/loadavg))"
done

mbn=$(median "${bn[@]}") md2=$(median "${d2[@]}")
share=$(awk -v a="$md2" -v b="$mbn" 'BEGIN { printf "%.3f", a / b }')
echo
echo "batch ($(nproc) cores): $mbn s;  solve-field two at a time: $md2 s"
if ((SERIAL)); then
    mb1=$(median "${b1[@]}") md1=$(median "${d1[@]}")
    echo "one at a time: batch $mb1 s (speed-up $(awk -v a="$mb1" -v b="$mbn" 'BEGIN { printf "%.3f", a / b }')), solve-field $md1 s (speed-up $(awk -v a="$md1" -v b="$md2" 'BEGIN { printf "%.3f", a / b }'))"
fi
echo "batch throughput / solve-field two at a time: $share"
echo "goal (>= 0.95): $(awk -v s="$share" 'BEGIN { print (s >= 0.95 ? "met" : "NOT met") }')"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if ((${#failures[@]})); then
    echo "wrong answers: ${#failures[@]}"
    exit 1
fi
echo "all $((RUNS * 12)) batch answers and $((RUNS * 12)) direct runs right"

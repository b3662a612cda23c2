#!/usr/bin/env bash
# A folder of 12 fields: `orvane /solvefolder` with one job per core against the same batch
# one file at a time, and, in the same rounds, solve-field run directly two at a time
# against one at a time on the same images with the same arguments.
#
# Renders 12 fields of one night (16-bit FITS, 1200 x 900 px, 10 "/px, centres within 4
# degrees of the first, as a batch of one target region), makes a private home with
# IgnoreSolverLog=True (so every run solves), then in alternating rounds (BENCH_RUNS,
# default 2):
#   batch 1:   ORVANE_MAX_JOBS=1 orvane /solvefolder FOLDER RESULT   (one file at a time)
#   batch N:   orvane /solvefolder FOLDER RESULT                      (one job per core)
#   direct 1:  solve-field on each image in turn, with the arguments the batch passes (the
#              first blind, the rest near the first file's solution, radius 5)
#   direct 2:  the same twelve, two at a time (xargs -P 2)
# Every line of every batch must be OK and within 5 px of the truth; every direct run must
# write its .solved file. Reports the medians and the two throughput ratios; goal: batch
# ratio >= 1.7 on 2 idle cores, or >= 0.9 x the direct ratio on a loaded machine.
#
# usage: bench/bench_batch.sh        (BENCH_RUNS=N, ORVANE_BUILD_DIR=DIR, BENCH_KEEP=1)
# exit status: 0 when every answer was right (whether or not the goal is met).
set -euo pipefail
. "$(dirname "$0")/common.sh"

RUNS=${BENCH_RUNS:-2}
FOCAL=103   # 5 um pixels: 10.01 "/px

bench_need
bench_workdir
images=$BENCH_WORK/night
home=$BENCH_WORK/home
mkdir -p "$images" "$home"
export ORVANE_HOME=$home
R=$home/data/Astrometry

echo "=== a folder of 12 fields: every core against one file at a time"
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

b1=() bn=() d1=() d2=()
for ((round = 1; round <= RUNS; round++)); do
    rm -f "$BENCH_WORK"/*.csv "$BENCH_WORK/direct-failures"
    t0=$EPOCHREALTIME
    ORVANE_MAX_JOBS=1 "$ORVANE" /solvefolder "$images" "$BENCH_WORK/one.csv" 2>>"$BENCH_WORK/batch.log" || true
    t1=$EPOCHREALTIME
    "$ORVANE" /solvefolder "$images" "$BENCH_WORK/all.csv" 2>>"$BENCH_WORK/batch.log" || true
    t2=$EPOCHREALTIME
    check_batch "$BENCH_WORK/one.csv" "round $round batch 1"
    check_batch "$BENCH_WORK/all.csv" "round $round batch N"
    b1+=("$(elapsed "$t0" "$t1")")
    bn+=("$(elapsed "$t1" "$t2")")

    read -r hra hdec < <(tr -d '\r' <"$BENCH_WORK/one.csv" | awk -F, 'NR == 1 { print $3, $4 }')
    jobs_list=("f01")
    for name in "${names[@]:1}"; do jobs_list+=("$name $hra $hdec"); done
    t0=$EPOCHREALTIME
    for j in "${jobs_list[@]}"; do
        # shellcheck disable=SC2086
        direct_one $j
    done
    t1=$EPOCHREALTIME
    # The first alone, as the batch runs it; then the rest two at a time.
    direct_one f01
    printf '%s\n' "${jobs_list[@]:1}" | xargs -P 2 -L 1 bash -c 'direct_one "$@"' _
    t2=$EPOCHREALTIME
    if [ -s "$BENCH_WORK/direct-failures" ]; then
        while read -r line; do fail "round $round $line"; done <"$BENCH_WORK/direct-failures"
    fi
    d1+=("$(elapsed "$t0" "$t1")")
    d2+=("$(elapsed "$t1" "$t2")")
    echo "round $round: batch one at a time ${b1[-1]} s, batch every core ${bn[-1]} s;" \
        "solve-field one at a time ${d1[-1]} s, two at a time ${d2[-1]} s   (load: $(cut -d' ' -f1-3 /proc/loadavg))"
done

mb1=$(median "${b1[@]}") mbn=$(median "${bn[@]}") md1=$(median "${d1[@]}") md2=$(median "${d2[@]}")
batch_ratio=$(awk -v a="$mb1" -v b="$mbn" 'BEGIN { printf "%.3f", a / b }')
direct_ratio=$(awk -v a="$md1" -v b="$md2" 'BEGIN { printf "%.3f", a / b }')
share=$(awk -v a="$batch_ratio" -v b="$direct_ratio" 'BEGIN { printf "%.3f", a / b }')
echo
echo "batch:       one at a time $mb1 s, every core ($(nproc)) $mbn s   ratio $batch_ratio"
echo "solve-field: one at a time $md1 s, two at a time $md2 s   ratio $direct_ratio"
echo "batch ratio / solve-field ratio: $share"
echo "goal (ratio >= 1.7, or >= 0.9 x the direct ratio): $(awk -v r="$batch_ratio" -v s="$share" \
    'BEGIN { print (r >= 1.7 || s >= 0.9 ? "met" : "NOT met") }')"
echo "load at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if ((${#failures[@]})); then
    echo "wrong answers: ${#failures[@]}"
    exit 1
fi
echo "all $((RUNS * 24)) batch answers and $((RUNS * 24)) direct runs right"

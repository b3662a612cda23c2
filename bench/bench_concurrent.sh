#!/usr/bin/env bash
# Six callers at once against six calls one after another, one ORVANE_HOME.
#
# Renders the six fields of common.sh, makes a private home with IgnoreSolverLog=True (so
# every run solves), then in alternating rounds (BENCH_RUNS, default 3):
#   sequential: `orvane /solvefile` of each image, one after the other;
#   concurrent: the same six started at the same moment by six processes: the first
#               becomes the running instance, the others hand their requests to it and
#               wait for their own result files; it solves as many at once as there are
#               cores.
# Every result must start with OK and lie within 5 px of the truth. Reports the wall time
# of each round and the throughput ratio sequential / concurrent (goal: at least 1.7 on
# 2 cores).
#
# usage: bench/bench_concurrent.sh        (BENCH_RUNS=N, ORVANE_BUILD_DIR=DIR, BENCH_KEEP=1)
# exit status: 0 when every answer was right (whether or not the goal is met).
set -euo pipefail
. "$(dirname "$0")/common.sh"

RUNS=${BENCH_RUNS:-3}
GOAL=1.7

bench_need
bench_workdir
images=$BENCH_WORK/images
home=$BENCH_WORK/home
mkdir -p "$images" "$home"
export ORVANE_HOME=$home

echo "=== six /solvefile callers at once against one after another"
bench_header
echo "rounds: $RUNS"
"$ORVANE" /sfset FirstSettingsDone=True IgnoreSolverLog=True >/dev/null

names=() paths=() focals=()
for f in "${BENCH_FIELDS[@]}"; do
    read -r name _ _ focal _ _ _ _ <<<"$f"
    names+=("$name")
    paths+=("$(render_field "$images" "$f")")
    focals+=("$focal")
done

failures=()
check_all() {  # round-name
    local i why
    for i in "${!names[@]}"; do
        why=$(check_result "$BENCH_WORK/${names[$i]}.txt" "$images/${names[$i]}.truth")
        if [ -n "$why" ]; then
            failures+=("$1 ${names[$i]}: $why")
            echo "  FAILED: $1 ${names[$i]}: $why"
        fi
    done
}

sequential=() concurrent=()
for ((round = 1; round <= RUNS; round++)); do
    rm -f "$BENCH_WORK"/*.txt
    t0=$EPOCHREALTIME
    for i in "${!names[@]}"; do
        "$ORVANE" /solvefile "${paths[$i]}" "$BENCH_WORK/${names[$i]}.txt" "${focals[$i]}" "$BENCH_PIXEL" \
            >>"$BENCH_WORK/sequential.log" 2>&1
    done
    t1=$EPOCHREALTIME
    check_all "sequential round $round"
    sequential+=("$(elapsed "$t0" "$t1")")

    rm -f "$BENCH_WORK"/*.txt
    t0=$EPOCHREALTIME
    pids=()
    for i in "${!names[@]}"; do
        "$ORVANE" /solvefile "${paths[$i]}" "$BENCH_WORK/${names[$i]}.txt" "${focals[$i]}" "$BENCH_PIXEL" \
            >>"$BENCH_WORK/concurrent.log" 2>&1 &
        pids+=($!)
    done
    wait "${pids[@]}"
    t1=$EPOCHREALTIME
    check_all "concurrent round $round"
    concurrent+=("$(elapsed "$t0" "$t1")")
    echo "round $round: sequential ${sequential[-1]} s, concurrent ${concurrent[-1]} s"
done

seq_median=$(median "${sequential[@]}")
con_median=$(median "${concurrent[@]}")
ratio=$(awk -v s="$seq_median" -v c="$con_median" 'BEGIN { printf "%.3f", s / c }')
echo
echo "sequential median: $seq_median s   concurrent median: $con_median s"
echo "throughput ratio (sequential / concurrent): $ratio   goal >= $GOAL: $(awk -v r="$ratio" -v g="$GOAL" 'BEGIN { print (r >= g ? "met" : "NOT met") }')"
if ((${#failures[@]})); then
    echo "wrong answers: ${#failures[@]}"
    exit 1
fi
echo "all $((RUNS * 2 * ${#names[@]})) answers right"

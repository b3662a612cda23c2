#!/usr/bin/env bash
# A repeated `orvane /solvefile` of an unchanged file, answered from the solve log
# (ReduzEdevod.db) without running the solver: the whole process, start to exit.
#
# Renders one 16-bit FITS and one JPEG field, makes a private ORVANE_HOME with
# IgnoreSolverLog=False, solves each image once (the solver must run and solve), then runs
# /solvefile BENCH_RUNS times per image (default 20), alternating the images, each under
# /usr/bin/time -v. Every timed run must write a result file starting with OK whose
# centre is within 5 px of the truth, and must not start the solver: stars.solved and
# stars.log are deleted from the work folder before each run and must still be absent
# after it. Reports median, min and max wall time and the peak memory of the process.
# Goal: under 0.2 s.
#
# usage: bench/bench_logreuse.sh             (BENCH_RUNS=N, ORVANE_BUILD_DIR=DIR, BENCH_KEEP=1)
# exit status: 0 when every run was answered from the log (whether or not the goal is met).
set -euo pipefail
. "$(dirname "$0")/common.sh"

RUNS=${BENCH_RUNS:-20}
GOAL_SECONDS=0.2

bench_need
bench_workdir
images=$BENCH_WORK/images
home=$BENCH_WORK/home
mkdir -p "$images" "$home"
export ORVANE_HOME=$home
TEMP=$home/data/Astrometry/temp

echo "=== /solvefile answered from the solve log"
bench_header
echo "runs per image: $RUNS"

"$ORVANE" /sfset FirstSettingsDone=True PixelSize="$BENCH_PIXEL" FocalLength=103 IgnoreSolverLog=False >/dev/null

names=() paths=() focals=()
for f in "${BENCH_FIELDS[@]}"; do
    read -r name _ _ focal _ _ _ format <<<"$f"
    case $name in monoceros | hercules) ;; *) continue ;; esac
    names+=("$name")
    paths+=("$(render_field "$images" "$f")")
    focals+=("$focal")
done

failures=()
fail() { failures+=("$*"); echo "  FAILED: $*"; }

echo
echo "--- first solves (the solver runs)"
for i in "${!names[@]}"; do
    name=${names[$i]}
    t0=$EPOCHREALTIME
    "$ORVANE" /solvefile "${paths[$i]}" "$BENCH_WORK/$name.first.txt" "${focals[$i]}" "$BENCH_PIXEL" \
        >"$BENCH_WORK/$name.first.log" 2>&1
    t1=$EPOCHREALTIME
    why=$(check_result "$BENCH_WORK/$name.first.txt" "$images/$name.truth")
    [ -f "$TEMP/stars.solved" ] || why="$why; the solver left no stars.solved"
    if [ -n "$why" ]; then fail "$name first solve: $why"; fi
    echo "$name: solved in $(elapsed "$t0" "$t1") s: $(tr -d '\r' <"$BENCH_WORK/$name.first.txt" | tr '\n' ' ')"
done

declare -A TIMES=() RSS=() SAME=() CPU=()
for name in "${names[@]}"; do SAME[$name]=0; done
for ((run = 1; run <= RUNS; run++)); do
    for i in "${!names[@]}"; do
        name=${names[$i]}
        result=$BENCH_WORK/$name.result.txt
        rm -f "$result" "$TEMP/stars.solved" "$TEMP/stars.log"
        rc=0
        t0=$EPOCHREALTIME
        "$GNU_TIME" -v -o "$BENCH_WORK/time.txt" "$ORVANE" /solvefile "${paths[$i]}" "$result" \
            "${focals[$i]}" "$BENCH_PIXEL" >"$BENCH_WORK/orvane.out" 2>&1 || rc=$?
        t1=$EPOCHREALTIME
        why=$(check_result "$result" "$images/$name.truth")
        ((rc == 0)) || why="exit status $rc $why"
        if [ -e "$TEMP/stars.solved" ] || [ -e "$TEMP/stars.log" ]; then
            why="$why; the solver ran"
        fi
        if [ -n "$why" ]; then fail "$name run $run: $why"; fi
        cmp -s "$result" "$BENCH_WORK/$name.first.txt" && SAME[$name]=$((SAME[$name] + 1))
        TIMES[$name]+="$(elapsed "$t0" "$t1") "
        RSS[$name]+="$(maxrss_kib "$BENCH_WORK/time.txt") "
        CPU[$name]+="$(cpu_seconds "$BENCH_WORK/time.txt") "
    done
done

echo
echo "--- results: seconds per run"
printf '%-10s %8s %8s %8s %10s %14s %10s\n' image median min max "cpu median" "max RSS MiB" "same text"
all=()
for name in "${names[@]}"; do
    read -ra t <<<"${TIMES[$name]}"
    read -ra m <<<"${RSS[$name]}"
    read -ra c <<<"${CPU[$name]}"
    all+=("${t[@]}")
    printf '%-10s %8s %8s %8s %10s %14.1f %10s\n' "$name" "$(median "${t[@]}")" \
        "$(printf '%s\n' "${t[@]}" | sort -g | head -n1)" "$(maximum "${t[@]}")" "$(median "${c[@]}")" \
        "$(awk -v k="$(maximum "${m[@]}")" 'BEGIN { print k / 1024 }')" "${SAME[$name]}/$RUNS"
done
echo
echo "runs (seconds, in order):"
for name in "${names[@]}"; do echo "  $name: ${TIMES[$name]}"; done
echo "('cpu': user + system seconds; 'same text': runs whose result file is byte for byte the"
echo " one of the first solve: the log answers with the same text a fresh solve gave)"
echo
med=$(median "${all[@]}") max=$(maximum "${all[@]}")
verdict_med=met verdict_max=met
awk -v v="$med" -v g="$GOAL_SECONDS" 'BEGIN { exit !(v < g) }' || verdict_med="NOT met"
awk -v v="$max" -v g="$GOAL_SECONDS" 'BEGIN { exit !(v < g) }' || verdict_max="NOT met"
echo "all runs: median $med s, max $max s   goal < $GOAL_SECONDS s: by the median $verdict_med, by the max $verdict_max"
echo "load at the end: $(uptime | sed 's/.*load average: //')"

if ((${#failures[@]} > 0)); then
    echo
    echo "${#failures[@]} run(s) failed:"
    printf '  %s\n' "${failures[@]}"
    exit 1
fi
echo "every run was answered from the log: $((RUNS * ${#names[@]})) runs"

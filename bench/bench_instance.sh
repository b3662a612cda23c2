#!/usr/bin/env bash
# The running instance as a process of its own, measured against a base build side by side.
#
# 1. Six callers at once (the fields of common.sh, as bench_concurrent.sh), in alternating
#    rounds with the base build's orvane and this build's, each in a fresh private home with
#    IgnoreSolverLog=True: wall time of each round, medians, and the throughput ratio
#    this / base (goal: not lower, i.e. >= 1 within the noise of a loaded machine).
# 2. The first caller's end: a quick field asked first, a field that keeps a solver busy
#    (random stars) asked right after. Measured: from the moment the first caller's result
#    file is complete (its modification time) to the moment its process has ended (goal:
#    at most 0.5 s), and whether the busy caller still ran then.
# 3. One caller alone in a fresh home, the same quick field: the cost of starting the running
#    instance (BENCH_ALONE_RUNS, default BENCH_RUNS).
#
# usage: bench/bench_instance.sh BASE_BUILD_DIR   (BENCH_RUNS=N, BENCH_FIRST_RUNS=N for part 2,
#        default BENCH_RUNS: a base round of part 2 lasts minutes; ORVANE_BUILD_DIR=DIR, BENCH_KEEP=1)
# exit status: 0 when every answer was right.
set -euo pipefail
. "$(dirname "$0")/common.sh"

BASE_BUILD=${1:?usage: bench/bench_instance.sh BASE_BUILD_DIR}
BASE_ORVANE=$BASE_BUILD/src/orvane
RUNS=${BENCH_RUNS:-3}
FIRST_RUNS=${BENCH_FIRST_RUNS:-$RUNS}
bench_need
[ -x "$BASE_ORVANE" ] || { echo "missing: $BASE_ORVANE" >&2; exit 2; }
bench_workdir
images=$BENCH_WORK/images
mkdir -p "$images"

echo "=== the running instance as a process of its own: this build against a base build"
bench_header
echo "base: $BASE_ORVANE (built $(stat -c %y "$BASE_ORVANE" | cut -d. -f1))"
echo "rounds: $RUNS (first caller's end: $FIRST_RUNS)"

names=() paths=() focals=()
for f in "${BENCH_FIELDS[@]}"; do
    read -r name _ _ focal _ _ _ _ <<<"$f"
    names+=("$name")
    paths+=("$(render_field "$images" "$f")")
    focals+=("$focal")
done

failures=()
fresh_home() {  # binary -> prints the home
    local home
    home=$(mktemp -d "$BENCH_WORK/home.XXXXXX")
    ORVANE_HOME=$home "$1" /sfset FirstSettingsDone=True IgnoreSolverLog=True >/dev/null
    echo "$home"
}

# Waits until no process of the home is left (the instance lingers after its last caller).
wait_home_idle() {  # home
    local i
    for ((i = 0; i < 300; i++)); do
        grep -lsz "ORVANE_HOME=$1" /proc/[0-9]*/environ >/dev/null 2>&1 || return 0
        sleep 0.1
    done
}

six_at_once() {  # binary label round
    local bin=$1 label=$2 home t0 t1 i why pids=()
    home=$(fresh_home "$bin")
    rm -f "$BENCH_WORK"/*.txt
    t0=$EPOCHREALTIME
    for i in "${!names[@]}"; do
        ORVANE_HOME=$home "$bin" /solvefile "${paths[$i]}" "$BENCH_WORK/${names[$i]}.txt" "${focals[$i]}" \
            "$BENCH_PIXEL" >>"$BENCH_WORK/$label.log" 2>&1 &
        pids+=($!)
    done
    wait "${pids[@]}" || true
    t1=$EPOCHREALTIME
    for i in "${!names[@]}"; do
        why=$(check_result "$BENCH_WORK/${names[$i]}.txt" "$images/${names[$i]}.truth")
        if [ -n "$why" ]; then
            failures+=("$label round $3 ${names[$i]}: $why")
            echo "  FAILED: $label round $3 ${names[$i]}: $why"
        fi
    done
    wait_home_idle "$home"
    elapsed "$t0" "$t1"
}

base_times=() new_times=()
for ((round = 1; round <= RUNS; round++)); do
    base_times+=("$(six_at_once "$BASE_ORVANE" base "$round")")
    new_times+=("$(six_at_once "$ORVANE" this "$round")")
    echo "round $round: six callers at once: base ${base_times[-1]} s, this build ${new_times[-1]} s"
done
base_median=$(median "${base_times[@]}")
new_median=$(median "${new_times[@]}")
ratio=$(awk -v b="$base_median" -v n="$new_median" 'BEGIN { printf "%.3f", b / n }')
echo "six callers at once, median: base $base_median s, this build $new_median s"
echo "throughput this / base: $ratio (goal: not lower)"

# --- the first caller's end -----------------------------------------------------------------
busy=$images/busy.fits
first_end() {  # binary label round -> prints "latency busy_state"
    local bin=$1 home result latency state first busy_pid t_end mtime
    home=$(fresh_home "$bin")
    result=$BENCH_WORK/first.txt
    rm -f "$result" "$BENCH_WORK/busy.txt"
    ORVANE_HOME=$home "$bin" /solvefile "${paths[0]}" "$result" "${focals[0]}" "$BENCH_PIXEL" \
        >>"$BENCH_WORK/$2-first.log" 2>&1 &
    first=$!
    sleep 0.3
    ORVANE_HOME=$home "$bin" /solvefile "$busy" "$BENCH_WORK/busy.txt" 200 5 >>"$BENCH_WORK/$2-busy.log" 2>&1 &
    busy_pid=$!
    wait "$first" || true
    t_end=$EPOCHREALTIME
    state=ended
    kill -0 "$busy_pid" 2>/dev/null && state=running
    mtime=$(stat -c %.9Y "$result" 2>/dev/null || echo "")
    kill -TERM "$busy_pid" 2>/dev/null || true
    wait "$busy_pid" 2>/dev/null || true
    wait_home_idle "$home"
    if [ -z "$mtime" ]; then
        failures+=("$2 first caller round $3: no result file")
        echo "nan $state"
        return
    fi
    latency=$(awk -v e="$t_end" -v m="$mtime" 'BEGIN { printf "%.3f", e - m }')
    echo "$latency $state"
}
# A field of random stars keeps its solver busy.
python3 - "$busy" <<'PY' || { echo "cannot write the busy field" >&2; exit 2; }
import random, struct, sys
w, h = 1600, 1200
random.seed(11)
pix = bytearray(w * h * 2)
for i in range(0, len(pix), 2):
    struct.pack_into(">h", pix, i, 800 + random.randint(-20, 20) - 32768)
for _ in range(400):
    x, y = random.randrange(3, w - 3), random.randrange(3, h - 3)
    for dx in range(-2, 3):
        for dy in range(-2, 3):
            v = int(20000 * 2.718 ** (-(dx * dx + dy * dy) / 2.0)) + 800
            struct.pack_into(">h", pix, ((y + dy) * w + x + dx) * 2, min(v, 32767) - 32768)
cards = ["SIMPLE  =                    T", "BITPIX  =                   16", "NAXIS   =                    2",
         f"NAXIS1  = {w:20d}", f"NAXIS2  = {h:20d}", "BZERO   =                32768", "END"]
head = b"".join(c.ljust(80).encode() for c in cards)
head += b" " * (-len(head) % 2880)
data = bytes(pix) + b"\0" * (-len(pix) % 2880)
open(sys.argv[1], "wb").write(head + data)
PY
base_lat=() new_lat=()
for ((round = 1; round <= FIRST_RUNS; round++)); do
    read -r b bs <<<"$(first_end "$BASE_ORVANE" base "$round")"
    read -r n ns <<<"$(first_end "$ORVANE" this "$round")"
    base_lat+=("$b") new_lat+=("$n")
    echo "round $round: first caller ended after its answer: base $b s (busy caller $bs), this build $n s (busy caller $ns)"
done
echo "first caller's end after its own answer, median: base $(median "${base_lat[@]}") s, this build $(median "${new_lat[@]}") s (goal: <= 0.5 s)"
# --- one caller alone ------------------------------------------------------------------------
# The same quick field asked by a single caller in a fresh home: what starting the running
# instance costs (this build starts it as a process of its own; the base build's caller is it).
one_alone() {  # binary label round
    local bin=$1 home t0 t1 why
    home=$(fresh_home "$bin")
    rm -f "$BENCH_WORK/alone.txt"
    t0=$EPOCHREALTIME
    ORVANE_HOME=$home "$bin" /solvefile "${paths[0]}" "$BENCH_WORK/alone.txt" "${focals[0]}" "$BENCH_PIXEL" \
        >>"$BENCH_WORK/$2-alone.log" 2>&1 || true
    t1=$EPOCHREALTIME
    why=$(check_result "$BENCH_WORK/alone.txt" "$images/${names[0]}.truth")
    [ -z "$why" ] || failures+=("$2 alone round $3: $why")
    wait_home_idle "$home"
    elapsed "$t0" "$t1"
}
ALONE_RUNS=${BENCH_ALONE_RUNS:-$RUNS}
base_alone=() new_alone=()
for ((round = 1; round <= ALONE_RUNS; round++)); do
    base_alone+=("$(one_alone "$BASE_ORVANE" base "$round")")
    new_alone+=("$(one_alone "$ORVANE" this "$round")")
done
echo "one caller alone (${names[0]}), each round: base ${base_alone[*]} s; this build ${new_alone[*]} s"
echo "one caller alone, median: base $(median "${base_alone[@]}") s, this build $(median "${new_alone[@]}") s"

if ((${#failures[@]})); then
    echo "failures: ${#failures[@]}"
    exit 1
fi
echo "all answers right"

#!/usr/bin/env bash
# Where the time of a /solvefile run goes, apart from solve-field itself.
#
# 1. Fixed costs, with hyperfine (BENCH_RUNS runs each, default 20):
#      orvane with no arguments (process start, prints the usage), orvane /sfset (reads and
#      prints the settings), the solver shell of the package (bin/bash --login -c true) and
#      a plain /bin/bash -c true.
# 2. The solver wait loop: the package's command template is replaced by a stand-in solver
#    that sleeps S seconds (S = 0.10 .. 0.60, which covers more than two 270 ms polling
#    periods) and solves nothing. The whole /solvefile process is timed against the same
#    shell command run directly, alternating; if waiting for the process cost up to one
#    polling period, the difference would swing with S by up to 270 ms.
# 3. Phases of real solves (needs strace; skipped without it): strace -f with a seccomp
#    filter on execve and exit_group timestamps orvane's start, the start of the solver
#    shell, the start and end of solve-field, the end of the shell and the end of orvane.
#
# usage: bench/bench_overhead.sh             (BENCH_RUNS=N, ORVANE_BUILD_DIR=DIR, BENCH_KEEP=1)
set -euo pipefail
. "$(dirname "$0")/common.sh"

RUNS=${BENCH_RUNS:-20}
bench_need
command -v hyperfine >/dev/null || { echo "hyperfine is missing (scripts/install-deps.sh installs it)" >&2; exit 2; }
bench_workdir
images=$BENCH_WORK/images
mkdir -p "$images"

echo "=== overhead of a /solvefile run"
bench_header

image=""
focal=0
for f in "${BENCH_FIELDS[@]}"; do
    read -r name _ _ fl _ _ _ _ <<<"$f"
    if [ "$name" = monoceros ]; then
        image=$(render_field "$images" "$f")
        focal=$fl
    fi
done

# A home with the package assembled (the first /solvefile assembles it and solves).
export ORVANE_HOME=$BENCH_WORK/home
R=$ORVANE_HOME/data/Astrometry
"$ORVANE" /sfset FirstSettingsDone=True PixelSize="$BENCH_PIXEL" FocalLength=103 IgnoreSolverLog=True >/dev/null
"$ORVANE" /solvefile "$image" "$BENCH_WORK/first.txt" "$focal" "$BENCH_PIXEL" >/dev/null 2>&1
why=$(check_result "$BENCH_WORK/first.txt" "$images/monoceros.truth")
if [ -n "$why" ]; then echo "the first solve failed: $why" >&2; exit 1; fi

# ---- 1. fixed costs ------------------------------------------------------------------------
echo
echo "--- 1. fixed costs (hyperfine, $RUNS runs, milliseconds)"
hyperfine -N --warmup 3 --runs "$RUNS" --style none --export-csv "$BENCH_WORK/fixed.csv" \
    -n "orvane (no arguments: start + usage + exit)" "$ORVANE" \
    -n "orvane /sfset (read and print the settings)" "$ORVANE /sfset" \
    -n "package shell: bin/bash --login -c true" "$R/bin/bash --login -c true" \
    -n "plain shell: /bin/bash -c true" "/bin/bash -c true" >/dev/null 2>&1
awk -F, 'NR > 1 { printf "  %-48s median %7.1f   min %7.1f   max %7.1f\n", $1, $4 * 1000, $7 * 1000, $8 * 1000 }' \
    "$BENCH_WORK/fixed.csv"

# ---- 2. the solver wait loop ----------------------------------------------------------------
echo
echo "--- 2. wait loop: a stand-in solver that sleeps S seconds ($((RUNS / 4 > 3 ? RUNS / 4 : 3)) runs each, alternating)"
fake=$BENCH_WORK/fakehome
export ORVANE_HOME=$fake
FR=$fake/data/Astrometry
"$ORVANE" /sfset FirstSettingsDone=True PixelSize="$BENCH_PIXEL" FocalLength=103 IgnoreSolverLog=True >/dev/null
# Assemble the package (the missing image ends the run before any solver starts).
"$ORVANE" /solvefile "$BENCH_WORK/none.fits" "$BENCH_WORK/none.txt" >/dev/null 2>&1 || true
n=$((RUNS / 4 > 3 ? RUNS / 4 : 3))
printf '  %6s %12s %12s %12s\n' "S" "orvane" "direct" "difference"
for s in 0.10 0.20 0.30 0.40 0.50 0.60; do
    "$ORVANE" /sfset "CmdLine=<LocalAppData>/Astrometry/bin/bash --login -c \"sleep $s; true <FileName>\"" >/dev/null
    ta=() tb=()
    for ((k = 0; k < n; k++)); do
        for side in a b; do
            [ $((k % 2)) = 1 ] && side=$([ "$side" = a ] && echo b || echo a)
            t0=$EPOCHREALTIME
            if [ "$side" = a ]; then
                "$ORVANE" /solvefile "$image" "$BENCH_WORK/fake.txt" "$focal" "$BENCH_PIXEL" >/dev/null 2>&1
            else
                "$FR/bin/bash" --login -c "sleep $s; true $FR/temp/stars.fit > $FR/temp/stars.log 2>&1"
            fi
            t1=$EPOCHREALTIME
            if [ "$side" = a ]; then ta+=("$(elapsed "$t0" "$t1")"); else tb+=("$(elapsed "$t0" "$t1")"); fi
        done
    done
    # The stand-in ran (the log it redirects to exists) and solved nothing.
    if ! head -n1 "$BENCH_WORK/fake.txt" | grep -q '^ERROR' || [ ! -e "$FR/temp/stars.log" ]; then
        echo "the stand-in solver did not run as intended" >&2
        exit 1
    fi
    ma=$(median "${ta[@]}") mb=$(median "${tb[@]}")
    printf '  %6s %12s %12s %9.0f ms\n' "$s" "$ma" "$mb" "$(awk -v a="$ma" -v b="$mb" 'BEGIN { print (a - b) * 1000 }')"
done

# ---- 3. phases of real solves ---------------------------------------------------------------
echo
if ! command -v strace >/dev/null; then
    echo "--- 3. phases: skipped (strace is not installed: apt-get install strace)"
    exit 0
fi
export ORVANE_HOME=$BENCH_WORK/home
echo "--- 3. phases of a real solve (strace -f --seccomp-bpf -e trace=execve,exit_group; ms)"
printf '  %5s %12s %12s %12s %12s %12s %10s\n' run "to solver" "shell start" "solve-field" "shell exit" "after" "total"
phases=()
for ((k = 1; k <= 5; k++)); do
    rm -f "$BENCH_WORK/trace.txt"
    strace -f --seccomp-bpf -ttt -qq -e trace=execve,exit_group -e signal=none -o "$BENCH_WORK/trace.txt" \
        "$ORVANE" /solvefile "$image" "$BENCH_WORK/traced.txt" "$focal" "$BENCH_PIXEL" >/dev/null 2>&1
    why=$(check_result "$BENCH_WORK/traced.txt" "$images/monoceros.truth")
    if [ -n "$why" ]; then echo "traced run $k did not solve: $why" >&2; exit 1; fi
    line=$(awk -v shell="$R/bin/bash" -v sf="$SOLVE_FIELD" '
        $3 ~ /^execve\(/ {
            path = $3; sub(/^execve\("/, "", path); sub(/".*/, "", path)
            if (!start) { start = $2; main = $1 }
            if (path == shell && !launch) { launch = $2; shellpid = $1 }
            if (path == sf && !sfstart) { sfstart = $2; sfpid = $1 }
        }
        $3 ~ /^exit_group\(/ {
            if ($1 == sfpid) sfend = $2
            if ($1 == shellpid) shellend = $2
            if ($1 == main) end = $2
        }
        END {
            if (!(start && launch && sfstart && sfend && shellend && end)) { print "incomplete"; exit }
            printf "%.1f %.1f %.1f %.1f %.1f %.1f\n", (launch - start) * 1000, (sfstart - launch) * 1000,
                (sfend - sfstart) * 1000, (shellend - sfend) * 1000, (end - shellend) * 1000, (end - start) * 1000
        }' "$BENCH_WORK/trace.txt")
    if [ "$line" = incomplete ]; then echo "run $k: the trace is incomplete" >&2; continue; fi
    phases+=("$line")
    read -r p1 p2 p3 p4 p5 p6 <<<"$line"
    printf '  %5s %12s %12s %12s %12s %12s %10s\n' "$k" "$p1" "$p2" "$p3" "$p4" "$p5" "$p6"
done
if ((${#phases[@]} > 0)); then
    medians=()
    for col in 1 2 3 4 5 6; do
        mapfile -t column < <(printf '%s\n' "${phases[@]}" | awk -v c="$col" '{ print $c }')
        medians+=("$(median "${column[@]}")")
    done
    printf '  %5s %12s %12s %12s %12s %12s %10s\n' median "${medians[@]}"
fi
echo "  to solver: orvane's exec to the solver shell's exec (start-up, solve log, staging);"
echo "  shell start: to solve-field's exec (sh launcher, bash --login, /etc/profile);"
echo "  shell exit: solve-field's end to the shell's end; after: to orvane's end (noticing the"
echo "  end of the process, reading the WCS, logging, saving the settings)."
echo "load at the end: $(uptime | sed 's/.*load average: //')"

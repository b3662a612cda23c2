#!/usr/bin/env bash
# The whole `orvane /solvefile IMAGE RESULT FOCAL PIXEL` process against solve-field run
# directly with the arguments Orvane passes it, on the same staged FITS file.
#
# Renders six fields with orvane-starfield (five 16-bit FITS of 1000-1600 px at 5-40 "/px,
# one 8-bit JPEG), makes a private ORVANE_HOME with IgnoreSolverLog=True (so every run
# solves) and, per image:
#   - runs /solvefile once, untimed, reading the solver's command line from /proc while it
#     runs, and copies the staged stars.fit into a folder of its own;
#   - compares that command line with the documented one (scale bounds 0.95/1.05 x the
#     nominal scale to one decimal, -z 2 up to 2000 px, -z 4 above);
#   - then, BENCH_RUNS rounds (default 9), alternating which side goes first:
#       (a) /usr/bin/time -v orvane /solvefile IMAGE RESULT FOCAL PIXEL
#       (b) /usr/bin/time -v solve-field <Orvane's arguments, paths moved to the copy>
#       (c) only when Orvane's arguments differ from the documented ones: solve-field with
#           the documented arguments on the same copy.
# Every run must solve: (a) writes a result file starting with OK whose centre is within
# 5 px of the truth, and leaves stars.solved in the work folder (Orvane deletes it before
# each run); (b) and (c) exit 0 and write stars.solved (deleted before each run).
# Prints per image the medians, the ratio (a)/(b), the median of the per-round ratios
# (paired, less sensitive to load that changes between rounds), the overhead (a)-(b) in
# wall and in CPU time, then the median of the ratios against the goal 1.10. Peak memory: "Maximum resident set size" of every
# timed run (for (a) this includes the solver processes it waited for), and one more untimed
# run per image that samples VmHWM of the orvane process alone.
#
# usage: bench/bench_solvefile.sh            (BENCH_RUNS=N, ORVANE_BUILD_DIR=DIR, BENCH_KEEP=1)
# exit status: 0 when every run solved (whether or not the goal is met), 1 otherwise.
set -euo pipefail
. "$(dirname "$0")/common.sh"

RUNS=${BENCH_RUNS:-9}
GOAL_RATIO=1.10

bench_need
bench_workdir
images=$BENCH_WORK/images
home=$BENCH_WORK/home
mkdir -p "$images" "$home"
export ORVANE_HOME=$home
R=$home/data/Astrometry
TEMP=$R/temp

echo "=== /solvefile against solve-field run directly"
bench_header
echo "rounds: $RUNS"

"$ORVANE" /sfset FirstSettingsDone=True PixelSize="$BENCH_PIXEL" FocalLength=103 IgnoreSolverLog=True >/dev/null

names=() paths=() focals=() sizes=()
for f in "${BENCH_FIELDS[@]}"; do
    read -r name _ _ focal _ w h _ <<<"$f"
    names+=("$name")
    paths+=("$(render_field "$images" "$f")")
    focals+=("$focal")
    sizes+=("${w}x${h}")
done

failures=()
fail() { failures+=("$*"); echo "  FAILED: $*"; }

# The documented command for an image: scale bounds as the program computes them.
documented_args() {  # focal width height -> DOC array
    local focal=$1 w=$2 h=$3 low high z=2
    read -r low high < <(awk -v f="$focal" -v p="$BENCH_PIXEL" -v a="$ARCSEC_PER_RADIAN" 'BEGIN {
        s = 1.0 / (f / (p * a))
        lo = int(s * 0.95 * 10 + 0.5) / 10; hi = int(s * 1.05 * 10 + 0.5) / 10
        if (lo > s * 0.99) lo = int(s * 0.95 * 10) / 10
        if (lo <= 0) lo = s * 0.95
        if (hi < s * 1.01) { hi = s * 1.05 * 10; hi = (hi == int(hi) ? hi : int(hi) + 1) / 10 }
        printf "%.4f %.4f\n", lo, hi }')
    if ((w > 2000 || h > 2000)); then z=4; fi
    DOC=("$SOLVE_FIELD" --config "$R/etc/astrometry.cfg" -p -O -U none -B none -R none -M none
         -N none -C "$TEMP/abort" --crpix-center -z "$z" --objs 100 -u arcsecperpix
         -L "$low" -H "$high" "$TEMP/stars.fit")
}

# One untimed /solvefile run that reads the solver's argument vector from /proc while it
# runs (the solve-field process whose last argument is this home's staged image).
capture_run() {  # image result focal log -> CAPTURED array
    local pid q
    local -a argv
    CAPTURED=()
    "$ORVANE" /solvefile "$1" "$2" "$3" "$BENCH_PIXEL" >"$4" 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        if ((${#CAPTURED[@]} == 0)); then
            for q in $(pgrep -x solve-field || true); do
                argv=()
                mapfile -d '' -t argv 2>/dev/null <"/proc/$q/cmdline" || continue
                if ((${#argv[@]} > 0)) && [ "${argv[-1]}" = "$TEMP/stars.fit" ]; then
                    CAPTURED=("${argv[@]}")
                    break
                fi
            done
        fi
        sleep 0.01
    done
    wait "$pid" || true
}

# Arguments with the work folder moved to another one.
moved() {  # folder args... -> MOVED array
    local to=$1 tok
    shift
    MOVED=()
    for tok in "$@"; do MOVED+=("${tok//"$TEMP/"/"$to/"}"); done
}

declare -A ARGS_SAME=() ARGS_DOC=() DIR_SAME=() DIR_DOC=()
echo
echo "--- warm-up and command check (one untimed /solvefile per image)"
for i in "${!names[@]}"; do
    name=${names[$i]}
    w=${sizes[$i]%x*} h=${sizes[$i]#*x}
    capture_run "${paths[$i]}" "$BENCH_WORK/$name.warm.txt" "${focals[$i]}" "$BENCH_WORK/$name.warm.log"
    why=$(check_result "$BENCH_WORK/$name.warm.txt" "$images/$name.truth")
    if [ -n "$why" ]; then fail "$name warm-up: $why"; fi
    documented_args "${focals[$i]}" "$w" "$h"
    if ((${#CAPTURED[@]} == 0)); then
        echo "$name: the solver's command line was not seen; using the documented one"
        CAPTURED=("${DOC[@]}")
    fi
    DIR_SAME[$name]=$BENCH_WORK/direct/$name
    mkdir -p "${DIR_SAME[$name]}"
    cp "$TEMP/stars.fit" "${DIR_SAME[$name]}/stars.fit"
    moved "${DIR_SAME[$name]}" "${CAPTURED[@]:1}"
    ARGS_SAME[$name]=$(printf '%q ' "${MOVED[@]}")
    if [ "${CAPTURED[*]}" = "${DOC[*]}" ]; then
        echo "$name: Orvane runs the documented command: ${CAPTURED[*]#"$R/"}"
    else
        echo "$name: Orvane's solver arguments differ from the documented ones:"
        for k in "${!DOC[@]}"; do
            if [ "${CAPTURED[$k]:-}" != "${DOC[$k]}" ]; then
                echo "    argument $k: Orvane '${CAPTURED[$k]:-}', documented '${DOC[$k]}'"
            fi
        done
        if ((${#CAPTURED[@]} != ${#DOC[@]})); then
            echo "    Orvane passes ${#CAPTURED[@]} words, the documented command ${#DOC[@]}"
        fi
        DIR_DOC[$name]=$BENCH_WORK/documented/$name
        mkdir -p "${DIR_DOC[$name]}"
        cp "$TEMP/stars.fit" "${DIR_DOC[$name]}/stars.fit"
        moved "${DIR_DOC[$name]}" "${DOC[@]:1}"
        ARGS_DOC[$name]=$(printf '%q ' "${MOVED[@]}")
    fi
done

# ---- timed runs ------------------------------------------------------------------------
declare -A T_A=() T_B=() T_C=() M_A=() M_B=() M_C=() C_A=() C_B=()

run_orvane() {  # index round
    local i=$1 name=${names[$1]} t0 t1 rc=0 why result=$BENCH_WORK/${names[$1]}.result.txt
    rm -f "$result"
    t0=$EPOCHREALTIME
    "$GNU_TIME" -v -o "$BENCH_WORK/time.txt" "$ORVANE" /solvefile "${paths[$i]}" "$result" \
        "${focals[$i]}" "$BENCH_PIXEL" >"$BENCH_WORK/orvane.out" 2>&1 || rc=$?
    t1=$EPOCHREALTIME
    why=$(check_result "$result" "$images/$name.truth")
    ((rc == 0)) || why="exit status $rc $why"
    [ -f "$TEMP/stars.solved" ] || why="$why; no stars.solved in the work folder"
    if [ -n "$why" ]; then fail "$name (a) round $2: $why"; fi
    T_A[$name]+="$(elapsed "$t0" "$t1") "
    M_A[$name]+="$(maxrss_kib "$BENCH_WORK/time.txt") "
    C_A[$name]+="$(cpu_seconds "$BENCH_WORK/time.txt") "
}

run_direct() {  # index round side(b|c)
    local name=${names[$1]} side=$3 dir args t0 t1 rc=0
    if [ "$side" = b ]; then dir=${DIR_SAME[$name]} args=${ARGS_SAME[$name]}; else dir=${DIR_DOC[$name]} args=${ARGS_DOC[$name]}; fi
    eval "local -a argv=($args)"
    rm -f "$dir/stars.axy" "$dir/stars.solved" "$dir/stars.wcs" "$dir/stars.log"
    t0=$EPOCHREALTIME
    "$GNU_TIME" -v -o "$BENCH_WORK/time.txt" "$SOLVE_FIELD" "${argv[@]}" >"$dir/stars.log" 2>&1 || rc=$?
    t1=$EPOCHREALTIME
    if ((rc != 0)) || [ ! -f "$dir/stars.solved" ]; then
        fail "$name ($side) round $2: exit status $rc, stars.solved $([ -f "$dir/stars.solved" ] && echo present || echo missing)"
    fi
    if [ "$side" = b ]; then
        T_B[$name]+="$(elapsed "$t0" "$t1") "
        M_B[$name]+="$(maxrss_kib "$BENCH_WORK/time.txt") "
        C_B[$name]+="$(cpu_seconds "$BENCH_WORK/time.txt") "
    else
        T_C[$name]+="$(elapsed "$t0" "$t1") "
        M_C[$name]+="$(maxrss_kib "$BENCH_WORK/time.txt") "
    fi
}

echo
echo "--- timed rounds"
for ((round = 1; round <= RUNS; round++)); do
    for i in "${!names[@]}"; do
        name=${names[$i]}
        sides=(a b)
        [ -n "${DIR_DOC[$name]:-}" ] && sides=(a b c)
        if (((round + i) % 2 == 0)); then  # the other order every second time
            mapfile -t sides < <(printf '%s\n' "${sides[@]}" | tac)
        fi
        for s in "${sides[@]}"; do
            case $s in
                a) run_orvane "$i" "$round" ;;
                *) run_direct "$i" "$round" "$s" ;;
            esac
        done
    done
    echo "round $round done ($(uptime | sed 's/.*load average: //'))"
done

# ---- orvane's own peak memory -------------------------------------------------------------
declare -A OWN_PEAK=()
own_peak_run() {  # index
    local i=$1 pid k v rest peak=0
    "$ORVANE" /solvefile "${paths[$i]}" "$BENCH_WORK/peak.txt" "${focals[$i]}" "$BENCH_PIXEL" >/dev/null 2>&1 &
    pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        { while read -r k v rest; do [ "$k" = VmHWM: ] && peak=$v; done <"/proc/$pid/status"; } 2>/dev/null || true
        sleep 0.02
    done
    wait "$pid" || true
    OWN_PEAK[${names[$i]}]=$peak
}
for i in "${!names[@]}"; do own_peak_run "$i"; done

# ---- report -----------------------------------------------------------------------------
echo
echo "--- results: seconds, median of $RUNS runs"
echo "(a) orvane /solvefile   (b) solve-field with Orvane's arguments   a/b = median (a) / median (b)"
echo "paired = median over the rounds of (a)/(b) of the same round   a-b = difference of the medians"
echo "cpu a-b = difference of the median CPU times (user + system, children included)"
printf '%-10s %-9s %-5s %7s %7s %6s %7s %7s %8s' image size "\"/px" "(a)" "(b)" "a/b" paired "a-b ms" "cpu a-b"
if ((${#DIR_DOC[@]} > 0)); then printf ' %7s %6s' "(c)" "a/c"; fi
echo
ratios=() ratios_c=() paired_all=()
for i in "${!names[@]}"; do
    name=${names[$i]}
    read -ra ta <<<"${T_A[$name]:-}"
    read -ra tb <<<"${T_B[$name]:-}"
    read -ra ca <<<"${C_A[$name]:-}"
    read -ra cb <<<"${C_B[$name]:-}"
    ma=$(median "${ta[@]}") mb=$(median "${tb[@]}")
    ratio=$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.3f", a / b }')
    over=$(awk -v a="$ma" -v b="$mb" 'BEGIN { printf "%.0f", (a - b) * 1000 }')
    cpu=$(awk -v a="$(median "${ca[@]}")" -v b="$(median "${cb[@]}")" 'BEGIN { printf "%.0f", (a - b) * 1000 }')
    pr=()
    for k in "${!ta[@]}"; do pr+=("$(awk -v a="${ta[$k]}" -v b="${tb[$k]}" 'BEGIN { printf "%.4f", a / b }')"); done
    paired=$(median "${pr[@]}")
    ratios+=("$ratio")
    paired_all+=("$paired")
    printf '%-10s %-9s %-5s %7s %7s %6s %7s %7s %8s' "$name" "${sizes[$i]}" \
        "$(printf '%.1f' "$(field_scale "${focals[$i]}")")" "$ma" "$mb" "$ratio" "$paired" "$over" "$cpu"
    if [ -n "${T_C[$name]:-}" ]; then
        read -ra tc <<<"${T_C[$name]}"
        mc=$(median "${tc[@]}")
        rc=$(awk -v a="$ma" -v c="$mc" 'BEGIN { printf "%.3f", a / c }')
        ratios_c+=("$rc")
        printf ' %7s %6s' "$mc" "$rc"
    elif ((${#DIR_DOC[@]} > 0)); then
        printf ' %7s %6s' - -
    fi
    echo
done
echo
echo "runs (seconds, in order):"
for name in "${names[@]}"; do
    echo "  $name (a): ${T_A[$name]:-}"
    echo "  $name (b): ${T_B[$name]:-}"
    echo "  $name cpu (a): ${C_A[$name]:-}"
    echo "  $name cpu (b): ${C_B[$name]:-}"
    if [ -n "${T_C[$name]:-}" ]; then echo "  $name (c): ${T_C[$name]}"; fi
done
echo
echo "peak memory, MiB (Maximum resident set size, largest over the runs; (a) includes the"
echo "solver processes orvane waited for; 'orvane alone' = VmHWM of the orvane process):"
printf '%-10s %10s %14s %10s\n' image "(a) tree" "orvane alone" "(b)"
for name in "${names[@]}"; do
    read -ra xa <<<"${M_A[$name]:-0}"
    read -ra xb <<<"${M_B[$name]:-0}"
    printf '%-10s %10.1f %14.1f %10.1f\n' "$name" "$(awk -v k="$(maximum "${xa[@]}")" 'BEGIN{print k/1024}')" \
        "$(awk -v k="${OWN_PEAK[$name]:-0}" 'BEGIN{print k/1024}')" \
        "$(awk -v k="$(maximum "${xb[@]}")" 'BEGIN{print k/1024}')"
done
echo
med=$(median "${ratios[@]}")
verdict=met
awk -v m="$med" -v g="$GOAL_RATIO" 'BEGIN { exit !(m <= g) }' || verdict="NOT met"
echo "median of the ratios (a)/(b): $med   goal <= $GOAL_RATIO: $verdict"
echo "median of the paired ratios: $(median "${paired_all[@]}")"
if ((${#ratios_c[@]} > 0)); then
    echo "median of the ratios (a)/(c), against the documented arguments: $(median "${ratios_c[@]}")"
fi
echo "load at the end: $(uptime | sed 's/.*load average: //')"

if ((${#failures[@]} > 0)); then
    echo
    echo "${#failures[@]} run(s) did not solve:"
    printf '  %s\n' "${failures[@]}"
    exit 1
fi
echo "every run solved: $((RUNS * ${#names[@]})) orvane runs, direct runs likewise"

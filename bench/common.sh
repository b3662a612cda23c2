# shellcheck shell=bash
# Shared pieces of the benchmark scripts; sourced, not run.
#
# ORVANE_BUILD_DIR   build folder (default: build/ in the repository root)
# BENCH_KEEP=1       keep the temporary work folder (printed at the start)

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_build=${ORVANE_BUILD_DIR:-$bench_root/build}
ORVANE=$bench_build/src/orvane
STARFIELD=$bench_build/tools/starfield/orvane-starfield
SOLVE_FIELD=${SOLVE_FIELD:-/usr/bin/solve-field}
GNU_TIME=/usr/bin/time

# With a display, "orvane /solvefile" shows its window; the benchmarks measure the program
# as capture programs on a telescope computer without a screen run it.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM

# Pixel size of every rendered field; focal lengths are chosen per field.
BENCH_PIXEL=5
ARCSEC_PER_RADIAN=206.26480624709637

bench_need() {
    local missing=0 f
    for f in "$ORVANE" "$STARFIELD" "$SOLVE_FIELD" "$GNU_TIME"; do
        if [ ! -x "$f" ]; then
            echo "missing: $f" >&2
            missing=1
        fi
    done
    if ((missing)); then
        echo "Build first (bash scripts/build.sh, or bench/run-all.sh), or set ORVANE_BUILD_DIR." >&2
        exit 2
    fi
}

# A temporary work folder, removed on exit unless BENCH_KEEP=1.
bench_workdir() {
    BENCH_WORK=$(mktemp -d "${TMPDIR:-/tmp}/orvane-bench.XXXXXX")
    if [ "${BENCH_KEEP:-0}" = 1 ]; then
        echo "work folder (kept): $BENCH_WORK"
    else
        trap 'rm -rf "$BENCH_WORK"' EXIT
    fi
}

# The fields: name ra dec focal(mm) rotation width height format.
# Scale = 5 um x 206.265 / focal: 5.0, 10.0, 19.8, 30.3, 39.7 and 14.9 "/px.
# shellcheck disable=SC2034  # used by the scripts that source this file
BENCH_FIELDS=(
    "pleiades   56.75  24.12 206   10 1600 1200 fits16"
    "monoceros 100.20   9.80 103   30 1400 1000 fits16"
    "ngp       192.86  27.13  52  -45 1200 1000 fits16"
    "sgr       300.00 -30.00  34  120 1000 1000 fits16"
    "polaris    15.00  86.00  26    0 1200  900 fits16"
    "hercules  250.40  36.50  69   60 1500 1000 jpeg"
)

field_scale() {  # focal -> arcsec per pixel, the scale the program derives from the optics
    awk -v f="$1" -v p="$BENCH_PIXEL" -v a="$ARCSEC_PER_RADIAN" 'BEGIN { printf "%.8f", p * a / f }'
}

# Renders one field into DIR; prints the image path. Truth goes to DIR/NAME.truth.
render_field() {  # dir "name ra dec focal rot w h format"
    local dir=$1 name ra dec focal rot w h format ext scale
    read -r name ra dec focal rot w h format <<<"$2"
    ext=fits
    [ "$format" = jpeg ] && ext=jpg
    scale=$(field_scale "$focal")
    "$STARFIELD" --ra "$ra" --dec "$dec" --scale "$scale" --rotation "$rot" --width "$w" \
        --height "$h" --format "$format" --seed 7 --out "$dir/$name.$ext" >"$dir/$name.truth"
    echo "$dir/$name.$ext"
}

# Median of the numbers given as arguments.
median() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        if (NR == 0) { print "nan"; exit }
        if (NR % 2) printf "%.3f\n", v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

maximum() {
    printf '%s\n' "$@" | sort -g | tail -n1
}

# Seconds between two $EPOCHREALTIME readings.
elapsed() {
    awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'
}

# "Maximum resident set size" in KiB from a /usr/bin/time -v output file.
maxrss_kib() {
    awk -F: '/Maximum resident set size/ { gsub(/ /, "", $2); print $2 }' "$1"
}

# User + system CPU seconds from a /usr/bin/time -v output file (the process and the
# children it waited for).
cpu_seconds() {
    awk -F: '/User time \(seconds\)|System time \(seconds\)/ { t += $2 } END { printf "%.3f", t }' "$1"
}

# Checks a /solvefile result file: "OK" first, centre within 5 pixels of the truth file.
# Prints nothing when right, the reason otherwise.
check_result() {  # result truth
    local result=$1 truth=$2
    if [ ! -s "$result" ]; then
        echo "no result file"
        return
    fi
    tr -d '\r' <"$result" | awk -v truth="$truth" '
        BEGIN {
            while ((getline line < truth) > 0) { split(line, kv, "="); t[kv[1]] = kv[2] }
        }
        NR == 1 { status = $0 }
        NR == 2 { ra = $1 }
        NR == 3 { dec = $1 }
        END {
            if (status != "OK") { print "result is \"" status "\", not OK"; exit }
            d2r = atan2(0, -1) / 180
            c = sin(dec * d2r) * sin(t["dec"] * d2r) + cos(dec * d2r) * cos(t["dec"] * d2r) * cos((ra - t["ra"]) * d2r)
            if (c > 1) c = 1
            sep = atan2(sqrt(1 - c * c), c) / d2r * 3600
            if (sep > 5 * t["scale"]) printf "centre %.1f arcsec from the truth (%.5f %.5f)\n", sep, ra, dec
        }'
}

bench_header() {
    echo "date: $(date '+%Y-%m-%d %H:%M:%S %z')   host: $(uname -n)   cores: $(nproc)"
    echo "load: $(uptime | sed 's/.*load average/load average/')"
    echo "orvane: $ORVANE (built $(date -r "$ORVANE" '+%Y-%m-%d %H:%M:%S'); checkout now at $(git -C "$bench_root" rev-parse --short HEAD 2>/dev/null || echo '?'))"
    echo "solve-field: $SOLVE_FIELD ($(dpkg-query -W -f='${Version}' astrometry.net 2>/dev/null || echo '?'))"
}

#!/usr/bin/env bash
# Builds the libFuzzer targets of the readers of outside input and runs each for a fixed time.
#
#   fuzz/run.sh [-b BUILD_DIR] [-o OUT_DIR] [-p] [-k] [-t TARGET]... [SECONDS]
#
#   SECONDS       run time of each target, -max_total_time (default 600)
#   -b BUILD_DIR  build folder, configured with clang and -DORVANE_FUZZ=ON
#                 (default build-fuzz in the checkout, or $ORVANE_FUZZ_BUILD)
#   -o OUT_DIR    where the runs write (default BUILD_DIR/fuzz-out, or $ORVANE_FUZZ_OUT):
#                   OUT_DIR/<target>/corpus/   the growing corpus (starts from fuzz/corpus/<target>)
#                   OUT_DIR/<target>/crashes/  crash-*, leak-*, timeout-*, oom-* inputs
#                   OUT_DIR/<target>/fuzz.log  libFuzzer's output
#                   OUT_DIR/<target>/summary.txt  the result line that the script prints
#   -p            run the targets at the same time (one process each) instead of one after
#                 the other
#   -k            keep going after a crash: libFuzzer's -fork=1 -ignore_crashes=1 (one worker
#                 process), so a known crash does not end the run early; every crash input
#                 is still kept and still makes the script fail
#   -t TARGET     run only this target (fitsheader, wcs, instancerequest, orvs, indixml,
#                 alpacajson or servicetable; may be given more than once)
#
# Exits 0 when every run ended without a crash, a sanitizer report, a failed check, a timeout
# or an out-of-memory stop; 1 when any run found one (its input is in the crashes folder);
# 2 on a usage or build error.
set -u

script_dir=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$script_dir/.." && pwd)
build_dir=${ORVANE_FUZZ_BUILD:-$source_dir/build-fuzz}
all_targets=(fitsheader wcs instancerequest orvs indixml alpacajson servicetable)
out_dir=${ORVANE_FUZZ_OUT:-}
parallel=0
keep_going=0
targets=()
seconds=600

# The comment block at the top of this file.
usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "${BASH_SOURCE[0]}"; }

while getopts "b:o:pkt:h" opt; do
  case $opt in
    b) build_dir=$OPTARG ;;
    o) out_dir=$OPTARG ;;
    p) parallel=1 ;;
    k) keep_going=1 ;;
    t) case " ${all_targets[*]} " in
         *" $OPTARG "*) targets+=("$OPTARG") ;;
         *) echo "run.sh: unknown target '$OPTARG' (${all_targets[*]})" >&2; exit 2 ;;
       esac ;;
    h) usage; exit 0 ;;
    *) usage >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
if [ $# -gt 1 ]; then usage >&2; exit 2; fi
if [ $# -eq 1 ]; then
  case $1 in
    ''|*[!0-9]*) echo "run.sh: SECONDS must be a whole number, not '$1'" >&2; exit 2 ;;
  esac
  seconds=$1
fi
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")
[ -n "$out_dir" ] || out_dir=$build_dir/fuzz-out

echo "== configure $build_dir (clang, ORVANE_FUZZ=ON)"
mkdir -p "$build_dir" || exit 2
if ! CC=clang CXX=clang++ cmake -S "$source_dir" -B "$build_dir" -G Ninja \
       -DORVANE_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >"$build_dir/fuzz-configure.log" 2>&1; then
  cat "$build_dir/fuzz-configure.log" >&2
  echo "run.sh: configuring failed" >&2
  exit 2
fi
echo "== build ${targets[*]/#/fuzz_}"
if ! ninja -C "$build_dir" -j2 "${targets[@]/#/fuzz_}"; then
  echo "run.sh: building failed" >&2
  exit 2
fi

symbolizer=$(command -v llvm-symbolizer-14 || command -v llvm-symbolizer || true)
[ -n "$symbolizer" ] && export ASAN_SYMBOLIZER_PATH=$symbolizer
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

run_target() {
  local name=$1
  local dir=$out_dir/$name
  mkdir -p "$dir/corpus" "$dir/crashes"
  local mode=()
  [ "$keep_going" = 1 ] && mode=(-fork=1 -ignore_crashes=1)
  echo "== fuzz_$name for $seconds s ${mode[*]} (log: $dir/fuzz.log)"
  # The first corpus folder receives new inputs; the seeds in the source tree stay as they are.
  "$build_dir/fuzz/fuzz_$name" "${mode[@]}" \
      -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
      -dict="$script_dir/$name.dict" -artifact_prefix="$dir/crashes/" -print_final_stats=1 \
      "$dir/corpus" "$script_dir/corpus/$name" >"$dir/fuzz.log" 2>&1
  echo $? >"$dir/exit-code"
}

summarize() {
  local name=$1
  local dir=$out_dir/$name
  local log=$dir/fuzz.log
  local code findings final runs
  code=$(cat "$dir/exit-code" 2>/dev/null || echo "?")
  findings=$(find "$dir/crashes" -type f | wc -l)
  # The last status line: "#N DONE cov: ..." in one process, "#N: cov: ..." with -k.
  final=$(grep -E '^#[0-9]+(:|[[:space:]]+(DONE|INITED|NEW|REDUCE|pulse))' "$log" | tail -n 1)
  runs=$(grep -E '^(Done [0-9]+ runs in|INFO: exiting: )' "$log" | tail -n 1)
  local verdict=clean
  if [ "$code" != 0 ] || [ "$findings" -gt 0 ] ||
     grep -qE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|check failed:' "$log"; then
    verdict=FOUND
  fi
  echo "fuzz_$name: $verdict; exit $code; $findings input(s) in $dir/crashes; ${runs:-no Done line}; final: ${final:-none}; corpus files: $(find "$dir/corpus" -type f | wc -l)"
  [ "$verdict" = clean ]
}

if [ "$parallel" = 1 ]; then
  for name in "${targets[@]}"; do run_target "$name" & done
  wait
else
  for name in "${targets[@]}"; do run_target "$name"; done
fi

status=0
for name in "${targets[@]}"; do
  line=$(summarize "$name") || status=1
  echo "$line" | tee "$out_dir/$name/summary.txt"
done
if [ "$status" != 0 ]; then
  echo "run.sh: a run found a problem; see the logs and the crash inputs above" >&2
fi
exit $status

#!/usr/bin/env bash
# The command-line callers and the running instance under AddressSanitizer (with leak
# detection) and UndefinedBehaviorSanitizer.
#
#   scripts/asan.sh [-o OUT_DIR] [TEST_FUNCTION ...]
#
# Builds orvane, the star-field renderer and tst_solvefilecallers into build-asan/ of the
# checkout (-O1, ccache as scripts/build.sh), then runs tst_solvefilecallers (only the named
# test functions when given) against that orvane. Every sanitized process writes its own
# report, OUT_DIR/asan.<program>.<pid> or OUT_DIR/ubsan.<program>.<pid>: the callers, the
# detached running instance (whose standard error goes to its instance.log, not to the
# test) and the test itself. OUT_DIR defaults to build-asan/asan-out and is emptied first.
#
# Before the run a scratch program proves that a report of a detached process (its own
# session, standard error on a file, as the instance starts) reaches OUT_DIR through the same
# options; the script fails when it does not.
#
# Exits 0 when the test passed and no report was written; 1 when a report was written (each
# is printed) or the test failed; 2 when the build or the self-check failed.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_ASAN_BUILD:-$root/build-asan}
out=""
while getopts "o:h" opt; do
  case $opt in
    o) out=$OPTARG ;;
    *) awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
out=${out:-$build/asan-out}
functions=("$@")

sanitize="-fsanitize=address,undefined -fno-omit-frame-pointer"
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="$sanitize" -DCMAKE_C_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" "${launcher[@]}" >/dev/null || exit 2
cmake --build "$build" -j 2 --target orvane orvane-starfield tst_solvefilecallers || exit 2

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
export ASAN_OPTIONS="log_path=$out/asan:log_exe_name=1:detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="log_path=$out/ubsan:log_exe_name=1:print_stacktrace=1:halt_on_error=0"

# The self-check: a use after free and a leak, each in a grandchild that has left its
# parent's session with its standard error on a file, as the running instance does.
check=$out/selfcheck
cat > "$check.cpp" <<'EOF'
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>
void* kept;
int main(int argc, char** argv)
{
    if (argc > 2) {  // the detached grandchild
        if (std::string(argv[2]) == "leak") {
            kept = std::malloc(4096);
            kept = nullptr;  // lost: reported at exit
            return 0;
        }
        char* p = new char[16];
        delete[] p;
        std::printf("%d\n", p[3]);
        return 0;
    }
    if (fork() == 0) {
        setsid();
        if (fork() != 0)
            _exit(0);
        int log = open((std::string(argv[0]) + ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(log, 1);
        dup2(log, 2);
        execl(argv[0], argv[0], "detached", argv[1], (char*)nullptr);
        _exit(127);
    }
    return 0;
}
EOF
g++ -g -O0 -fsanitize=address -fno-omit-frame-pointer "$check.cpp" -o "$check" || exit 2
for fault in use-after-free leak; do
  (cd "$out" && ASAN_OPTIONS="log_path=$out/selfcheck-$fault:detect_leaks=1" "$check" "$fault")
done
arrived() {
  grep -qs "heap-use-after-free" "$out"/selfcheck-use-after-free.* &&
    grep -qs "detected memory leaks" "$out"/selfcheck-leak.*
}
for _ in $(seq 50); do
  arrived && break
  sleep 0.2
done
if ! arrived; then
  echo "asan.sh: the self-check's reports of a detached process did not arrive in $out" >&2
  exit 2
fi
echo "asan.sh: self-check: a detached process's heap-use-after-free and leak were reported in" \
  $(ls "$out"/selfcheck-use-after-free.* "$out"/selfcheck-leak.*)
rm -f "$out"/selfcheck*

export QT_QPA_PLATFORM=offscreen
export ORVANE_BIN=$build/src/orvane
export ORVANE_STARFIELD=$build/tools/starfield/orvane-starfield
"$build/tests/tst_solvefilecallers" "${functions[@]}"
status=$?

reports=$(find "$out" -type f \( -name 'asan.*' -o -name 'ubsan.*' \) | sort)
if [ -n "$reports" ]; then
  for r in $reports; do
    echo "===== $r"
    cat "$r"
  done
  echo "asan.sh: $(echo "$reports" | wc -l) sanitizer report(s) in $out" >&2
  exit 1
fi
[ $status -eq 0 ] || { echo "asan.sh: tst_solvefilecallers failed ($status)" >&2; exit 1; }
echo "asan.sh: no sanitizer report; tst_solvefilecallers passed"

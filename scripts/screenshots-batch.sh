#!/usr/bin/env bash
# Takes the README's pictures of "Sequence analysis" and of the settings assistant from real
# windows on a virtual X screen (Xvfb), as scripts/screenshots.sh does for the others:
#   docs/batch.png      the batch window over a folder of eight fields of one night, solved
#                       beforehand by `orvane /solvefolder` (so it lists them at once)
#   docs/assistant.png  the settings assistant after "Find the scale here" on apod1.jpg of
#                       ../shared/testdata (skipped when that folder is absent)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
out=${SCREENSHOT_DIR:-$root/docs}
for tool in xvfb-run import xdotool cmake; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
cmake --build "$build" --target orvane orvane-starfield >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORVANE_HOME=$work/home
night=$work/2026-12-12
mkdir -p "$night" "$out"
i=0
for offset in "0 0" "1.2 0.4" "-1.1 0.9" "2.3 -0.8" "-2 -1.5" "0.4 2" "1.8 2.6" "-0.9 -2.4"; do
  read -r dra ddec <<<"$offset"
  i=$((i + 1))
  ra=$(awk -v d="$dra" 'BEGIN { printf "%.4f", 83.82 + d }')
  dec=$(awk -v d="$ddec" 'BEGIN { printf "%.4f", -3.5 + d }')
  format=fits16; ext=fits
  if ((i % 3 == 0)); then format=jpeg; ext=jpg; fi
  "$build/tools/starfield/orvane-starfield" --ra "$ra" --dec "$dec" --scale 10 --rotation $((i * 20 - 80)) \
    --width 1200 --height 900 --format $format --seed "$i" --out "$night/orion-$(printf %02d $i).$ext" >/dev/null
done
: > "$night/orion-09.fit"   # a file that went wrong at the telescope: empty
"$build/src/orvane" /sfset FirstSettingsDone=True PixelSize=5 FocalLength=103 BatchDir="$night" >/dev/null
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$build/src/orvane" /solvefolder "$night" 2>/dev/null >/dev/null || true

cat > "$work/take.sh" <<'TAKE'
#!/usr/bin/env bash
set -euo pipefail
find_window() {  # name
  local w=
  for _ in $(seq 150); do
    w=$(xdotool search --name "$1" 2>/dev/null | head -n1) && [ -n "$w" ] && break
    sleep 0.1
  done
  echo "$w"
}
"$ORVANE" > "$WORK/main.log" 2>&1 &
pid=$!
main=$(find_window '^Orvane$')
[ -n "$main" ] || { echo "screenshots: the main window did not come up" >&2; kill "$pid"; exit 1; }
sleep 2
# Tools > Sequence analysis...
# The menu titles sit at y 9: Settings at x 107, Tools at x 162.
xdotool mousemove --window "$main" 162 9 click 1
sleep 0.7
xdotool key Down Down Return
batch=$(find_window '^Sequence analysis$')
[ -n "$batch" ] || { echo "screenshots: the batch window did not come up" >&2; kill "$pid"; exit 1; }
sleep 1.5
import -window "$batch" "$OUT/batch.png"
xdotool mousemove --window "$batch" 20 20 key Escape
sleep 0.5
if [ -n "$PHOTO" ]; then
  # Settings > Settings assistant...
  xdotool mousemove --window "$main" 107 9 click 1
  sleep 0.7
  xdotool key Down Down Down Return
  assistant=$(find_window '^Settings Assistant$')
  [ -n "$assistant" ] || { echo "screenshots: the assistant did not come up" >&2; kill "$pid"; exit 1; }
  sleep 1
  xdotool mousemove --window "$assistant" 20 20
  # Step 1's open button has the focus: the file dialog takes the path; then the pixel
  # size, and Tab to "Find the scale here" past the link.
  xdotool key space
  sleep 1.5
  xdotool type --delay 20 "$PHOTO"
  xdotool key Return
  sleep 1
  xdotool type --delay 50 "9"
  sleep 0.3
  xdotool key Tab Tab Tab space
  sleep "${SOLVE_WAIT:-30}"
  import -window "$assistant" "$OUT/assistant.png"
fi
kill "$pid"
wait "$pid" 2>/dev/null || true
TAKE
photo=
[ -f "$root/../shared/testdata/apod1.jpg" ] && photo=$(cd "$root/../shared/testdata" && pwd)/apod1.jpg
ORVANE=$build/src/orvane WORK=$work OUT=$out PHOTO=$photo \
  xvfb-run -a -s "-screen 0 1300x840x24" bash "$work/take.sh"
echo "screenshots: wrote $out/batch.png${photo:+ and $out/assistant.png}"

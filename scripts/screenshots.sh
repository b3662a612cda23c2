#!/usr/bin/env bash
# Takes the README's pictures from real windows: Orvane runs on a virtual X screen (Xvfb),
# ImageMagick's `import` captures its windows and xdotool presses a button where needed.
#
# The sky is a star field rendered from the Tycho-2 stars (the Orion sword, 5"/px) and solved
# by `orvane /solvefile` in a private home, so the pictures need nothing but this
# repository and the packages of scripts/install-deps.sh (xvfb, imagemagick among them).
#   docs/browser.png    the browser: both grids, outlined and named deep-sky objects
#   docs/histogram.png  its histogram with the two cursors
#   docs/mainwindow.png the main window showing the solution of that field
#   docs/translate.png  the translation editor over the main window's texts
#   docs/alignment.png  the polar alignment over the simulated sky (see the end)
#   docs/batch.png, docs/assistant.png: scripts/screenshots-batch.sh
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
out=${SCREENSHOT_DIR:-$root/docs}
for tool in xvfb-run import xdotool cmake; do
  command -v "$tool" >/dev/null || { echo "screenshots: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target orvane orvane-starfield orvane-browse >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ORVANE_HOME=$work/home
"$build/tools/starfield/orvane-starfield" --ra 83.82 --dec -5.3 --scale 5 --rotation 12 \
  --width 1600 --height 1100 --format fits16 --seed 3 --fwhm 3.5 --background 0.12 --noise 0.03 \
  --out "$work/orion.fits" > "$work/truth.txt"
# 5 um pixels at 206 mm make 5"/px; a site at 45 degrees north for the alt-azimuth grid.
"$build/src/orvane" /sfset FirstSettingsDone=True PixelSize=5 FocalLength=206 Latitude=45 Longitude=9 >/dev/null
# Solved without a window (a display of the caller's own session is not used).
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM \
  "$build/src/orvane" /solvefile "$work/orion.fits" "$work/result.txt" 2>/dev/null
head -n1 "$work/result.txt" 2>/dev/null | grep -q '^OK' || { echo "screenshots: the field was not solved" >&2; exit 1; }
# The solution of the run, in whichever work folder the solve queue gave it (temp/ or a
# numbered folder under it).
wcs=$(find "$ORVANE_HOME/data/Astrometry/temp" -name stars.wcs -newer "$work/orion.fits" | head -n1)
[ -n "$wcs" ] || { echo "screenshots: the solution's WCS file was not found" >&2; exit 1; }
cp "$wcs" "$work/orion.wcs"

mkdir -p "$out"
cat > "$work/take.sh" <<'TAKE'
#!/usr/bin/env bash
set -euo pipefail
"$BROWSE" "$WORK/orion.fits" "$WORK/orion.wcs" --show eq,altaz,deepsky,labels --size 1280x820 --fit \
  --point "$POINT" --print-geometry > "$WORK/geometry.txt" 2> "$WORK/browse.log" &
pid=$!
for _ in $(seq 100); do
  grep -q '^objects' "$WORK/geometry.txt" 2>/dev/null && break
  sleep 0.1
done
sleep 1
window=$(awk '$1 == "window" {print $2}' "$WORK/geometry.txt")
histogram=$(awk '$1 == "histogram" {print $2}' "$WORK/geometry.txt")
import -window root -crop "$window" +repage "$OUT/browser.png"
import -window root -crop "$histogram" +repage "$OUT/histogram.png"
kill "$pid"
wait "$pid" 2>/dev/null || true
TAKE
# The pointer rests on M 43, so the readout and the object's name show.
point=$(wcs-rd2xy -w "$work/orion.wcs" -r 83.8792 -d -5.2675 | sed -E 's/.*pixel \(([-0-9.]+), ([-0-9.]+)\).*/\1,\2/')
BROWSE=$build/tools/browse/orvane-browse WORK=$work OUT=$out POINT=$point \
  xvfb-run -a -s "-screen 0 1300x840x24" bash "$work/take.sh"
echo "screenshots: $(grep '^objects' "$work/geometry.txt") drawn; wrote $out/browser.png and $out/histogram.png"

# The main window: started on the solved field, it shows the stored solution; a translator's
# language (Italian) brings up the translate button, which opens the translation editor.
"$build/src/orvane" /sfset LastFileName="$work/orion.fits" TrLangId=1040 >/dev/null
cat > "$work/main.sh" <<'MAIN'
#!/usr/bin/env bash
set -euo pipefail
"$ORVANE" > "$WORK/main.log" 2>&1 &
pid=$!
window=
for _ in $(seq 150); do
  window=$(xdotool search --name '^Orvane$' 2>/dev/null | head -n1) && [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "screenshots: the main window did not come up" >&2; kill "$pid"; exit 1; }
sleep 3  # the start-up sequence shows the stored solution
import -window "$window" "$OUT/mainwindow.png"
eval "$(xdotool getwindowgeometry --shell "$window")"
# The translate button sits at the right end of the menu bar.
xdotool mousemove --window "$window" $((WIDTH - 14)) 11 click 1
editor=
for _ in $(seq 100); do
  editor=$(xdotool search --name '^Translation table$' 2>/dev/null | head -n1) && [ -n "$editor" ] && break
  sleep 0.1
done
[ -n "$editor" ] || { echo "screenshots: the translation editor did not come up" >&2; kill "$pid"; exit 1; }
sleep 1
import -window "$editor" "$OUT/translate.png"
kill "$pid"
wait "$pid" 2>/dev/null || true
MAIN
ORVANE=$build/src/orvane WORK=$work OUT=$out \
  xvfb-run -a -s "-screen 0 1300x840x24" bash "$work/main.sh"
echo "screenshots: wrote $out/mainwindow.png and $out/translate.png"

# The polar alignment's adjustment series: the window runs the whole procedure against
# indiserver's telescope and CCD simulators (a polar error set in the CCD simulator, the sky
# drawn from the Tycho-2 stars) and captures itself from the virtual screen.
#   docs/alignment.png  phase 4 over Vega: crosshair, alt-azimuth grid, offset line, errors
cmake --build "$build" --target orvane-alignshot >/dev/null
xvfb-run -a -s "-screen 0 1300x840x24" "$build/tools/alignshot/orvane-alignshot" "$out/alignment.png"
# Sequence analysis and the settings assistant.
bash "$root/scripts/screenshots-batch.sh"

#!/usr/bin/env bash
# From nothing to a solved image: installs the packages, builds, renders a star field at the
# scale of the default optics (1000 mm, 7.4 um) and solves it with `orvane /solvefile`
# in a private home (build/sample-home), so your own settings are never touched.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh"

sample=$build/sample
rm -rf "$sample" && mkdir -p "$sample"
export ORVANE_HOME=$sample/home
# The field of NGC 2264 as a 16-bit FITS image of 2400 x 1800 pixels at 1.526"/px.
"$build/tools/starfield/orvane-starfield" --ra 100.2 --dec 9.8 --scale 1.5264 --rotation 25 \
  --width 2400 --height 1800 --format fits16 --out "$sample/ngc2264.fits" > "$sample/truth.txt"
"$build/src/orvane" /sfset FirstSettingsDone=True
"$build/src/orvane" /solvefile "$sample/ngc2264.fits" "$sample/result.txt"

echo "--- truth"
cat "$sample/truth.txt"
echo "--- result file"
tr -d '\r' < "$sample/result.txt"
head -n1 "$sample/result.txt" | grep -q '^OK' && echo "--- solved"

#!/usr/bin/env bash
# Takes the README's pictures of the web service windows from real windows on a virtual X
# screen (Xvfb): an orvane-service on 127.0.0.1 with three languages uploaded and a last
# version, a private ORVANE_HOME pointed at it, and orvane-servicewindows opening
#   docs/sellanguage.png  the language selection, its list fetched from the service
#   docs/newversion.png   the new-version window of the update check
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ORVANE_BUILD_DIR:-$root/build}
out=${SCREENSHOT_DIR:-$root/docs}
for tool in xvfb-run import xdotool curl cmake; do
  command -v "$tool" >/dev/null || { echo "service-screenshots: $tool is missing; run scripts/install-deps.sh" >&2; exit 1; }
done
cmake --build "$build" --target orvane orvane-service orvane-servicewindows >/dev/null

work=$(mktemp -d)
service_pid=
cleanup() { [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null; rm -rf "$work"; }
trap cleanup EXIT
svc=$build/src/orvane-service
db=$work/service.db
echo 'q4wutn' | "$svc" user --db "$db" kalvoro >/dev/null
"$svc" language --db "$db" 1031 Deutsch "Jonas Weber" >/dev/null
"$svc" language --db "$db" 1036 "Français" "Chloé Martin" >/dev/null
"$svc" language --db "$db" 1040 Italiano "Anna Rossi" >/dev/null
printf '%s\n' "Orvane 1.1.0.0" "" "- languages and the web service: language selection, translation upload," \
  "  update check, support requests" "- orvane-service, the service a club can run" > "$work/notes.txt"
"$svc" version --db "$db" --version 1.1.0.0 --type C --date 2026-12-13T08:00:00 \
  --link https://club.example.org/orvane_1.1.0.0_amd64.deb --notes "$work/notes.txt" >/dev/null
"$svc" serve --db "$db" --port 0 > "$work/service.txt" 2>&1 &
service_pid=$!
for _ in $(seq 100); do grep -q listening "$work/service.txt" && break; sleep 0.1; done
url=$(grep -o 'http://[^ ]*' "$work/service.txt")
auth=$(printf 'kalvoro:q4wutn' | base64)
for lang in 1031 1036 1040; do
  curl -s -H "Authorization: Basic $auth" -H 'Content-Type: application/json' \
    --data '{"Fields":["Form","Control","Text"],"Values":["AboutForm","OkButton","OK"]}' \
    "${url}TKalvoroMethods/%22SetTranslation%22/0/club/operator/$lang" >/dev/null
done

export ORVANE_HOME=$work/home
"$build/src/orvane" /sfset ServiceAddress="$url" StatisticsConsent=2 >/dev/null
mkdir -p "$out"
cat > "$work/take.sh" <<'TAKE'
#!/usr/bin/env bash
set -euo pipefail
shot() {  # program argument, window title, picture
  "$TOOL" "$1" > "$WORK/$1.log" 2>&1 &
  local pid=$! window=
  for _ in $(seq 150); do
    window=$(xdotool search --name "^$2\$" 2>/dev/null | head -n1) && [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "service-screenshots: '$2' did not come up" >&2; cat "$WORK/$1.log" >&2; kill "$pid"; exit 1; }
  sleep 2
  import -window "$window" "$3"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
}
shot sellanguage 'Select language' "$OUT/sellanguage.png"
shot newversion 'Orvane installation' "$OUT/newversion.png"
TAKE
TOOL=$build/tools/servicewindows/orvane-servicewindows WORK=$work OUT=$out \
  xvfb-run -a -s "-screen 0 1024x768x24" bash "$work/take.sh"
echo "service-screenshots: wrote $out/sellanguage.png and $out/newversion.png"

#!/usr/bin/env bash
# Builds the Debian packages from a built tree (scripts/package.sh --built) and checks what
# an installation would get: the files and their modes, the dependencies, the systemd unit,
# the maintainer scripts, the manual pages, the desktop entry and metadata, lintian; and
# that the packaged program reads its data from the package's share/orvane.
#   check_packages.sh BUILD_DIR
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: check_packages.sh BUILD_DIR}" && pwd)
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

for tool in cpack dpkg-deb dpkg-shlibdeps lintian appstreamcli desktop-file-validate man systemd-analyze readelf; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/install-deps.sh installs it)"; exit 1; }
done

ORVANE_BUILD_DIR=$build bash "$root/scripts/package.sh" --built || { echo "FAIL: scripts/package.sh"; exit 1; }
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")-1
arch=$(dpkg --print-architecture)
program=$build/packages/orvane_${version}_${arch}.deb
service=$build/packages/orvane-service_${version}_${arch}.deb
for deb in "$program" "$service"; do
  [ -f "$deb" ] || { echo "FAIL: no $deb"; ls "$build/packages" >&2; exit 1; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# ---- contents: exactly these files, root's, with these modes ------------------------------
contents() { dpkg-deb -c "$1" | awk '$1 !~ /^d/ {sub(/^\.\//, "/", $6); print $1, $2, $6}' | sort; }
expect_program="-rw-r--r-- root/root /usr/share/applications/orvane.desktop
-rw-r--r-- root/root /usr/share/doc/orvane/changelog.Debian.gz
-rw-r--r-- root/root /usr/share/doc/orvane/copyright
-rw-r--r-- root/root /usr/share/icons/hicolor/scalable/apps/orvane.svg
-rw-r--r-- root/root /usr/share/man/man1/orvane.1.gz
-rw-r--r-- root/root /usr/share/metainfo/org.orvane.orvane.metainfo.xml
-rw-r--r-- root/root /usr/share/orvane/NGCRevised.txt
-rw-r--r-- root/root /usr/share/orvane/TabConstell.csv
-rw-r--r-- root/root /usr/share/orvane/TabIndex.csv
-rw-r--r-- root/root /usr/share/orvane/TabStarAlign.csv
-rwxr-xr-x root/root /usr/bin/orvane"
expect_service="-rw-r--r-- root/root /usr/lib/systemd/system/orvane-service.service
-rw-r--r-- root/root /usr/share/doc/orvane-service/changelog.Debian.gz
-rw-r--r-- root/root /usr/share/doc/orvane-service/copyright
-rw-r--r-- root/root /usr/share/man/man8/orvane-service.8.gz
-rwxr-xr-x root/root /usr/bin/orvane-service"
for pair in "program:$program" "service:$service"; do
  name=${pair%%:*} deb=${pair#*:}
  expected=expect_$name
  got=$(contents "$deb")
  if [ "$got" = "$(sort <<<"${!expected}")" ]; then pass "$name: files"; else
    fail "$name: files differ (- expected, + packaged)"; diff <(sort <<<"${!expected}") <(echo "$got") | sed -n '3,$p'
  fi
done

mkdir -p "$work/program" "$work/service"
dpkg-deb -x "$program" "$work/program"
dpkg-deb -x "$service" "$work/service"
for f in TabIndex.csv NGCRevised.txt TabStarAlign.csv TabConstell.csv; do
  cmp -s "$root/data/$f" "$work/program/usr/share/orvane/$f" || fail "usr/share/orvane/$f is not data/$f"
done
for bin in program/usr/bin/orvane service/usr/bin/orvane-service; do
  # grep -q would end the pipe early and pipefail take readelf's SIGPIPE for "not found".
  sections=$(readelf -S "$work/$bin")
  if grep -q '\.debug_info' <<<"$sections"; then fail "$bin is not stripped"; else pass "$bin stripped"; fi
done

# ---- control fields ------------------------------------------------------------------------
field() { dpkg-deb -f "$1" "$2"; }
check_field() {  # deb field extended-regex what
  local value; value=$(field "$1" "$2")
  if grep -Eq -- "$3" <<<"$value"; then pass "$4"; else fail "$4: $2 is '$value'"; fi
}
# Found by dpkg-shlibdeps from the linked libraries: versioned, one per library.
check_field "$program" Depends '(^|, )libqt6widgets6 \(>= [^)]+\)' "orvane depends on the Qt Widgets it links"
check_field "$program" Depends '(^|, )libcfitsio10 \(>= [^)]+\)' "orvane depends on the CFITSIO it links"
check_field "$program" Depends '(^|, )libzip4 \(>= [^)]+\)' "orvane depends on the libzip it links"
check_field "$program" Depends '(^|, )libc6 \(>= [^)]+\)' "orvane depends on libc6"
check_field "$program" Depends '(^|, )astrometry\.net(,|$)' "orvane depends on astrometry.net"
check_field "$program" Depends '(^|, )libqt6sql6-sqlite(,|$)' "orvane depends on Qt's SQLite driver"
check_field "$program" Recommends '(^|, )astrometry-data-tycho2(,|$)' "orvane recommends the Tycho-2 index files"
check_field "$program" Section '^science$' "orvane's section"
check_field "$service" Depends '(^|, )libqt6network6 \(>= [^)]+\)' "orvane-service depends on the Qt network library it links"
check_field "$service" Depends '(^|, )libssl3 \(>= [^)]+\)' "orvane-service depends on the OpenSSL it links"
check_field "$service" Depends '(^|, )adduser(,|$)' "orvane-service depends on adduser"
check_field "$service" Depends '(^|, )libqt6sql6-sqlite(,|$)' "orvane-service depends on Qt's SQLite driver"
if field "$service" Depends | grep -Eq 'libqt6widgets6|astrometry'; then
  fail "orvane-service depends on the desktop program's libraries: $(field "$service" Depends)"
fi
for deb in "$program" "$service"; do
  check_field "$deb" Version "^${version//./\\.}$" "$(field "$deb" Package) version"
  check_field "$deb" Maintainer '^[^<]+ <[^@>]+@[^>]+>$' "$(field "$deb" Package) maintainer"
  check_field "$deb" Description '^[a-z].{0,78}$' "$(field "$deb" Package) description"
done

# ---- the systemd unit and the maintainer scripts --------------------------------------------
unit=$work/service/usr/lib/systemd/system/orvane-service.service
for setting in 'User=orvane-service' 'StateDirectory=orvane-service' 'NoNewPrivileges=yes' \
    'ProtectSystem=strict' 'ExecStart=/usr/bin/orvane-service serve --db /var/lib/orvane-service/service.db ' \
    'WantedBy=multi-user.target'; do
  grep -q "^$setting" "$unit" || fail "the unit has no $setting"
done
# systemd's own check (unknown or malformed settings are warnings), with the packaged program
# in the place of /usr/bin/orvane-service.
sed "s#^ExecStart=/usr/bin/orvane-service #ExecStart=$work/service/usr/bin/orvane-service #" "$unit" \
  >"$work/orvane-service.service"
if out=$(SYSTEMD_LOG_LEVEL=warning systemd-analyze verify --man=no "$work/orvane-service.service" 2>&1) \
    && [ -z "$out" ]; then
  pass "systemd-analyze verify"
else
  fail "systemd-analyze verify: $out"
fi
dpkg-deb -e "$service" "$work/control"
for script in postinst prerm postrm; do
  [ -x "$work/control/$script" ] || fail "orvane-service has no executable $script"
  sh -n "$work/control/$script" || fail "$script: syntax"
done
grep -q 'adduser --system .*orvane-service' "$work/control/postinst" || fail "postinst creates no system user"
grep -q 'deluser --system .*orvane-service' "$work/control/postrm" || fail "postrm removes no system user on purge"

# ---- manual pages: render without a complaint, and name every mode the programs know ---------
render() { LC_ALL=C.UTF-8 MANWIDTH=80 MAN_KEEP_STDERR=1 man --warnings -l "$1" 2>"$work/man.err"; }
for page in program/usr/share/man/man1/orvane.1.gz service/usr/share/man/man8/orvane-service.8.gz; do
  if render "$work/$page" >"$work/man.txt" && [ ! -s "$work/man.err" ] \
      && grep -q '^NAME' "$work/man.txt" && grep -q '^EXIT STATUS' "$work/man.txt"; then
    pass "man -l $page"
  else
    fail "man -l $page: $(cat "$work/man.err")"
  fi
done
render "$work/program/usr/share/man/man1/orvane.1.gz" >"$work/orvane.1.txt"
render "$work/service/usr/share/man/man8/orvane-service.8.gz" >"$work/orvane-service.8.txt"
# The programs' own usage texts name the modes and commands the pages must describe.
usage=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ORVANE_HOME="$work/home" \
          "$work/program/usr/bin/orvane" 2>&1 >/dev/null)
modes=$(grep -o '[[ |]/[a-z]\+' <<<"$usage" | cut -c2- | sort -u)
[ -n "$modes" ] || fail "orvane printed no usage without a display"
# Each section read whole first: grep -q on a pipe may end it early, and pipefail would take
# sed's SIGPIPE for a mode not found.
modes_section=$(sed -n '/^MODES/,/^EXIT STATUS/p' "$work/orvane.1.txt")
status_section=$(sed -n '/^EXIT STATUS/,/^ENVIRONMENT/p' "$work/orvane.1.txt")
for mode in $modes; do
  grep -qw -- "^       $mode" <<<"$modes_section" || fail "orvane(1) does not describe $mode"
  grep -qw -- "$mode" <<<"$status_section" || fail "orvane(1) gives no exit status of $mode"
done
commands=$("$work/service/usr/bin/orvane-service" 2>&1 | sed -n 's/^ *orvane-service \([a-z]\+\) .*/\1/p')
[ -n "$commands" ] || fail "orvane-service printed no usage"
for command in $commands; do
  grep -qw -- "^       $command" "$work/orvane-service.8.txt" || fail "orvane-service(8) does not describe $command"
done

# ---- desktop entry and AppStream metadata --------------------------------------------------
desktop=$work/program/usr/share/applications/orvane.desktop
if out=$(desktop-file-validate "$desktop" 2>&1) && [ -z "$out" ]; then pass "desktop-file-validate"; else
  fail "desktop-file-validate: $out"
fi
grep -qx 'Exec=/usr/bin/orvane %f' "$desktop" || fail "the desktop entry does not start /usr/bin/orvane: $(grep ^Exec "$desktop")"
metainfo=$work/program/usr/share/metainfo/org.orvane.orvane.metainfo.xml
if out=$(appstreamcli validate --no-net --pedantic "$metainfo" 2>&1); then pass "appstreamcli validate"; else
  fail "appstreamcli validate: $out"
fi
grep -q '<launchable type="desktop-id">orvane.desktop</launchable>' "$metainfo" || fail "metainfo names another desktop entry"
# Each screenshot is one of the README's pictures.
shots=$(grep -o '<image>[^<]*</image>' "$metainfo" | sed 's#.*/\([^/<]*\)</image>#\1#')
[ -n "$shots" ] || fail "metainfo has no screenshot"
for shot in $shots; do
  [ -f "$root/docs/$shot" ] && grep -q "(docs/$shot)" "$root/README.md" || fail "screenshot $shot is not a README picture"
done

# ---- lintian: no error; each warning is one the README lists with its reason -----------------
lintian --allow-root --fail-on error --tag-display-limit 0 "$program" "$service" >"$work/lintian.txt" 2>&1
lintian_status=$?
cat "$work/lintian.txt"
if [ $lintian_status -eq 0 ]; then pass "lintian: no error"; else fail "lintian: errors (above)"; fi
for tag in $(sed -n 's/^W: [^:]*: \([a-z0-9.+-]*\).*/\1/p' "$work/lintian.txt" | sort -u); do
  grep -q -- "\`$tag\`" "$root/README.md" || fail "lintian warning $tag is not explained in README"
done

# ---- the packaged program reads its data from the package, not from the build tree -----------
home=$work/home
index() { env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ORVANE_HOME="$home" "$work/program/usr/bin/orvane" /sfindex; }
# A line for every catalogue row of data/TabIndex.csv, each series by its id.
rows=$(grep -v '^#' "$root/data/TabIndex.csv" | sed -n '2,$s/^\([0-9]\+\),.*/index-\1/p')
if index >"$work/index.txt" 2>&1 && [ -n "$rows" ] \
    && [ -z "$(comm -23 <(sort <<<"$rows") <(grep -o 'index-[0-9]\+' "$work/index.txt" | sort))" ]; then
  pass "the packaged orvane lists the index catalogue from usr/share/orvane"
else
  fail "the packaged orvane /sfindex: $(head -5 "$work/index.txt")"
fi
rm -rf "$home"
mv "$work/program/usr/share/orvane" "$work/moved"
if index >"$work/index.txt" 2>&1; then
  fail "the packaged orvane found an index catalogue without usr/share/orvane: $(head -3 "$work/index.txt")"
else
  pass "without usr/share/orvane the packaged orvane has no catalogue"
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "packages checked: $(basename "$program") $(basename "$service")"

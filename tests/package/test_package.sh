#!/usr/bin/env bash
# Builds the Debian package from the build tree, checks its contents, control fields and lintian's
# verdict, installs it into a throw-away root and starts the installed program there.
set -euo pipefail
build=$1
source=$2
work=$(mktemp -d)
program=
cleanup() {
  if [ -n "$program" ]; then kill "$program" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
version=$(dpkg-parsechangelog -l "$source/packaging/changelog" -S Version)
deb=$work/out/meridex_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb (the changelog's version must be the project's); built: $(ls "$work/out")"

# Control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = meridex ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for wanted in libqt6core6 libqt6widgets6 libqt6network6 libqt6sql6 libqt6sql6-sqlite libqt6multimedia6 \
    libzip4 libgmime-3.0-0 libssl3 libsqlite3-0 libc6; do
  grep -qE "(^|, )$wanted( |,|$)" <<<"$depends" || fail "Depends lacks $wanted: $depends"
done
recommends=$(field Recommends)
for wanted in xvfb wine; do
  grep -qE "(^|, )$wanted( |,|$)" <<<"$recommends" || fail "Recommends lacks $wanted: $recommends"
done
# Every dependency is a package of this system: nothing but meridex itself would be installed (or
# upgraded, or reinstalled: a copy of it may be installed on this machine).
apt-get -s -o Debug::NoLocking=1 --no-install-recommends install "$deb" >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log"; fail "dependencies cannot be met"; }
if grep -E '^(Inst|Remv) ' "$work/apt.log" | grep -qv '^Inst meridex '; then
  cat "$work/apt.log"; fail "dependencies not installed here"
fi

# Contents: the fixed files, the whole shared set of an install, nothing that enables the service.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $1, $2, $6 }' | sort >"$work/contents"
for entry in "-rwxr-xr-x root/root usr/bin/meridex" "-rwxr-xr-x root/root usr/bin/onec-sim" \
    "-rw-r--r-- root/root usr/lib/systemd/system/Meridex.service" \
    "-rw-r--r-- root/root usr/share/applications/meridex.desktop" \
    "-rw-r--r-- root/root usr/share/icons/hicolor/scalable/apps/meridex.svg" \
    "-rw-r--r-- root/root usr/share/man/man1/meridex.1.gz" "-rw-r--r-- root/root usr/share/man/ru/man1/meridex.1.gz" \
    "-rw-r--r-- root/root usr/share/man/man1/onec-sim.1.gz" "-rw-r--r-- root/root usr/share/doc/meridex/copyright" \
    "-rw-r--r-- root/root usr/share/doc/meridex/changelog.gz" "-rw-r--r-- root/root usr/share/meridex/Help/index.html" \
    "-rwxr-xr-x root/root usr/lib/meridex/meridex-launch.exe"; do
  grep -qxF -- "$entry" "$work/contents" || { cat "$work/contents"; fail "missing: $entry"; }
done
if grep -qE ' (etc/|usr/lib/systemd/system/.*\.wants/)' "$work/contents"; then
  fail "the package must not enable the service: $(grep -E ' etc/|\.wants/' "$work/contents")"
fi
cmake --install "$build" --prefix "$work/stage/usr" >/dev/null
(cd "$work/stage" && find usr/share/meridex usr/lib/meridex -type f | sort) >"$work/shared.installed"
awk '{ print $3 }' "$work/contents" | grep -E '^usr/(share|lib)/meridex/' | sort >"$work/shared.packaged" || true
diff -u "$work/shared.installed" "$work/shared.packaged" || fail "the files of an install and of the package differ"
# The maintainer scripts, executable, and none before the unpacking.
dpkg-deb --ctrl-tarfile "$deb" | tar -tv | awk '{ print $1, $NF }' | sed 's|\./||' | sort >"$work/control"
for script in postinst prerm postrm; do
  grep -qx -- "-rwxr-xr-x $script" "$work/control" || { cat "$work/control"; fail "no executable $script"; }
done
if grep -q preinst "$work/control"; then fail "a preinst: $(cat "$work/control")"; fi
for script in postinst prerm postrm; do
  dpkg-deb --ctrl-tarfile "$deb" | tar -xO "./$script" | sh -n || fail "$script does not parse"
done

# lintian: no errors and no warnings.
lintian --fail-on error,warning --display-level '>=warning' "$deb" >"$work/lintian.log" 2>&1 \
  || { cat "$work/lintian.log"; fail "lintian reports errors or warnings"; }
grep -v 'running with root privileges' "$work/lintian.log" || true

# Installed into a throw-away root; its files are the package's, the binaries stripped. The maintainer
# scripts run outside it with DPKG_ROOT set, as for any root without a shell of its own; no systemd runs
# there, and the host's is never told.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
in_root() {
  dpkg --root="$root" --force-script-chrootless --force-depends --log=/dev/null "$@" >"$work/dpkg.log" 2>&1 \
    || { cat "$work/dpkg.log"; fail "dpkg --root $*"; }
}
listing() { (cd "$root" && find . -path ./var/lib/dpkg -prune -o -print | sort); }
listing >"$work/before"
in_root -i "$deb"
dpkg --root="$root" -s meridex | grep -q '^Status: install ok installed' || fail "not installed in the root"
[ ! -e "$root/etc/systemd/system/multi-user.target.wants/Meridex.service" ] || fail "the install enabled the service"
cmp "$root/usr/lib/systemd/system/Meridex.service" "$source/packaging/Meridex.service" || fail "unit differs"
file "$root/usr/bin/meridex" | grep -q ', stripped' || fail "meridex not stripped"
set +e
"$root/usr/bin/onec-sim" >/dev/null 2>&1
status=$?
set -e
[ "$status" = 64 ] || fail "installed onec-sim without arguments: status $status"

# The installed program keeps its settings in the user's data folder, not beside /usr/bin.
home=$work/home
mkdir -p "$home" "$work/run" "$work/units"
chmod 700 "$work/run"
env -u MERIDEX_HOME -u XDG_DATA_HOME HOME="$home" XDG_RUNTIME_DIR="$work/run" XDG_CONFIG_HOME="$home/.config" \
  MERIDEX_UNIT_DIR="$work/units" QT_QPA_PLATFORM=offscreen MERIDEX_TRACE_REQUESTS=1 \
  "$root/usr/bin/meridex" >"$work/meridex.out" 2>"$work/meridex.err" &
program=$!
for _ in $(seq 1 100); do
  grep -q '^ready' "$work/meridex.out" && break
  sleep 0.1
done
grep -q '^ready program shown' "$work/meridex.out" || { cat "$work/meridex.out" "$work/meridex.err"; fail "not ready"; }
kill -TERM "$program"
wait "$program" || fail "ended with status $?"
program=
for file in bases.mdb Meridex.ini; do
  [ -f "$home/.local/share/meridex/$file" ] || fail "no $file in ~/.local/share/meridex: $(ls -R "$home")"
done
[ ! -e "$root/usr/bin/bases.mdb" ] || fail "settings written beside the executable"

# The administrator enables the service, which then keeps its files in its state folder.
link=$root/etc/systemd/system/multi-user.target.wants/Meridex.service
if command -v systemctl >/dev/null 2>&1; then
  systemctl --root="$root" --quiet enable Meridex.service || fail "systemctl --root enable"
else
  mkdir -p "$(dirname "$link")" && ln -s /usr/lib/systemd/system/Meridex.service "$link"
fi
[ -L "$link" ] || fail "not enabled: no $link"
mkdir -p "$root/var/lib/meridex/Logs" && touch "$root/var/lib/meridex/bases.mdb" "$root/var/lib/meridex/Logs/x.txt"

# Removed: the program and its unit go and the unit is disabled; the service's settings stay.
in_root -r meridex
[ ! -e "$root/usr/bin/meridex" ] || fail "meridex left after remove"
[ ! -L "$link" ] || fail "the unit is still enabled after remove"
[ -f "$root/var/lib/meridex/bases.mdb" ] || fail "remove took the service's settings"
# Purged: nothing of it is left but what the system's own tools keep for every package.
in_root -P meridex
[ ! -e "$root/var/lib/meridex" ] || fail "purge left /var/lib/meridex"
dpkg --root="$root" -s meridex >/dev/null 2>&1 && fail "still known to dpkg after purge"
listing >"$work/after"
left=$(comm -13 "$work/before" "$work/after" | grep -vxE '\./(etc|etc/systemd|etc/systemd/system|var/lib/systemd)' || true)
[ -z "$left" ] || fail "left after purge: $left"
echo "package $deb: contents, control fields, lintian, and an install, remove and purge in a throw-away root are fine"

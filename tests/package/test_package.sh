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
# Every dependency is a package of this system: nothing but meridex itself would be installed.
apt-get -s -o Debug::NoLocking=1 --no-install-recommends install "$deb" >"$work/apt.log" 2>&1 \
  || { cat "$work/apt.log"; fail "dependencies cannot be met"; }
grep -q '^0 upgraded, 1 newly installed' "$work/apt.log" || { cat "$work/apt.log"; fail "dependencies not installed here"; }

# Contents: the fixed files, the whole shared set of an install, nothing that enables the service.
dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $1, $2, $6 }' | sort >"$work/contents"
for entry in "-rwxr-xr-x root/root usr/bin/meridex" "-rwxr-xr-x root/root usr/bin/onec-sim" \
    "-rw-r--r-- root/root usr/lib/systemd/system/Meridex.service" \
    "-rw-r--r-- root/root usr/share/applications/meridex.desktop" \
    "-rw-r--r-- root/root usr/share/icons/hicolor/scalable/apps/meridex.svg" \
    "-rw-r--r-- root/root usr/share/man/man1/meridex.1.gz" "-rw-r--r-- root/root usr/share/man/ru/man1/meridex.1.gz" \
    "-rw-r--r-- root/root usr/share/man/man1/onec-sim.1.gz" "-rw-r--r-- root/root usr/share/doc/meridex/copyright" \
    "-rw-r--r-- root/root usr/share/doc/meridex/changelog.gz" "-rw-r--r-- root/root usr/share/meridex/Help/index.html" \
    "-rwxr-xr-x root/root usr/share/meridex/meridex-launch.exe"; do
  grep -qxF -- "$entry" "$work/contents" || { cat "$work/contents"; fail "missing: $entry"; }
done
if grep -qE ' (etc/|usr/lib/systemd/system/.*\.wants/)' "$work/contents"; then
  fail "the package must not enable the service: $(grep -E ' etc/|\.wants/' "$work/contents")"
fi
cmake --install "$build" --prefix "$work/stage/usr" >/dev/null
(cd "$work/stage" && find usr/share/meridex -type f | sort) >"$work/shared.installed"
awk '{ print $3 }' "$work/contents" | grep '^usr/share/meridex/' >"$work/shared.packaged" || true
diff -u "$work/shared.installed" "$work/shared.packaged" || fail "the shared files of an install and of the package differ"
# No maintainer scripts: nothing runs at install, and the service stays off.
dpkg-deb --ctrl-tarfile "$deb" | tar -t >"$work/control"
if grep -qE 'preinst|postinst|prerm|postrm' "$work/control"; then fail "maintainer scripts: $(cat "$work/control")"; fi

# lintian: no errors.
lintian --fail-on error --display-level '>=warning' "$deb" >"$work/lintian.log" 2>&1 \
  || { cat "$work/lintian.log"; fail "lintian reports errors"; }
grep -v 'running with root privileges' "$work/lintian.log" || true

# Installed into a throw-away root; its files are the package's, the binaries stripped.
root=$work/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
dpkg --root="$root" --force-depends --log=/dev/null -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --root"; }
dpkg --root="$root" -s meridex | grep -q '^Status: install ok installed' || fail "not installed in the root"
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
echo "package $deb: contents, control fields, lintian and an install into a throw-away root are fine"

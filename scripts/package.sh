#!/usr/bin/env bash
# Builds the Debian package meridex_<version>_amd64.deb in build-package/ (or $MERIDEX_PACKAGE_DIR) and
# checks it with lintian. Install it with: apt install ./build-package/meridex_*_amd64.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MERIDEX_PACKAGE_DIR:-$root/build-package}
bash "$root/scripts/setup.sh" --package
MERIDEX_BUILD_DIR=$build MERIDEX_BUILD_TARGET= bash "$root/scripts/build.sh" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX=/usr -DMERIDEX_BUILD_TESTS=OFF -DMERIDEX_BUILD_BENCH=OFF "$@"
(cd "$build" && cpack -G DEB >/dev/null)
version=$(dpkg-parsechangelog -l "$root/packaging/changelog" -S Version)
deb=$build/meridex_${version}_amd64.deb
# An error or a warning of lintian fails the build of the package.
lintian --fail-on error,warning "$deb" 2> >(grep -v 'running with root privileges' >&2)
echo "$deb"

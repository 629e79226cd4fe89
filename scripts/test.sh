#!/usr/bin/env bash
# Installs what is needed, builds Meridex with its tests (warnings are errors) and runs the whole suite.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MERIDEX_BUILD_DIR:-$root/build}
bash "$root/scripts/build.sh" -DMERIDEX_WERROR=ON -DMERIDEX_BUILD_TESTS=ON -DMERIDEX_BUILD_BENCH=ON
cd "$build"
ctest --output-on-failure --parallel "$(( $(nproc) * 2 ))" "$@"

#!/usr/bin/env bash
# Installs what the tests need (scripts/setup.sh --tests), builds Meridex with its tests (warnings are
# errors), runs the whole suite and then the fuzz targets for a short while.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MERIDEX_BUILD_DIR:-$root/build}
bash "$root/scripts/setup.sh" --tests
bash "$root/scripts/build.sh" -DMERIDEX_WERROR=ON -DMERIDEX_BUILD_TESTS=ON -DMERIDEX_BUILD_BENCH=ON
cd "$build"
ctest --output-on-failure --parallel "$(( $(nproc) * 2 ))" "$@"
# Then every fuzz target for a bounded time (MERIDEX_FUZZ_SECONDS each, 0 for none).
fuzz_seconds=${MERIDEX_FUZZ_SECONDS:-30}
if [ "$fuzz_seconds" != 0 ]; then
  bash "$root/scripts/fuzz.sh" "$fuzz_seconds"
fi

#!/usr/bin/env bash
# Installs what running needs (scripts/setup.sh), builds Meridex and starts it. Arguments go to the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/build.sh" -DMERIDEX_BUILD_TESTS=OFF -DMERIDEX_BUILD_BENCH=OFF
exec "${MERIDEX_BUILD_DIR:-$root/build}/bin/meridex" "$@"

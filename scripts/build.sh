#!/usr/bin/env bash
# Configures and builds Meridex into ./build (or $MERIDEX_BUILD_DIR), all of it or the target
# $MERIDEX_BUILD_TARGET. Extra arguments go to CMake. Installs what building needs (scripts/setup.sh);
# the other groups are the callers' to ask for.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"
build=${MERIDEX_BUILD_DIR:-$root/build}
generator=()
if command -v ninja >/dev/null 2>&1 && [ ! -f "$build/Makefile" ]; then
  generator=(-G Ninja)
fi
target=()
if [ -n "${MERIDEX_BUILD_TARGET:-}" ]; then
  target=(--target "$MERIDEX_BUILD_TARGET")
fi
cmake -S "$root" -B "$build" "${generator[@]}" "$@" >/dev/null
if ! cmake --build "$build" "${target[@]}" --parallel "$(nproc)"; then
  # After an update that adds Qt classes, CMake's moc step can keep a stale state; one rebuild of it helps.
  find "$build" -path '*_autogen*' -name timestamp -delete
  cmake --build "$build" "${target[@]}" --parallel "$(nproc)"
fi

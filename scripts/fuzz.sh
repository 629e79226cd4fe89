#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer and the sanitizers into build-fuzz/ (or
# $MERIDEX_FUZZ_BUILD_DIR) and runs each for the given number of seconds (default 30), as many at
# once as there are processors. Inputs that make a target fail are kept in build-fuzz/findings/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=${MERIDEX_FUZZ_BUILD_DIR:-$root/build-fuzz}
bash "$root/scripts/setup.sh" --tests
MERIDEX_BUILD_DIR=$build MERIDEX_BUILD_TARGET=meridex_fuzzers bash "$root/scripts/build.sh" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" -DMERIDEX_BUILD_FUZZ=ON \
  -DMERIDEX_BUILD_TESTS=OFF -DMERIDEX_BUILD_BENCH=OFF

targets=(zip mime ini ones_log streams replies)
mkdir -p "$build/findings" "$build/logs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
run() {
  local target=$1
  # The committed seeds stay as they are; what the run adds goes to a corpus of the build.
  local corpus="$build/corpus/$target"
  mkdir -p "$corpus"
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=65536 \
    -print_final_stats=1 -artifact_prefix="$build/findings/$target-" "$corpus" "$root/tests/fuzz/corpus/$target" \
    >"$build/logs/$target.log" 2>&1
}
export -f run
export build root seconds
status=0
printf '%s\n' "${targets[@]}" | xargs -P "$(nproc)" -I{} bash -c 'run {}' || status=$?
for target in "${targets[@]}"; do
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/logs/$target.log" | grep -o '[0-9]*$' || true)
  found=$(ls "$build/findings" | grep -c "^$target-" || true)
  echo "fuzz_$target: ${runs:-?} inputs, $found findings"
done
if [ "$status" -ne 0 ]; then
  echo "A fuzz target failed; see $build/logs and $build/findings." >&2
  for target in "${targets[@]}"; do
    grep -q -E 'ERROR|FUZZ_CHECK|runtime error' "$build/logs/$target.log" && tail -40 "$build/logs/$target.log" >&2
  done
  exit 1
fi

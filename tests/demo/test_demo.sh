#!/usr/bin/env bash
# The demo as a newcomer runs it without a display, asked to end after its first full cycle: it ends
# by itself, with no error in the history, and the records have travelled both ways.
set -euo pipefail
source=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

set +e
TMPDIR=$work env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM bash "$source/scripts/demo.sh" --once --keep \
  >"$work/demo.out" 2>&1
status=$?
set -e
cat "$work/demo.out"
[ "$status" = 0 ] || fail "demo ended with status $status"
demo=$(find "$work" -maxdepth 1 -name 'meridex-demo.*' -type d)
[ -n "$demo" ] || fail "no demo folder"
if pgrep -f "$demo/" >/dev/null; then fail "a program of the demo still runs: $(pgrep -af "$demo/")"; fi

# The records, read from the bases themselves: "id<TAB>origin<TAB>text".
has() { awk -F'\t' -v origin="$2" '$2 == origin { found = 1 } END { exit !found }' "$demo/bases/$1/onec-sim-records.txt"; }
has central ТУЛ || fail "the central base has no record of Тула"
has central РЯЗ || fail "the central base has no record of Рязань"
has tula ЦБ || fail "Тула has no record of the central base"
has ryazan ЦБ || fail "Рязань has no record of the central base"
grep -q 'Прайс-лист на декабрь' "$demo/bases/tula/onec-sim-records.txt" || fail "the price list did not reach Тула"

# The history came on standard output, and it holds no error.
grep -q '\[Центральный офис\] - Выход с процесса загрузки' "$work/demo.out" || fail "no history in the output"
if grep -q '^!!!' "$work/demo.out"; then fail "errors in the history: $(grep '^!!!' "$work/demo.out")"; fi
grep -q 'Записи прошли в обе стороны' "$work/demo.out" || fail "the demo did not say that the records travelled"

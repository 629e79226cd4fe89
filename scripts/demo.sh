#!/usr/bin/env bash
# A two-minute demonstration: a central base and two branch bases of onec-sim (the stand-in for 1C)
# exchange their records through a folder on a schedule, driven by Meridex in a fresh program folder.
#
#   bash scripts/demo.sh          builds when needed, runs until Ctrl+C (window with a display, else
#                                 headless with the history on standard output)
#   bash scripts/demo.sh --once   ends by itself once the records have travelled both ways
#   --keep                        leaves the demo folder in place afterwards
#
# MERIDEX_BIN_DIR names a folder with meridex, onec-sim and meridex-demo-setup already built.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
once=0
keep=0
for argument in "$@"; do
  case $argument in
    --once) once=1 ;;
    --keep) keep=1 ;;
    *) echo "Неизвестный ключ: $argument (есть --once и --keep)" >&2; exit 64 ;;
  esac
done

bin=${MERIDEX_BIN_DIR:-${MERIDEX_BUILD_DIR:-$root/build}/bin}
if [ -z "${MERIDEX_BIN_DIR:-}" ] && [ ! -x "$bin/meridex-demo-setup" -o ! -x "$bin/meridex" -o ! -x "$bin/onec-sim" ]; then
  bash "$root/scripts/build.sh" -DMERIDEX_BUILD_TESTS=OFF -DMERIDEX_BUILD_BENCH=OFF
fi
for program in meridex onec-sim meridex-demo-setup; do
  [ -x "$bin/$program" ] || { echo "Нет программы $bin/$program: соберите проект (bash scripts/build.sh)." >&2; exit 1; }
done

minutes=2
demo=$(mktemp -d "${TMPDIR:-/tmp}/meridex-demo.XXXXXX")
pid=
finish() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  fi
  if [ "$keep" = 1 ]; then
    echo "Папка демонстрации оставлена: $demo"
  else
    rm -rf "$demo"
  fi
}
trap finish EXIT
trap 'exit 130' INT TERM

# Lines "id<TAB>name<TAB>code<TAB>folder", the central base first.
"$bin/meridex-demo-setup" "$demo" "$bin/onec-sim" "$minutes" >"$demo/bases.txt"
declare -a ids names codes folders
while IFS=$'\t' read -r id name code folder; do
  ids+=("$id"); names+=("$name"); codes+=("$code"); folders+=("$folder")
done <"$demo/bases.txt"

env=(MERIDEX_HOME="$demo/home" MERIDEX_UNIT_DIR="$demo/units" MERIDEX_TRACE_REQUESTS=1)
headless=0
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
  env+=(QT_QPA_PLATFORM=offscreen)
fi

cat <<EOF
Демонстрация Меридекса в $demo
  ${names[0]} (код ${codes[0]}) и филиалы ${names[1]} (${codes[1]}), ${names[2]} (${codes[2]})
  обмениваются через папку $demo/exchange каждые $minutes мин.;
  1С заменяет onec-sim, записи баз лежат в bases/*/onec-sim-records.txt.
  Центральная база сразу отправляет первый пакет, через 20 с филиалы загружают его и
  выгружают свои записи, через 40 с их загружает центральная база.
EOF
if [ "$headless" = 1 ]; then
  echo "Дисплея нет: Меридекс работает без окна, его история обмена - ниже."
else
  echo "Смотрите в окне Меридекса историю обмена и времена последней загрузки и выгрузки баз."
fi
[ "$once" = 1 ] || echo "Остановить: Ctrl+C."
echo

# The history reaches standard error in a headless run; the trace lines ("ready", "request") stay in a file.
env "${env[@]}" "$bin/meridex" 2> >(tee -a "$demo/history.txt") >"$demo/meridex.out" &
pid=$!
for _ in $(seq 1 150); do
  grep -q '^ready' "$demo/meridex.out" 2>/dev/null && break
  if ! kill -0 "$pid" 2>/dev/null; then
    echo "Меридекс не запустился:" >&2
    cat "$demo/meridex.out" >&2
    exit 1
  fi
  sleep 0.2
done
grep -q '^ready' "$demo/meridex.out" || { echo "Меридекс не ответил за 30 с." >&2; exit 1; }

# The central base's first package, asked for as from the command line of a second start.
env "${env[@]}" "$bin/meridex" /WRITE "${ids[0]}" >/dev/null

# Records of other bases that have arrived in base i, one "origin<TAB>text" line each.
arrived() {
  awk -F'\t' -v own="${codes[$1]}" 'NF >= 3 && $2 != own { print $2 "\t" $3 }' "${folders[$1]}/onec-sim-records.txt" \
    2>/dev/null | sort
}
travelled() {
  local i
  for i in 1 2; do
    arrived 0 | grep -q "^${codes[$i]}"$'\t' || return 1
    arrived "$i" | grep -q "^${codes[0]}"$'\t' || return 1
  done
}
declare -A shown
report() {
  local i origin text
  for i in 0 1 2; do
    while IFS=$'\t' read -r origin text; do
      [ -n "$origin" ] || continue
      if [ -z "${shown[$i|$origin|$text]:-}" ]; then
        shown[$i|$origin|$text]=1
        echo ">>> ${names[$i]} получил запись базы $origin: $text"
      fi
    done < <(arrived "$i")
  done
}

# One cycle takes about 50 s; a full schedule period more covers a slow machine.
deadline=$((SECONDS + 60 * minutes + 120))
while kill -0 "$pid" 2>/dev/null; do
  report
  if [ "$once" = 1 ] && travelled; then
    echo
    echo "Записи прошли в обе стороны: центр получил записи филиалов, филиалы - записи центра."
    exit 0
  fi
  if [ "$once" = 1 ] && [ "$SECONDS" -ge "$deadline" ]; then
    echo "Записи не дошли за $((60 * minutes + 120)) с." >&2
    exit 1
  fi
  sleep 2
done
wait "$pid" || true
pid=
echo "Меридекс завершился." >&2
[ "$once" = 0 ]

#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Meridex need.
# Idempotent: when everything is present it only asks dpkg and returns.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config clang-format
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-multimedia-dev libqt6sql6-sqlite
  libzip-dev zlib1g-dev libgmime-3.0-dev libssl-dev libsqlite3-dev libbenchmark-dev
  fonts-dejavu-core qt6-translations-l10n
  # test servers and reference tools
  dovecot-core dovecot-pop3d python3 python3-aiosmtpd python3-pyftpdlib ftp-proxy
  openssl curl unzip zip sqlite3 python3-minimal
  # the Windows 1C under Wine, its launcher and the Windows stand-in of the tests
  wine wine32:i386 wine64 gcc-mingw-w64-i686 xvfb xauth locales
  # fuzz targets: clang with libFuzzer and the sanitizers' runtimes
  clang libclang-rt-14-dev llvm
  # the Debian package and its checks
  dpkg-dev lintian
)

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
apt_lock=(-o DPkg::Lock::Timeout=600)

# 1C 7.7 is a 32-bit Windows program: Wine runs it only from the i386 packages.
need_update=0
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo_cmd[@]}" apt-get "${apt_lock[@]}" update -q
  "${sudo_cmd[@]}" apt-get "${apt_lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
elif [ "$need_update" -eq 1 ]; then
  "${sudo_cmd[@]}" apt-get "${apt_lock[@]}" update -q
fi

# Wine gives a Windows program the Russian code page only under a Russian locale.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
  "${sudo_cmd[@]}" sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen
fi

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
  # the Debian package and its checks
  dpkg-dev lintian
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# Another apt run may hold the lock for a while.
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 update -q
"${sudo_cmd[@]}" apt-get -o DPkg::Lock::Timeout=600 install -y -q --no-install-recommends "${missing[@]}"

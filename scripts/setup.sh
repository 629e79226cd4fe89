#!/usr/bin/env bash
# Installs the Debian packages Meridex needs, in groups:
#   bash scripts/setup.sh            building and running it (scripts/run.sh, scripts/build.sh)
#   bash scripts/setup.sh --wine     and the real 1C under Wine (Wine, its 32-bit part, the launcher's
#                                    compiler, the Russian locale)
#   bash scripts/setup.sh --package  and the Debian package (scripts/package.sh)
#   bash scripts/setup.sh --tests    all of the above and what the tests need (scripts/test.sh)
# Idempotent: when everything is present it only asks dpkg and returns. A server installed for the
# tests is neither started nor enabled at boot: the tests start their own.
set -euo pipefail

# Building and running.
run_packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-multimedia-dev libqt6sql6-sqlite
  libzip-dev zlib1g-dev libgmime-3.0-dev libssl-dev libsqlite3-dev
  fonts-dejavu-core qt6-translations-l10n
)
# The Windows 1C under Wine and its launcher.
wine_packages=(
  wine wine32:i386 wine64 gcc-mingw-w64-i686 xvfb xauth locales
)
# The Debian package and its checks; it carries the launcher.
package_packages=(
  dpkg-dev lintian file gcc-mingw-w64-i686
)
# The tests (servers are kept off at boot whatever the package), the benchmarks and the fuzz targets.
test_packages=(
  # test servers and reference tools
  dovecot-core dovecot-pop3d python3 python3-aiosmtpd python3-pyftpdlib ftp-proxy postfix
  openssl curl unzip zip sqlite3 python3-minimal
  # test FTP servers: vsftpd (virtual users through pam_userdb, whose file perl writes), and the
  # libraries of proftpd and pure-ftpd, which conflict with vsftpd as packages and run unpacked
  vsftpd perl libhiredis0.14 libmemcached11 libmemcachedutil2 libsodium23 python3-openssl
  # the format check and the benchmarks
  clang-format libbenchmark-dev
  # the window captions as the X server holds them
  x11-utils
  # fuzz targets: clang with libFuzzer and the sanitizers' runtimes
  clang libclang-rt-14-dev llvm
)

groups=(run)
for argument in "$@"; do
  case $argument in
    --wine) groups+=(wine) ;;
    --package) groups+=(package) ;;
    --tests) groups+=(wine package test) ;;
    *) echo "Неизвестный ключ: $argument (есть --wine, --package и --tests)" >&2; exit 64 ;;
  esac
done

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
apt_lock=(-o DPkg::Lock::Timeout=600)

wants() { [[ " ${groups[*]} " == *" $1 "* ]]; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

# 1C 7.7 is a 32-bit Windows program: Wine runs it only from the i386 packages.
need_update=0
if wants wine && ! dpkg --print-foreign-architectures | grep -qx i386; then
  "${sudo_cmd[@]}" dpkg --add-architecture i386
  need_update=1
fi

missing=()
missing_tests=()
for group in "${groups[@]}"; do
  declare -n list="${group}_packages"
  for p in "${list[@]}"; do
    if ! installed "$p" && [[ " ${missing[*]} " != *" $p "* ]]; then
      missing+=("$p")
      [ "$group" != test ] || missing_tests+=("$p")
    fi
  done
  unset -n list
done

# A server that the tests start themselves: Debian's package would start it now and at every boot.
keep_off() {
  local package path unit
  for package in "$@"; do
    while IFS= read -r path; do
      case $path in
        /lib/systemd/system/*.service | /lib/systemd/system/*.socket | \
          /usr/lib/systemd/system/*.service | /usr/lib/systemd/system/*.socket)
          unit=${path##*/}
          if command -v systemctl >/dev/null 2>&1; then
            # Works without a running systemd too; stopping needs one.
            "${sudo_cmd[@]}" systemctl --quiet disable "$unit" 2>/dev/null || true
            if [ -d /run/systemd/system ]; then "${sudo_cmd[@]}" systemctl --quiet stop "$unit" 2>/dev/null || true; fi
          else
            "${sudo_cmd[@]}" find /etc/systemd/system -path "*.wants/$unit" -type l -delete 2>/dev/null || true
          fi
          ;;
        /etc/init.d/*)
          "${sudo_cmd[@]}" update-rc.d "${path##*/}" disable >/dev/null 2>&1 || true
          ;;
      esac
    done < <(dpkg-query -L "$package" 2>/dev/null)
  done
}

policy=/usr/sbin/policy-rc.d
own_policy=0
drop_policy() { if [ "$own_policy" = 1 ]; then "${sudo_cmd[@]}" rm -f "$policy"; fi; }
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  # The tests run postfix from a folder of their own; the machine gets no mail system of its own.
  if printf '%s\n' "${missing[@]}" | grep -qx postfix; then
    echo "postfix postfix/main_mailer_type select No configuration" | "${sudo_cmd[@]}" debconf-set-selections
  fi
  if [ ${#missing_tests[@]} -gt 0 ] && [ ! -e "$policy" ]; then
    # No daemon starts while the packages are installed (deb-systemd-invoke and invoke-rc.d ask this).
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee "$policy" >/dev/null
    "${sudo_cmd[@]}" chmod 755 "$policy"
    own_policy=1
    trap drop_policy EXIT
  fi
  "${sudo_cmd[@]}" apt-get "${apt_lock[@]}" update -q
  "${sudo_cmd[@]}" apt-get "${apt_lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
  drop_policy
  own_policy=0
  keep_off "${missing_tests[@]}"
elif [ "$need_update" -eq 1 ]; then
  "${sudo_cmd[@]}" apt-get "${apt_lock[@]}" update -q
fi

# Wine gives a Windows program the Russian code page only under a Russian locale.
if wants wine && ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf8'; then
  "${sudo_cmd[@]}" sed -i 's/^# *ru_RU.UTF-8 UTF-8/ru_RU.UTF-8 UTF-8/' /etc/locale.gen
  grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen || echo 'ru_RU.UTF-8 UTF-8' | "${sudo_cmd[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo_cmd[@]}" locale-gen
fi

# Test FTP servers that conflict with vsftpd as packages: their packages unpacked into a folder of
# their own each, from which the tests run them (tests/support, MERIDEX_TEST_SERVERS_DIR).
test_servers=/var/cache/meridex/test-servers
if wants test; then
  for p in proftpd-core pure-ftpd; do
    [ -f "$test_servers/$p/.unpacked" ] && continue
    download=$(mktemp -d)
    (cd "$download" && "${sudo_cmd[@]}" apt-get -q -o APT::Sandbox::User=root download "$p")
    "${sudo_cmd[@]}" rm -rf "$test_servers/$p"
    "${sudo_cmd[@]}" mkdir -p "$test_servers/$p"
    "${sudo_cmd[@]}" dpkg -x "$download"/"$p"_*.deb "$test_servers/$p"
    "${sudo_cmd[@]}" touch "$test_servers/$p/.unpacked"
    "${sudo_cmd[@]}" rm -rf "$download"
  done
fi

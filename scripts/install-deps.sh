#!/usr/bin/env bash
# Installs every Debian package that building, testing, the simulated dispenser and the GUI need.
# Safe to run again: packages already present are left alone. With --windows it also installs
# what the Windows build needs: the mingw-w64 cross compiler, Wine to run what it builds, and the
# tools scripts/windows-deps.sh needs to build the Windows libraries from Debian's sources.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config git clang-format clang-tidy lld
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  qt6-translations-l10n
  libcurl4-openssl-dev curl
  librapidxml-dev
  libssl-dev openssl
  libsqlite3-dev
  libgtest-dev libgmock-dev
  python3 python3-pyftpdlib
  vsftpd
  xvfb xauth x11-apps imagemagick
  fonts-noto-cjk
  7zip zip unzip
  procps
)
if [ "${1:-}" = "--windows" ]; then
  PACKAGES+=(
    g++-mingw-w64-x86-64-posix wine wine64
    # Windows' own dialog font (Tahoma), which the dialogs under Wine need.
    fonts-wine
    # The Windows tests run under a Chinese locale, where Wine's ANSI code page is 936.
    locales
    dpkg-dev xz-utils
    # tclsh makes the one-file SQLite from its source tree.
    tcl
    # Qt's own translations of its standard texts, shipped in the Windows zip.
    qt6-translations-l10n
    # The Windows installer (wixl builds the MSI; msiinfo and msiextract check it).
    wixl msitools
  )
fi

# The Chinese locale for the Windows tests: Wine takes its code pages from it.
chinese_locale() {
  [ "${1:-}" = "--windows" ] || return 0
  if locale -a 2>/dev/null | grep -qix 'zh_CN.utf8'; then return 0; fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps: the locale zh_CN.UTF-8 is missing; run this script as root" >&2
    exit 1
  fi
  sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >>/etc/locale.gen
  locale-gen >/dev/null
  echo "install-deps: generated the locale zh_CN.UTF-8"
}

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  chinese_locale "${1:-}"
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages (${missing[*]}); run this script as root" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
# vsftpd's package starts a system daemon on port 21; the tests run their own instance on loopback.
if command -v systemctl >/dev/null 2>&1; then systemctl disable --now vsftpd >/dev/null 2>&1 || true; fi
if [ -x /etc/init.d/vsftpd ]; then /etc/init.d/vsftpd stop >/dev/null 2>&1 || true; fi
pkill -x vsftpd >/dev/null 2>&1 || true
echo "install-deps: installed ${missing[*]}"
chinese_locale "${1:-}"

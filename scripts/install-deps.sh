#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing lavena need, and makes sure the
# ru_RU.UTF-8 locale exists. Does nothing when all of it is already there; otherwise uses apt-get
# as root or through sudo.
#   scripts/install-deps.sh             build, run and test (with the servers the tests start)
#   scripts/install-deps.sh --package   build and check the Debian package: nothing the tests alone
#                                       need, no server
set -euo pipefail

# Building the program and its default pictures (drawn with these fonts), running it in Russian.
packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev libqt6sql6-sqlite libgl-dev qt6-translations-l10n
  libcurl4-openssl-dev libsqlite3-dev libmicrohttpd-dev libgnutls28-dev libssl-dev
  libqt6sql6-psql libpq-dev libcups2-dev qt6-serialbus-dev
  fonts-liberation fonts-dejavu-core fonts-wine locales
)
if [ "${1:-}" = --package ]; then
  packages+=(dpkg-dev lintian file python3)
else
  # What only the tests use: the servers they start on 127.0.0.1 (PostgreSQL, mail, CUPS), a
  # display of their own, and the tools that read back what the program wrote.
  packages+=(
    sqlite3 postgresql-15 postgresql-client-15 cups-daemon cups-client
    poppler-utils xvfb xdotool x11-utils imagemagick
    python3 python3-aiosmtpd openssl curl chromium python3-websocket libcpp-httplib-dev
    python3-pymodbus python3-serial socat
  )
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
else
  as_root=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  if [ "$(id -u)" -ne 0 ] && ! command -v sudo >/dev/null 2>&1; then
    echo "These packages are missing and neither root nor sudo is available: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  # Another installation running at the same moment (unattended upgrades, a second checkout) is waited for.
  lock=(-o DPkg::Lock::Timeout=600)
  "${as_root[@]}" apt-get "${lock[@]}" update -q
  "${as_root[@]}" apt-get "${lock[@]}" install -y -q --no-install-recommends "${missing[@]}"
fi

# The program and its tapes speak Russian: dates, numbers and Qt's own texts need the locale.
if ! locale -a 2>/dev/null | grep -qix 'ru_RU.utf-\?8'; then
  echo "Generating the locale ru_RU.UTF-8"
  if grep -q '^# *ru_RU.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    "${as_root[@]}" sed -i 's/^# *\(ru_RU.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  elif ! grep -q '^ru_RU.UTF-8 UTF-8' /etc/locale.gen 2>/dev/null; then
    echo 'ru_RU.UTF-8 UTF-8' | "${as_root[@]}" tee -a /etc/locale.gen >/dev/null
  fi
  "${as_root[@]}" locale-gen
fi

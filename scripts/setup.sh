#!/usr/bin/env bash
# Installs the Debian packages that are missing, and only those; safe to run
# again.
#   setup.sh          what building and running Tagora need: the compiler and
#                     CMake, Qt, SQLite, unixODBC with the SQLite driver (the
#                     demo company), the zint library, libcups (the client library only),
#                     gLabels, Chromium, Poppler, FriBidi, fonts, Qt's Hebrew
#                     translations.
#   setup.sh --tests  also what only the tests need: the servers they start
#                     for themselves (PostgreSQL and its ODBC driver, a CUPS
#                     server), zint and zbar to draw and read barcodes, and the tools
#                     that check the Debian package (dpkg-dev, lintian,
#                     desktop-file-utils).
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev qt6-translations-l10n
  libsqlite3-dev sqlite3
  unixodbc unixodbc-dev libsqliteodbc
  fonts-dejavu-core
  libzint-dev libcups2-dev chromium
  glabels glabels-data poppler-utils libfribidi-dev zlib1g-dev
)
TEST_PACKAGES=(
  odbc-postgresql postgresql
  cups cups-bsd cups-client
  zint zbar-tools
  dpkg-dev lintian desktop-file-utils
)

if [[ "${1:-}" == --tests ]]; then
  PACKAGES+=("${TEST_PACKAGES[@]}")
elif [[ -n "${1:-}" ]]; then
  echo "usage: setup.sh [--tests]" >&2
  exit 2
fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if ((${#missing[@]})); then
  SUDO=""
  if [[ $(id -u) -ne 0 ]]; then SUDO="sudo"; fi
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

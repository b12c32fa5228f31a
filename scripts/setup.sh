#!/usr/bin/env bash
# Installs what building and testing need, from Debian's packages. Safe to run again: it
# installs only what is missing.
set -euo pipefail

packages=(
  # build
  cmake ninja-build g++ pkg-config git
  libgtest-dev libgmock-dev libbenchmark-dev
  libfreetype-dev libfontconfig-dev fontconfig fonts-dejavu-core fonts-dejavu-extra
  libx11-dev libpng-dev libcairo2-dev libcups2-dev
  # the reader module that reads symbols back (--verify)
  libzxing-dev
  # the Qt layer: widgets, uic, QUiLoader and the Designer plugin interfaces, Qt Designer itself
  qt6-base-dev libqt6opengl6-dev libxkbcommon-dev qt6-tools-dev qt6-tools-dev-tools designer-qt6
  qt6-qpa-plugins libqt6svg6
  # peers measured beside the control, and their encoders used as test oracles
  libzint-dev zint libqrencode-dev libdmtx-dev dmtx-utils
  # what the tests look through: scanners, viewers, an X server, a print queue
  zbar-tools zxing-cpp-tools imagemagick poppler-utils librsvg2-bin libxml2-utils
  xvfb xclip x11-apps x11-utils
  cups cups-client cups-bsd printer-driver-cups-pdf
  # checks of memory and undefined behaviour, fuzzing
  valgrind clang libclang-rt-14-dev clang-tidy
  hyperfine python3
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

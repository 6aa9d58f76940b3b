#!/usr/bin/env bash
# Installs the Debian packages Ambletown needs. Idempotent and quiet when all is present.
set -euo pipefail

PACKAGES=(
  build-essential cmake ninja-build pkg-config python3
  libsdl2-dev libepoxy-dev libglm-dev libbullet-dev librecast-dev
  libsqlite3-dev libtbb-dev nlohmann-json3-dev libstb-dev fonts-dejavu-core
  libimgui-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth libgl1-mesa-dri mesa-utils
  ccache mold
)
# `install-deps.sh fuzz`: clang with libFuzzer too, for `make fuzz`.
if [ "${1:-}" = fuzz ]; then PACKAGES+=(clang libclang-rt-dev); fi
# `install-deps.sh web`: emscripten for the browser build, tclsh to make
# SQLite's amalgamation, Chromium for the browser test, openssl for the
# local certificate.
if [ "${1:-}" = web ]; then PACKAGES+=(emscripten tcl curl chromium openssl); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

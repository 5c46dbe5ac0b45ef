#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12, as root), then configures and builds.
# Safe to run again: it installs only what is missing and rebuilds only what changed.
#   usage: scripts/setup.sh [BUILD_DIR]     (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}

packages=(build-essential cmake ninja-build pkg-config python3 qt6-base-dev libgl-dev qt6-translations-l10n
          libgtest-dev libgmock-dev libbenchmark-dev dosfstools mtools gddrescue fonts-dejavu-core)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installation des paquets manquants : ${missing[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Ces paquets manquent ; relancez en root (ou avec sudo)." >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

#!/usr/bin/env bash
# Installs what the build and the tests need (Debian 12, as root), then configures and builds.
# Safe to run again: it installs only what is missing and rebuilds only what changed.
#   usage: scripts/setup.sh [BUILD_DIR [CMAKE_OPTION...]]     (default: build)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
shift $(($# > 0 ? 1 : 0))

packages=(build-essential cmake ninja-build pkg-config python3 qt6-base-dev libgl-dev qt6-translations-l10n
          libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev libpugixml-dev dosfstools mtools gddrescue
          fonts-dejavu-core fonts-dejavu-extra time fuse3 python3-fusepy libssl-dev
          libdsk4-dev libdsk-utils libewf-dev ewf-tools libminizip-dev zlib1g-dev zip
          sleuthkit libxml2-utils tzdata gettext groff-base)
bash "$top/scripts/install-packages.sh" "${packages[@]}"

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "${DRAVINE_JOBS:-$(nproc)}"

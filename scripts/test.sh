#!/usr/bin/env bash
# Sets up, builds and runs every test: first the core under AddressSanitizer and
# UndefinedBehaviorSanitizer with the fuzz targets over their seeds, then the whole suite of the
# normal build, ending with CTest's summary. Both builds take a compiler warning as an error.
# DRAVINE_JOBS caps the parallel jobs of both builds and of CTest (default: the cores).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
bash "$top/scripts/setup.sh" "$build" -DCMAKE_COMPILE_WARNING_AS_ERROR=ON
if [ -f "$top/scripts/sanitize.sh" ]; then
  bash "$top/scripts/sanitize.sh"
fi
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j "${DRAVINE_JOBS:-$(nproc)}" --timeout 600

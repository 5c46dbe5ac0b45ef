#!/usr/bin/env bash
# Sets up, builds, makes the demo disk and opens it in Dravine. Without a display, prints what
# dravine-cli reports for the demo disk instead.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=$top/build
bash "$top/scripts/setup.sh" "$build"
bash "$top/scripts/make-demo-disk.sh" "$top/demo" >/dev/null
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec "$build/ui/dravine" "$top/demo/demo.img"
fi
echo "Pas d'affichage graphique (ni DISPLAY ni WAYLAND_DISPLAY) : voici le rapport de dravine-cli pour la disquette de démonstration."
exec "$build/cli/dravine-cli" report "$top/demo/demo.img"

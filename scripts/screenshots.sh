#!/usr/bin/env bash
# Starts the real window on the demo disk under Xvfb through the dravine-screenshots tool (built
# with the window, never installed), which walks through every window on its own (start-up,
# drive choice, insert prompt, disk type and its error box, analysis, report, the three content modes, the menus, an unreadable sector, the recovery dialog, the text search
# and a highlighted match, the two option dialogs, the about box, the user guide) and saves one
# picture of each into docs/screenshots/.
#   usage: scripts/screenshots.sh [OUT_DIR] [fr|en]   (BUILD=dir picks the build, default build/;
#          the language, French by default, is that of the window pictured)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
out=${1:-$top/docs/screenshots}
lang=${2:-fr}
tool=$build/ui/tools/dravine-screenshots
[ -x "$tool" ] || bash "$top/scripts/setup.sh" "$build"
bash "$top/scripts/install-packages.sh" xvfb xauth
bash "$top/scripts/make-demo-disk.sh" "$top/demo" >/dev/null

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export XDG_RUNTIME_DIR="$work/run" QT_QPA_PLATFORM=xcb QT_STYLE_OVERRIDE=Fusion
mkdir -m 700 "$XDG_RUNTIME_DIR"
# A settings file of its own, so the pictures never depend on the user's options.
timeout 180 xvfb-run -a -s "-screen 0 1280x900x24" \
  "$tool" "$work/shots" "$top/demo/demo.img" --settings "$work/DRAVINE.INI" --lang "$lang"
mkdir -p "$out"
cp "$work"/shots/*.png "$out"/
ls "$out"

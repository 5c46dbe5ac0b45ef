#!/usr/bin/env bash
# Times, as whole processes and in one run, dravine-cli tree and report against the peers of the
# field on the same images: fls -r -p (The Sleuth Kit) and fsck.fat -n (dosfstools). Prints the
# mean of each, the ratios, and the peak memory of dravine-cli report.
#   usage: bench/compare.sh [BUILD_DIR] [IMAGE_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
images=${2:-$build/bench-images}
cli=$build/cli/dravine-cli

for tool in hyperfine fls fsck.fat /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install hyperfine sleuthkit dosfstools time)" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "missing: $cli (build first)" >&2; exit 1; }
if [ ! -f "$images/fd288.img" ]; then
  maker=$top/../shared/bench/make-bench-images.sh
  [ -f "$maker" ] || { echo "no benchmark images in $images and no $maker" >&2; exit 1; }
  bash "$maker" "$images" >/dev/null 2>&1
fi

mean() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"])' "$@"; }

for name in fd144 fd288; do
  img=$images/$name.img
  json=$(mktemp)
  hyperfine -N --warmup 20 --min-runs 200 --export-json "$json" \
    "$cli tree $img" "$cli report $img" "fls -r -p $img" "fsck.fat -n $img" >/dev/null 2>&1
  t_tree=$(mean "$json" 0); t_report=$(mean "$json" 1); t_fls=$(mean "$json" 2); t_fsck=$(mean "$json" 3)
  rss=$(/usr/bin/time -v "$cli" report "$img" 2>&1 >/dev/null | awk '/Maximum resident/ {print $6}')
  python3 - "$name" "$t_tree" "$t_report" "$t_fls" "$t_fsck" "$rss" <<'PY'
import sys
name, tree, report, fls, fsck, rss = sys.argv[1], *map(float, sys.argv[2:6]), int(sys.argv[6])
ms = lambda s: f"{s * 1000:7.3f} ms"
print(f"{name}: dravine-cli tree {ms(tree)}   report {ms(report)}   fls -r -p {ms(fls)}   fsck.fat -n {ms(fsck)}")
for label, t in (("tree", tree), ("report", report)):
    print(f"  {label:6}: {fls / t:5.2f}x faster than fls, {fsck / t:5.2f}x faster than fsck.fat")
print(f"  peak memory of dravine-cli report: {rss} KB ({'under' if rss < 8192 else 'OVER'} 8 MB)")
PY
  rm -f "$json"
done

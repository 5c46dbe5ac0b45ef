#!/usr/bin/env bash
# Whole-tree recovery in wall time against mcopy -s -m, and against mcopy -s -m followed by
# sync -f (mcopy does not sync; recover does before its manifest says "complete": true), paired in
# one hyperfine run, every command prepared the same way. On an image of 1,000 files of a few bytes
# in five folders (made here, 2.88 MB) and on the bench images. Checks that each side copied the
# same files, and ends with the goals on the medians (at most 1.0 x mcopy then sync, 1.3 x mcopy alone).
# With BEFORE=/path/to/an/older/dravine-cli, that one is timed in the same run too (before and after).
#   usage: [BEFORE=CLI] bench/recover_bench.sh [BUILD_DIR] [IMAGE_DIR] [RUNS=60]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
images=${2:-$build/bench-images}
runs=${3:-60}
cli=$build/cli/dravine-cli
for tool in hyperfine mcopy mkfs.fat python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install hyperfine mtools dosfstools python3)" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "missing: $cli (build first)" >&2; exit 1; }
if [ ! -f "$images/fd288.img" ] || [ ! -f "$images/fd144.img" ]; then
  bash "$top/bench/make-bench-images.sh" "$images" >/dev/null 2>&1
fi
export MTOOLS_SKIP_CHECK=1 TZ=UTC
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# 1,000 files of 24 to 27 bytes, 200 in each of five folders, on a 2.88 MB FAT12 image.
mkdir "$scratch/src"
for d in 1 2 3 4 5; do
  mkdir "$scratch/src/DIR$d"
  for i in $(seq 1 200); do printf 'fichier %d du dossier %d\r\n' "$i" "$d" >"$scratch/src/DIR$d/F$i.TXT"; done
done
mkfs.fat -C -F 12 -f 2 -r 240 -s 2 -S 512 -M 0xF0 -g 2/36 --invariant "$scratch/f1000.img" 2880 >/dev/null
mcopy -s -i "$scratch/f1000.img" "$scratch"/src/DIR* ::

# Medians: the syncs (recover's and sync -f) flush whatever else is waiting on the same file system,
# and on a shared machine a few of them take several times longer than the others.
median() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["median"])' "$@"; }
goals=0
for img in "$scratch/f1000.img" "$images/fd144.img" "$images/fd288.img"; do
  name=$(basename "$img" .img)
  json=$scratch/times.json
  # Under -N hyperfine runs no shell: the preparation runs its two commands through one of its own.
  prep="sh -c 'rm -rf $scratch/d $scratch/m && mkdir $scratch/m'"
  before=()
  [ -n "${BEFORE:-}" ] && before=(--prepare "$prep" "$BEFORE recover $img -o $scratch/d")
  hyperfine -N --warmup 5 --min-runs "$runs" --export-json "$json" \
    --prepare "$prep" "$cli recover $img -o $scratch/d" \
    --prepare "$prep" "mcopy -s -m -n -i $img ::* $scratch/m" \
    --prepare "$prep" "sh -c 'mcopy -s -m -n -i $img ::* $scratch/m && sync -f $scratch/m'" "${before[@]}" >/dev/null 2>&1
  t_rec=$(median "$json" 0); t_mcopy=$(median "$json" 1); t_sync=$(median "$json" 2)
  [ -n "${BEFORE:-}" ] && python3 -c "import sys; print(f'{sys.argv[1]}: before {float(sys.argv[2]) * 1e3:.2f} ms ({float(sys.argv[2]) / float(sys.argv[3]):.2f} x mcopy -s -m, {float(sys.argv[2]) / float(sys.argv[4]):.2f} x with sync -f)')" \
    "$name" "$(median "$json" 3)" "$t_mcopy" "$t_sync"
  sh -c "rm -rf $scratch/d $scratch/m && mkdir $scratch/m"
  "$cli" recover "$img" -o "$scratch/d" >/dev/null 2>&1
  mcopy -s -m -n -i "$img" '::*' "$scratch/m"
  n_rec=$(find "$scratch/d" -type f ! -name 'dravine-manifest.*' | wc -l)
  n_mcopy=$(find "$scratch/m" -type f | wc -l)
  [ "$n_rec" -eq "$n_mcopy" ] || echo "$name: recover wrote $n_rec files, mcopy $n_mcopy: the times compare unlike work"
  python3 - "$name" "$t_rec" "$t_mcopy" "$t_sync" "$n_rec" <<'PY' || goals=1
import sys
name = sys.argv[1]
rec, mcopy, synced = map(float, sys.argv[2:5])
print(f"{name}, {sys.argv[5]} files: dravine-cli recover {rec * 1e3:.2f} ms, mcopy -s -m {mcopy * 1e3:.2f} ms "
      f"({rec / mcopy:.2f} x), mcopy -s -m then sync -f {synced * 1e3:.2f} ms ({rec / synced:.2f} x)")
met = rec <= synced and rec <= 1.3 * mcopy
print(f"  goals (1.0 x mcopy then sync, 1.3 x mcopy alone): {'met' if met else 'MISSED'}")
sys.exit(0 if met else 1)
PY
done
exit "$goals"

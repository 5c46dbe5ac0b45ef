#!/usr/bin/env bash
# Times, as whole processes and in one run, dravine-cli tree and report against the peers of the
# field on the same images: fls -r -p (The Sleuth Kit) and fsck.fat -n (dosfstools). Prints the
# mean of each, the ratios, and the peak memory of dravine-cli report; dravine-cli damaged (and
# --fat merged) against fsck.fat -n the same way. Then, when they were
# built, the in-process analysis of the images (core_bench) and the time the window takes to be
# on screen offscreen (dravine with DRAVINE_STARTUP_PROBE=1, which ends once the start-up dialog
# is painted). Instructions of whole processes (callgrind, when valgrind is installed): dravine-cli
# tree on the 1.44 and 2.88 MB images against fsck.fat -n, dravine-cli search of every sector
# against grep -F -a. Ends with each goal and whether it is met; the exit
# status is 1 when one is not.
#   usage: bench/compare.sh [BUILD_DIR] [IMAGE_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
images=${2:-$build/bench-images}
cli=$build/cli/dravine-cli
gui=$build/ui/dravine
core_bench=$build/bench/core_bench
qt_hello=$build/bench/qt_hello

for tool in hyperfine fls fsck.fat /usr/bin/time python3; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (apt-get install hyperfine sleuthkit dosfstools time python3)" >&2; exit 1; }
done
[ -x "$cli" ] || { echo "missing: $cli (build first)" >&2; exit 1; }
if [ ! -f "$images/fd288.img" ] || [ ! -f "$images/fd144.img" ]; then
  bash "$top/bench/make-bench-images.sh" "$images" >/dev/null 2>&1
fi

goals=$(mktemp)
trap 'rm -f "$goals"' EXIT
# goal NAME VALUE LIMIT UNIT: met when VALUE < LIMIT
goal() { echo "$1|$2|$3|$4" >>"$goals"; }

mean() { python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))["results"][int(sys.argv[2])]["mean"])' "$@"; }

linkage=$(file -b "$cli" 2>/dev/null | grep -oE 'static-pie linked|statically linked|dynamically linked' || echo "?")
echo "dravine-cli: $linkage"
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
  for cmd in tree report; do
    t=$([ "$cmd" = tree ] && echo "$t_tree" || echo "$t_report")
    goal "$name: dravine-cli $cmd vs fls -r -p" "$t" "$t_fls" s
    goal "$name: dravine-cli $cmd vs fsck.fat -n" "$t" "$t_fsck" s
  done
  goal "$name: peak memory of dravine-cli report" "$rss" 8192 KB
  rm -f "$json"
done

# dravine-cli damaged (the analysis, the merged copy, the damage list) as a whole process against
# fsck.fat -n on the same image; on the damaged image with its mapfile too (where fsck.fat exits 1
# for the damage it finds, hence -i). Goal: faster.
for name in fd144 fd288 fd144-damaged; do
  img=$images/$name.img
  [ -f "$img" ] || continue
  map=()
  [ -f "$images/$name.map" ] && map=(--map "$images/$name.map")
  json=$(mktemp)
  hyperfine -N -i --warmup 20 --min-runs 200 --export-json "$json" \
    "$cli damaged $img ${map[*]}" "$cli damaged $img ${map[*]} --fat merged" "fsck.fat -n $img" >/dev/null 2>&1 || true
  t_dmg=$(mean "$json" 0); t_merged=$(mean "$json" 1); t_fsck=$(mean "$json" 2)
  python3 - "$name" "$t_dmg" "$t_merged" "$t_fsck" <<'PY'
import sys
name, dmg, merged, fsck = sys.argv[1], *map(float, sys.argv[2:5])
print(f"{name}: dravine-cli damaged {dmg * 1e3:7.3f} ms   --fat merged {merged * 1e3:7.3f} ms   "
      f"fsck.fat -n {fsck * 1e3:7.3f} ms   ({fsck / dmg:4.2f}x, {fsck / merged:4.2f}x faster)")
PY
  goal "$name: dravine-cli damaged vs fsck.fat -n" "$t_dmg" "$t_fsck" s
  goal "$name: dravine-cli damaged --fat merged vs fsck.fat -n" "$t_merged" "$t_fsck" s
  rm -f "$json"
done

# Whole-tree recovery, with its manifest and the SHA-256 of every file, as a whole process: in
# instructions against tsk_recover -e (callgrind; goal: at most half), in wall time against
# mcopy -s -m (hyperfine; goal: no slower). Under valgrind OpenSSL cannot use the SHA extensions
# of the processor and takes its AVX2 code: the part of the count spent hashing is shown apart.
if command -v tsk_recover >/dev/null && command -v mcopy >/dev/null && command -v valgrind >/dev/null; then
  scratch=$(mktemp -d)
  for name in fd144 fd288; do
    img=$images/$name.img
    instr() {   # instructions of a whole command (callgrind), and of the SHA-256 blocks in it
      rm -rf "$scratch/out"
      valgrind --tool=callgrind --callgrind-out-file="$scratch/cg" "$@" >/dev/null 2>"$scratch/log" || true
      awk '/refs:/ {gsub(",", "", $NF); print $NF}' "$scratch/log"
    }
    i_dravine=$(instr "$cli" recover "$img" -o "$scratch/out")
    i_sha=$(callgrind_annotate "$scratch/cg" 2>/dev/null | awk '/sha256_block/ {gsub(",", "", $1); s += $1} END {print s + 0}')
    i_tsk=$(instr tsk_recover -e "$img" "$scratch/out")
    json=$(mktemp)
    # Under -N hyperfine runs no shell, so the preparation that must run two commands gets one of its
    # own; every command is prepared the same way, mcopy's folder made before it runs (mcopy
    # copies into an existing folder), Dravine's left for it to make.
    prep="sh -c 'rm -rf $scratch/d $scratch/m && mkdir $scratch/m'"
    MTOOLS_SKIP_CHECK=1 hyperfine -N --warmup 5 --min-runs 60 --export-json "$json" \
      --prepare "$prep" "$cli recover $img -o $scratch/d" \
      --prepare "$prep" "mcopy -s -m -n -i $img ::* $scratch/m" \
      --prepare "$prep" "sh -c 'mcopy -s -m -n -i $img ::* $scratch/m && sync -f $scratch/m'" >/dev/null 2>&1
    t_rec=$(mean "$json" 0); t_mcopy=$(mean "$json" 1); t_sync=$(mean "$json" 2)
    rm -f "$json"
    # Each side must have copied the same files, or the ratio means nothing (the two manifests are
    # Dravine's own).
    sh -c "rm -rf $scratch/d $scratch/m && mkdir $scratch/m"
    "$cli" recover "$img" -o "$scratch/d" >/dev/null 2>&1
    MTOOLS_SKIP_CHECK=1 mcopy -s -m -n -i "$img" '::*' "$scratch/m"
    n_rec=$(find "$scratch/d" -type f ! -name 'dravine-manifest.*' | wc -l)
    n_mcopy=$(find "$scratch/m" -type f | wc -l)
    [ "$n_rec" -eq "$n_mcopy" ] || echo "$name: recover wrote $n_rec files, mcopy $n_mcopy: the wall times compare unlike work"
    python3 - "$name" "$i_dravine" "$i_sha" "$i_tsk" "$t_rec" "$t_mcopy" "$t_sync" "$n_rec" <<'PY'
import sys
name, ins, sha, tsk = sys.argv[1], *map(int, sys.argv[2:5])
rec, mcopy, synced = map(float, sys.argv[5:8])
print(f"{name}: dravine-cli recover {ins / 1e6:.1f} M instructions ({sha / 1e6:.1f} M of them SHA-256, "
      f"{(ins - sha) / 1e6:.1f} M the rest), tsk_recover -e {tsk / 1e6:.1f} M: {ins / tsk:.2f} x "
      f"({(ins - sha) / tsk:.2f} x without the hashing)")
print(f"  wall, {sys.argv[8]} files: dravine-cli recover {rec * 1e3:.2f} ms, mcopy -s -m {mcopy * 1e3:.2f} ms "
      f"({rec / mcopy:.2f} x), mcopy -s -m then sync -f {synced * 1e3:.2f} ms ({rec / synced:.2f} x)")
PY
    goal "$name: dravine-cli recover vs half of tsk_recover -e (instructions)" "$i_dravine" "$((i_tsk / 2))" instructions
    goal "$name: dravine-cli recover vs mcopy -s -m then sync -f (wall)" "$t_rec" "$t_sync" s
    goal "$name: dravine-cli recover vs 1.3 x mcopy -s -m (wall)" "$t_rec" "$(python3 -c "print($t_mcopy * 1.3)")" s
  done
  rm -rf "$scratch"
else
  echo "no tsk_recover, mcopy or valgrind: the whole-tree recovery is not measured"
fi

# The same 1.44 MB disk as ImageDisk (dsktrans) and E01 (ewfacquire): opening and analysing either
# costs at most twice the raw image, as a whole dravine-cli tree process.
if command -v dsktrans >/dev/null && command -v ewfacquire >/dev/null; then
  cdir=$(mktemp -d)
  dsktrans -otype imd "$images/fd144.img" "$cdir/fd144.imd" >/dev/null 2>&1
  ewfacquire -u -t "$cdir/fd144" -c deflate:fast -f encase6 "$images/fd144.img" >/dev/null 2>&1
  json=$(mktemp)
  hyperfine -N --warmup 20 --min-runs 200 --export-json "$json" \
    "$cli tree $images/fd144.img" "$cli tree $cdir/fd144.imd" "$cli tree $cdir/fd144.E01" >/dev/null 2>&1
  t_raw=$(mean "$json" 0); t_imd=$(mean "$json" 1); t_e01=$(mean "$json" 2)
  python3 - "$t_raw" "$t_imd" "$t_e01" <<'PY2'
import sys
raw, imd, e01 = map(float, sys.argv[1:4])
print(f"fd144 containers: dravine-cli tree raw {raw * 1e3:7.3f} ms   IMD {imd * 1e3:7.3f} ms ({imd / raw:4.2f}x)"
      f"   E01 {e01 * 1e3:7.3f} ms ({e01 / raw:4.2f}x)")
PY2
  twice=$(python3 -c "print(2 * $t_raw)")
  goal "fd144.imd: dravine-cli tree vs twice the raw image" "$t_imd" "$twice" s
  goal "fd144.E01: dravine-cli tree vs twice the raw image" "$t_e01" "$twice" s
  rm -rf "$cdir" "$json"
else
  echo "no dsktrans or ewfacquire (apt-get install libdsk-utils ewf-tools): the containers are not timed"
fi

# Instructions are steady from run to run where times are not, on a shared machine.
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null | awk '/Collected :/ {print $4}'
}
if command -v valgrind >/dev/null; then
  for name in fd144 fd288; do
    img=$images/$name.img
    i_tree=$(instructions "$cli" tree "$img"); i_report=$(instructions "$cli" report "$img")
    i_fsck=$(instructions fsck.fat -n "$img")
    python3 -c 'import sys; n = sys.argv[1]; t, r, f = map(int, sys.argv[2:]); print(f"{n} instructions (callgrind): dravine-cli tree {t:,}  report {r:,}  fsck.fat -n {f:,}  tree/fsck {t / f:.3f}")' \
      "$name" "$i_tree" "$i_report" "$i_fsck"
    goal "$name: instructions of dravine-cli tree at most 0.5 x fsck.fat -n" "$i_tree" "$(( i_fsck / 2 + 1 ))" instructions
    # A text on no disk looked for in every sector, case kept, in both code pages: against grep
    # given the same two patterns (it exits 1, having found nothing), in C.UTF-8, where it runs
    # fewer instructions than in the C locale. Dravine also looks for the text in UTF-8, which grep
    # is not asked to.
    text='Fichier introuvable n°42 : ÉTÉ'
    p850=$(printf '%s' "$text" | iconv -f UTF-8 -t CP850); p1252=$(printf '%s' "$text" | iconv -f UTF-8 -t CP1252)
    i_search=$(instructions "$cli" search "$img" "$text" --case --from 0 || true)
    i_grep=$(LC_ALL=C.UTF-8 instructions grep -F -a -e "$p850" -e "$p1252" "$img" || true)
    python3 -c 'import sys; n = sys.argv[1]; s, g = map(int, sys.argv[2:]); print(f"{n} instructions (callgrind): dravine-cli search --case --from 0 {s:,}  grep -F -a {g:,}  search/grep {s / g:.3f}")' \
      "$name" "$i_search" "$i_grep"
    goal "$name: instructions of dravine-cli search at most grep -F -a" "$i_search" "$(( i_grep + 1 ))" instructions
  done
else
  echo "no valgrind: instructions are not counted"
fi
# The SVG map of the largest disk the map holds (9360 sectors: 130 tracks of 2 x 36), as a whole
# process, under 10 ms.
sdir=$(mktemp -d)
if mkfs.fat -C -F 12 -g 2/36 -f 2 -r 224 -s 4 -S 512 -M 0xF0 --invariant "$sdir/fd9360.img" 4680 >/dev/null 2>&1; then
  json=$(mktemp)
  hyperfine -N --warmup 20 --min-runs 200 --export-json "$json" "$cli map $sdir/fd9360.img --svg" >/dev/null 2>&1
  t_svg=$(mean "$json" 0)
  echo "fd9360: dravine-cli map --svg $(python3 -c "print(f'{$t_svg * 1e3:7.3f}')") ms ($(grep -c data-sector < <("$cli" map "$sdir/fd9360.img" --svg 2>/dev/null)) rects)"
  goal "fd9360: dravine-cli map --svg (9360 sectors) under 10 ms" "$t_svg" 0.010 s
  rm -f "$json"
fi
rm -rf "$sdir"

if [ -x "$core_bench" ]; then
  json=$(mktemp)
  "$core_bench" "$images" --benchmark_filter='ANALYSE_DISQUETTE' --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true --benchmark_format=json >"$json" 2>/dev/null
  while IFS='|' read -r bname t; do
    echo "in process: $bname $(python3 -c "print(f'{$t * 1e3:.3f}')") ms (median of 5)"
    goal "$bname under 2 ms" "$t" 0.002 s
  done < <(python3 - "$json" <<'PY'
import json, sys
units = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("aggregate_name") == "median":
        print(f'{b["run_name"]}|{b["real_time"] * units[b["time_unit"]]}')
PY
)
  rm -f "$json"
else
  echo "no $core_bench (configure with -DWITH_BENCH=ON): the in-process analysis is not timed"
fi

if [ -x "$gui" ]; then
  json=$(mktemp)
  probe=$(DRAVINE_STARTUP_PROBE=1 QT_QPA_PLATFORM=offscreen "$gui" "$images/fd288.img" 2>/dev/null || true)
  DRAVINE_STARTUP_PROBE=1 QT_QPA_PLATFORM=offscreen \
    hyperfine -N --warmup 3 --min-runs 30 --export-json "$json" "$gui $images/fd288.img" >/dev/null 2>&1
  t_gui=$(mean "$json" 0)
  rm -f "$json"
  echo "dravine, offscreen, from exec to the start-up dialog painted: $(python3 -c "print(f'{$t_gui * 1e3:.1f}')") ms (mean of 30 runs)"
  [ -n "$probe" ] && echo "  ${probe#dravine: }"
  goal "dravine: first window on screen (offscreen) under 300 ms" "$t_gui" 0.3 s
  # Against a Qt 6 hello world that shows a main window and a dialog over it, paired in one run:
  # what the program adds to what any Qt program pays (goals: 1.2 x in wall time, 1.5 x in
  # instructions).
  if [ -x "$qt_hello" ]; then
    json=$(mktemp)
    DRAVINE_STARTUP_PROBE=1 QT_QPA_PLATFORM=offscreen \
      hyperfine -N --warmup 5 --min-runs 40 --export-json "$json" "$qt_hello" "$gui $images/fd288.img" >/dev/null 2>&1
    t_hello=$(mean "$json" 0); t_pair=$(mean "$json" 1)
    rm -f "$json"
    cg_refs() {
      DRAVINE_STARTUP_PROBE=1 QT_QPA_PLATFORM=offscreen valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
        awk '/refs:/ {gsub(",", "", $NF); print $NF}'
    }
    i_hello=$(cg_refs "$qt_hello"); i_gui=$(cg_refs "$gui" "$images/fd288.img")
    python3 -c "print(f'  against a Qt hello world: wall {$t_pair * 1e3:.1f} / {$t_hello * 1e3:.1f} ms ({$t_pair / $t_hello:.2f} x), instructions {$i_gui / 1e6:.1f} / {$i_hello / 1e6:.1f} M ({$i_gui / $i_hello:.2f} x)')"
    goal "dravine: start-up wall vs 1.2 x a Qt hello world" "$t_pair" "$(python3 -c "print($t_hello * 1.2)")" s
    goal "dravine: start-up instructions vs 1.5 x a Qt hello world" "$i_gui" "$((i_hello * 3 / 2))" instructions
  fi
else
  echo "no $gui (configure with -DWITH_GUI=ON): the start-up is not timed"
fi

echo
echo "goals:"
python3 - "$goals" <<'PY'
import sys
missed = 0
for line in open(sys.argv[1]):
    name, value, limit, unit = line.rstrip("\n").split("|")
    value, limit = float(value), float(limit)
    ok = value < limit
    missed += not ok
    if unit == "s":
        shown = f"{value * 1e3:.3f} ms against {limit * 1e3:.3f} ms"
    else:
        shown = f"{value:.0f} {unit} against {limit:.0f} {unit}"
    print(f"  {'met   ' if ok else 'MISSED'} {name}: {shown}")
print("all goals met" if missed == 0 else f"{missed} goal(s) missed")
sys.exit(1 if missed else 0)
PY

#!/usr/bin/env bash
# batch_bench.sh - throughput of `dravine-cli batch` (DFXML with three digests a file, body file, JSON)
# on N copies of the 1.44 MB bench images, in one run against:
#   - the hashing floor: `openssl dgst -md5`, `-sha1` and `-sha256` over the same image files (one
#     process per digest, every file given to it: the library the program uses, without start-ups);
#   - fiwalk -X (two digests a file) one at a time, and J at a time (xargs -P J);
#   - itself with --jobs 1, 2, 4, W and J, where J is the machine's cores (at most 15) and
#     W = min(8, J);
# then prints each goal met or not: one worker at most 1.3 x the floor; J workers at least 2 x fiwalk J
# at a time; W workers at least 0.75 x W times one worker (on fewer than 4 cores: the figures only).
#
#   bash bench/batch_bench.sh DRAVINE_CLI [N=1000] [JOBS="1 2 4 W J"] [REPEAT=1]
#
# The copies are hard links to the two bench images (fd144.img, fd144-damaged.img with its mapfile): the
# same bytes as copies, without 1.4 GB of disk; every run reads them from the page cache alike (one
# untimed pass reads them in first). With REPEAT > 1 each figure is the best of REPEAT runs. Every run
# writes into a folder of its own and nothing is deleted before the end: on ext4 without a journal, files
# made just after thousands were deleted cost much more (the allocator checks each recently freed inode).
set -euo pipefail
cli=$(realpath "${1:?usage: batch_bench.sh DRAVINE_CLI [N] [JOBS] [REPEAT]}")
n=${2:-1000}
cores=$(nproc)
J=$((cores < 15 ? cores : 15))
W=$((J < 8 ? J : 8))
jobs=${3:-"1 2 4 $W $J"}
jobs=$(for j in $jobs 1 "$W" "$J"; do echo "$j"; done | sort -n | uniq | tr '\n' ' ')
repeat=${4:-1}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bash "$here/make-bench-images.sh" "$work/src" >/dev/null
mkdir -p "$work/in"
for ((k = 0; k < n; k++)); do
  name=$(printf '%04d' "$k")
  if ((k % 10 == 9)); then
    ln "$work/src/fd144-damaged.img" "$work/in/$name.img"
    cp "$work/src/fd144-damaged.map" "$work/in/$name.img.map"
  else
    ln "$work/src/fd144.img" "$work/in/$name.img"
  fi
done
cat "$work"/in/*.img >/dev/null

once() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
# The best of $repeat runs; in the command, @OUT@ stands for a new folder each run.
seconds() {
  local best="" t
  for ((r = 0; r < repeat; r++)); do
    local out args=()
    out=$(mktemp -u -p "$work" out.XXXXXX)
    for a in "$@"; do args+=("${a//@OUT@/$out}"); done
    t=$(once "${args[@]}")
    if [ -z "$best" ] || [ "$(echo "$t < $best" | bc)" = 1 ]; then best=$t; fi
  done
  echo "$best"
}
rate() { echo "scale=1; $n / $1" | bc; }
show() { printf '%-34s %8.3f s %8s images/s\n' "$1" "$2" "$(rate "$2")"; }

floor() {
  for d in md5 sha1 sha256; do
    find "$work/in" -name '*.img' -print0 | sort -z | xargs -0 openssl dgst "-$d" >/dev/null
  done
}
export -f floor
export work
t_floor=$(seconds bash -c floor)
show "openssl dgst md5+sha1+sha256" "$t_floor"

fiwalk_one() { fiwalk -X "$2/$(basename "$1").xml" "$1"; }
export -f fiwalk_one
t=$(seconds bash -c "mkdir @OUT@ && for f in '$work'/in/*.img; do fiwalk_one \"\$f\" @OUT@; done")
show "fiwalk -X, one at a time" "$t"
t_fiwalkJ=$(seconds bash -c "mkdir @OUT@ && ls '$work'/in/*.img | xargs -P $J -I{} bash -c 'fiwalk_one {} @OUT@'")
show "fiwalk -X, $J at a time" "$t_fiwalkJ"

declare -A t_batch
for j in $jobs; do
  t_batch[$j]=$(seconds "$cli" batch "$work/in" -o @OUT@ --jobs "$j")
  show "dravine-cli batch --jobs $j" "${t_batch[$j]}"
done
t=$(seconds "$cli" batch "$work/in" -o @OUT@ --jobs 1 --formats dfxml)
show "batch --jobs 1, DFXML only" "$t"
"$cli" batch "$work/in" -o "$work/kept" --jobs "$J" --formats dfxml >/dev/null 2>&1 || true
t=$(seconds "$cli" batch "$work/in" -o "$work/kept" --jobs 1 --formats dfxml)
show "the same again (all kept)" "$t"

verdict() { if [ "$(echo "$2" | bc)" = 1 ]; then echo "met"; else echo "NOT met"; fi; }
echo
ratio=$(echo "scale=2; ${t_batch[1]} / $t_floor" | bc)
echo "one worker vs the hashing floor: $ratio x (goal at most 1.3 x): $(verdict x "${t_batch[1]} <= 1.3 * $t_floor")"
ratio=$(echo "scale=2; $t_fiwalkJ / ${t_batch[$J]}" | bc)
if ((cores >= 4)); then
  echo "$J workers vs fiwalk $J at a time: $ratio x its images/s (goal at least 2 x): $(verdict x "$t_fiwalkJ >= 2 * ${t_batch[$J]}")"
  ratio=$(echo "scale=2; ${t_batch[1]} / ${t_batch[$W]} / $W" | bc)
  echo "$W workers vs $W x one worker: $ratio (goal at least 0.75): $(verdict x "${t_batch[1]} >= 0.75 * $W * ${t_batch[$W]}")"
else
  echo "$J workers vs fiwalk $J at a time: $ratio x its images/s; $W workers: $(echo "scale=2; ${t_batch[1]} / ${t_batch[$W]} / $W" | bc) of $W x one worker (fewer than 4 cores: figures only)"
fi

#!/usr/bin/env bash
# batch_bench.sh - throughput of `dravine-cli batch` (DFXML with three digests a file, body file, JSON)
# on N copies of the 1.44 MB bench images, against fiwalk -X (two digests) on the same images, and its
# scaling with --jobs.
#
#   bash bench/batch_bench.sh DRAVINE_CLI [N=1000] [JOBS="1 2 4 8"]
#
# The copies are hard links to the two bench images (fd144.img, fd144-damaged.img with its mapfile): the
# same bytes as copies, without 1.4 GB of disk; every run reads them from the page cache alike.
set -euo pipefail
cli=$(realpath "${1:?usage: batch_bench.sh DRAVINE_CLI [N] [JOBS]}")
n=${2:-1000}
jobs=${3:-"1 2 4 8"}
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

seconds() { local t0 t1; t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
rate() { echo "scale=1; $n / $1" | bc; }

fiwalk_one() { fiwalk -X "$2/$(basename "$1").xml" "$1"; }
export -f fiwalk_one
mkdir -p "$work/fiwalk1" "$work/fiwalk8"
t=$(seconds bash -c "for f in '$work'/in/*.img; do fiwalk_one \"\$f\" '$work/fiwalk1'; done")
printf '%-28s %8.2f s %8s images/s\n' "fiwalk -X, one at a time" "$t" "$(rate "$t")"
t=$(seconds bash -c "ls '$work'/in/*.img | xargs -P 8 -I{} bash -c 'fiwalk_one {} $work/fiwalk8'")
printf '%-28s %8.2f s %8s images/s\n' "fiwalk -X, 8 at a time" "$t" "$(rate "$t")"
for j in $jobs; do
  rm -rf "$work/out"
  t=$(seconds "$cli" batch "$work/in" -o "$work/out" --jobs "$j")
  printf '%-28s %8.2f s %8s images/s\n' "dravine-cli batch --jobs $j" "$t" "$(rate "$t")"
done
rm -rf "$work/out"
t=$(seconds "$cli" batch "$work/in" -o "$work/out" --jobs 1 --formats dfxml)
printf '%-28s %8.2f s %8s images/s\n' "batch --jobs 1, DFXML only" "$t" "$(rate "$t")"
t=$(seconds "$cli" batch "$work/in" -o "$work/out" --jobs 1 --formats dfxml)
printf '%-28s %8.2f s %8s images/s\n' "the same again (all kept)" "$t" "$(rate "$t")"

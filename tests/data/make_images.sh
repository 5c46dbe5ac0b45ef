#!/usr/bin/env bash
# Builds the test images into DIR (the build tree): real FAT floppies made with mkfs.fat and
# mtools, then damaged at known offsets. Nothing here is committed as a binary.
set -euo pipefail
out=${1:?usage: make_images.sh DIR}
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0
cd "$out"
rm -f ./*.img ./*.map
mkfs.fat -C -F 12 -f 2 -r 224 -s 1 -S 512 -h 0 -i 12345678 -n "DRAVINE" --invariant plain144.img 1440 >/dev/null

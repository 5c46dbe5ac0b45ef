#!/usr/bin/env bash
# Builds the demo floppy: a 1.44 MB FAT12 image with a small tree of folders and files, a second
# FAT that disagrees with the first in a few entries, and a GNU ddrescue mapfile that marks two
# sectors unreadable. Deterministic: the same bytes on every run.
#   usage: make-demo-disk.sh [DIR]   (default: ./demo)  ->  DIR/demo.img, DIR/demo.img.map
set -euo pipefail
out=${1:-demo}
mkdir -p "$out"
img="$out/demo.img"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export MTOOLS_SKIP_CHECK=1 MTOOLS_LOWER_CASE=0 TZ=UTC

rm -f "$img" "$img.map"
mkfs.fat -C -F 12 -f 2 -r 224 -s 1 -S 512 -M 0xF0 -i 20261222 -n "DEMO" --invariant "$img" 1440 >/dev/null

# File contents: French text in the Windows code page and in the MS-DOS one, a little binary.
printf 'Compte rendu de la réunion du 12 mars.\r\nLe comité a été réuni à Genève.\r\n' | iconv -f UTF-8 -t CP1252 > "$work/rapport.txt"
printf 'Lettre écrite sous MS-DOS : à bientôt, François.\r\n' | iconv -f UTF-8 -t CP850 > "$work/lettre.txt"
for i in $(seq 1 60); do printf 'Ligne %03d du fichier de notes, assez longue pour remplir plusieurs secteurs.\r\n' "$i"; done > "$work/notes.txt"
for i in $(seq 1 40); do printf 'int fonction_%02d(void) { return %d; }\n' "$i" "$i"; done > "$work/prog.c"
printf 'Disquette de démonstration de Dravine.\r\nFAT, secteurs, récupération.\r\n' | iconv -f UTF-8 -t CP1252 > "$work/lisezmoi.txt"
python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 37 + 11) % 256 for i in range(3000)))' > "$work/image.bin"
: > "$work/vide.txt"
printf 'Budget prévisionnel 2027\r\n' | iconv -f UTF-8 -t CP1252 > "$work/budget-previsionnel-2027.txt"

m() { mmd -i "$img" "$@"; }
c() { mcopy -i "$img" -m "$@"; }
m ::DOCS ::DOCS/LETTRES ::PHOTOS ::SRC
c "$work/lisezmoi.txt" ::LISEZMOI.TXT
c "$work/rapport.txt" ::DOCS/RAPPORT.TXT
c "$work/notes.txt" ::DOCS/NOTES.TXT
c "$work/lettre.txt" ::DOCS/LETTRES/LETTRE.TXT
c "$work/budget-previsionnel-2027.txt" "::DOCS/budget-previsionnel-2027.txt"
c "$work/image.bin" ::PHOTOS/IMAGE.BIN
c "$work/prog.c" ::SRC/PROG.C
c "$work/vide.txt" ::VIDE.TXT
# A deleted file leaves its entry behind (first byte 0xE5) for the recovery lists to show.
c "$work/notes.txt" ::BROUILLON.TXT
mdel -i "$img" ::BROUILLON.TXT

# FAT 2 (sectors 10..18) disagrees with FAT 1: an extra end-of-chain mark on a free cluster and
# a broken link in the chain of NOTES.TXT.
python3 - "$img" <<'PY'
import sys
path = sys.argv[1]
with open(path, 'r+b') as f:
    data = bytearray(f.read())
    fat1, fat2 = 512, 512 * 10
    def get(base, k):
        o = base + k * 3 // 2
        w = data[o] | data[o + 1] << 8
        return (w >> 4) if k & 1 else (w & 0xFFF)
    def put(base, k, v):
        o = base + k * 3 // 2
        w = data[o] | data[o + 1] << 8
        w = (w & 0x000F) | (v << 4) if k & 1 else (w & 0xF000) | v
        data[o], data[o + 1] = w & 0xFF, w >> 8
    # Fixed dates (1999-03-12 14:30), so the image is the same on every run.
    stamp_t, stamp_d = (14 << 11) | (30 << 5), ((1999 - 1980) << 9) | (3 << 5) | 12
    def stamp(base, count):
        for o in range(base, base + count * 32, 32):
            if data[o] == 0: return
            if data[o + 11] == 0x0F: continue
            data[o + 13] = 0
            for off, v in ((14, stamp_t), (16, stamp_d), (18, stamp_d), (22, stamp_t), (24, stamp_d)):
                data[o + off], data[o + off + 1] = v & 0xFF, v >> 8
            if data[o + 11] & 0x10 and data[o] not in (0x2E, 0xE5):
                k = data[o + 26] | data[o + 27] << 8
                while 2 <= k < 0xFF0:
                    stamp((33 + k - 2) * 512, 16)
                    k = get(fat1, k)
    stamp(19 * 512, 224)
    # the first free cluster, and a cluster in the middle of the longest chain
    free = next(k for k in range(2, 2847) if get(fat1, k) == 0)
    put(fat2, free + 5, 0xFFF)
    used = [k for k in range(2, 2847) if 2 <= get(fat1, k) < 0xFF0]
    put(fat2, used[len(used) // 2], 0)
    f.seek(0); f.write(data)
PY

# Two unreadable sectors: the last sector of FAT 1, and one sector of NOTES.TXT's data.
first=$(python3 - "$img" <<'PY'
import struct, sys
d = open(sys.argv[1], 'rb').read()
def entries(sector_bytes):
    for o in range(0, len(sector_bytes), 32):
        e = sector_bytes[o:o + 32]
        if e[0] == 0: break
        yield e
root = d[19 * 512: 33 * 512]
docs = next(e for e in entries(root) if e[:8] == b'DOCS    ')
c = struct.unpack_from('<H', docs, 26)[0]
sub = d[(33 + c - 2) * 512:(33 + c - 1) * 512]
notes = next(e for e in entries(sub) if e[:8] == b'NOTES   ')
print(33 + struct.unpack_from('<H', notes, 26)[0] - 2)
PY
)
bad=$((first + 2))
size=$(stat -c %s "$img")
cat > "$img.map" <<MAP
# Mapfile. Created by GNU ddrescue version 1.27
# Command line: ddrescue /dev/fd0 demo.img demo.img.map
# current_pos  current_status  current_pass
0x00000000     +               1
#      pos        size  status
0x00000000  0x$(printf '%08X' $((9 * 512)))  +
0x$(printf '%08X' $((9 * 512)))  0x00000200  -
0x$(printf '%08X' $((10 * 512)))  0x$(printf '%08X' $(((bad - 10) * 512)))  +
0x$(printf '%08X' $((bad * 512)))  0x00000200  -
0x$(printf '%08X' $(((bad + 1) * 512)))  0x$(printf '%08X' $((size - (bad + 1) * 512)))  +
MAP
echo "$img"

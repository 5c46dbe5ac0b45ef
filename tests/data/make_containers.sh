#!/usr/bin/env bash
# Builds the container fixtures into DIR from the test images that make_images.sh left in
# IMAGES: the same disks written by the real tools as ImageDisk, TeleDisk, CopyQM and extended
# DSK (dsktrans, libdsk-utils), as E01 (ewfacquire, ewf-tools) and zipped (zip). Then damage:
#   imd_damaged.imd     records set by hand to "unavailable" (00) and "data error" (05, 06)
#   boot_unavailable720.imd   a 720 KB disk whose boot sector record is "unavailable"
#   filler.img          sectors holding a flux tool's "-=[BAD SECTOR]=-" filler
# with NAME.damage beside each: the logical sectors changed, as key=value lines.
set -euo pipefail
images=${1:?usage: make_containers.sh IMAGES_DIR DIR}
out=${2:?usage: make_containers.sh IMAGES_DIR DIR}
mkdir -p "$out"
cd "$out"
rm -f ./*.imd ./*.td0 ./*.cqm ./*.dsk ./*.E0? ./*.imz ./*.zip ./*.img ./*.damage ./*.map
export TZ=UTC LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=946684800
py=$(command -v /usr/bin/python3 || command -v python3)

# dsktrans reports every sector it copies on the terminal.
for n in tree1440 tree720 tree360; do
    dsktrans -otype imd -comment "Disquette $n, lot 3" "$images/$n.img" "$n.imd" >/dev/null 2>&1
done
dsktrans -otype tele -comment "Copie TeleDisk" "$images/tree1440.img" tree1440.td0 >/dev/null 2>&1
dsktrans -otype copyqm "$images/tree1440.img" tree1440.cqm >/dev/null 2>&1
dsktrans -otype edsk "$images/tree1440.img" tree1440.dsk >/dev/null 2>&1
ewfacquire -u -t tree1440 -C "DOSSIER-7" -D "Disquette de test" -e "Examinateur" -E "PIECE-1" -N "Notes" \
    -c deflate:fast -f encase6 "$images/tree1440.img" >/dev/null 2>&1
cp "$images/tree1440.img" plain.img
zip -q -X tree1440.imz plain.img
zip -q -X imd_inside.zip tree1440.imd
zip -q -X two_files.zip plain.img tree1440.imd
zip -q -X -P secret encrypted.zip plain.img
rm plain.img

# The first cluster of a root entry, as a logical sector of the 1.44 MB layout (files from 33).
first_sector() {
    "$py" - "$1" "$2" <<'PY'
import struct, sys
b = open(sys.argv[1], 'rb').read()
name, _, ext = sys.argv[2].partition('.')
want = (name.ljust(8) + ext.ljust(3)).encode()
for o in range(19 * 512, 33 * 512, 32):
    if b[o:o + 11] == want:
        print(33 + struct.unpack_from('<H', b, o + 26)[0] - 2)
        break
else:
    sys.exit('no ' + sys.argv[2])
PY
}
readme=$(first_sector "$images/tree1440.img" README.TXT)
frag=$(first_sector "$images/tree1440.img" FRAG.BIN)

# imdpatch IN OUT SPT LOGICAL=TYPE...: rewrites the records of those sectors (SPT sectors per
# track, 2 heads) with the given record type, keeping their data.
imdpatch() {
    "$py" - "$@" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
want = {}
spt = int(sys.argv[3])
for a in sys.argv[4:]:
    lba, t = map(int, a.split('='))
    want[(lba // (2 * spt), lba // spt % 2, lba % spt + 1)] = t
p = data.index(b'\x1a') + 1
out = bytearray(data[:p])
while p < len(data):
    mode, cyl, head, n, sz = data[p:p + 5]
    out += data[p:p + 5 + n]
    numbers = data[p + 5:p + 5 + n]
    p += 5 + n
    for flag in (0x80, 0x40):
        if head & flag:
            out += data[p:p + n]
            p += n
    size = 128 << sz
    for s in numbers:
        t = data[p]
        p += 1
        if t == 0:
            body = b''
        elif t in (1, 3, 5, 7):
            body, p = data[p:p + size], p + size
        else:
            body, p = bytes([data[p]]) * size, p + 1
        t = want.get((cyl, head & 0x3F, s), t)
        out.append(t)
        out += body if t in (1, 3, 5, 7) else body[:1] if t else b''
open(sys.argv[2], 'wb').write(out)
PY
}
imdpatch tree1440.imd imd_damaged.imd 18 1=0 "$readme=5" 2800=6
# The boot sector unavailable: the container's own geometry proposes the format.
imdpatch tree720.imd boot_unavailable720.imd 9 0=0
printf 'unavailable=1\ndata_error=%s 2800\n' "$readme" >imd_damaged.damage

# A flux tool's image: FRAG.BIN's second sector and a free sector hold the filler.
cp "$images/tree1440.img" filler.img
"$py" - filler.img $((frag + 1)) 2700 <<'PY'
import sys
b = bytearray(open(sys.argv[1], 'rb').read())
for s in map(int, sys.argv[2:]):
    b[s * 512:(s + 1) * 512] = b'-=[BAD SECTOR]=-' * 32
open(sys.argv[1], 'wb').write(b)
PY
printf 'filler=%s 2700\nfile=FRAG.BIN\n' $((frag + 1)) >filler.damage

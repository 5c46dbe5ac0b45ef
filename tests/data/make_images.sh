#!/usr/bin/env bash
# Builds the test images into DIR (the build tree): real FAT floppies made with mkfs.fat and
# mtools, then damaged at known offsets. Nothing here is committed as a binary.
#
# Besides each image IMG.img it leaves what mtools itself reads from it, as oracles for the tests:
#   IMG.mdir               `mdir -/ -a` of the whole disk
#   IMG.PATH.mtype         `mtype` of one file (PATH with "/" turned into "_")
#   IMG.damage             for a damaged copy, what was changed, as key=value lines
set -euo pipefail
out=${1:?usage: make_images.sh DIR}
mkdir -p "$out"
export MTOOLS_SKIP_CHECK=1 MTOOLS_NO_VFAT=0
# Fixed clock and zone: the same bytes on every run (mtools reads SOURCE_DATE_EPOCH).
export TZ=UTC LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=946684800
cd "$out"
rm -f ./*.img ./*.map ./*.mdir ./*.mtype ./*.damage ./*.deleted ./*.fls ./*.fls-d
rm -rf ./*.src
work=$(mktemp -d)
# The system interpreter starts in a few milliseconds; a version manager's shim may take far longer.
py=$(command -v /usr/bin/python3 || command -v python3)
trap 'rm -rf "$work"' EXIT

mkfs.fat -C -F 12 -f 2 -r 224 -s 1 -S 512 -h 0 -i 12345678 -n "DRAVINE" --invariant plain144.img 1440 >/dev/null

# --- A small FAT12 tool for the damage: find entries and chains, patch FAT entries and entries.
cat >"$work/fat.py" <<'PY'
import struct, sys

class Disk:
    def __init__(self, path):
        self.path = path
        self.b = bytearray(open(path, 'rb').read())
        (self.bps, self.spc, self.res, self.nfats, self.rootents, tot16, _media, self.spf,
         _spt, _heads, _hid, tot32) = struct.unpack_from('<HBHBHHBHHHII', self.b, 11)
        self.total = tot16 or tot32
        self.root = self.res + self.nfats * self.spf
        self.zone = self.root + self.rootents * 32 // self.bps
    def fat(self, k, copy=0):
        o = (self.res + copy * self.spf) * self.bps + 3 * k // 2
        w = self.b[o] | self.b[o + 1] << 8
        return w >> 4 if k & 1 else w & 0xFFF
    def setfat(self, k, v, copies):
        for c in copies:
            o = (self.res + c * self.spf) * self.bps + 3 * k // 2
            w = self.b[o] | self.b[o + 1] << 8
            w = (w & 0x000F) | (v << 4) if k & 1 else (w & 0xF000) | v
            self.b[o], self.b[o + 1] = w & 0xFF, w >> 8
    def sector(self, k):
        return self.zone + (k - 2) * self.spc
    def chain(self, k):
        out = []
        while 2 <= k < 0xFF8 and k not in out:
            out.append(k)
            k = self.fat(k)
        return out
    def dir_offsets(self, cluster):
        if cluster == 0:
            return [self.root * self.bps + i * 32 for i in range(self.rootents)]
        return [self.sector(k) * self.bps + j * self.bps + i * 32
                for k in self.chain(cluster) for j in range(self.spc) for i in range(self.bps // 32)]
    def entry(self, path):
        # Byte offset of the short entry of PATH ("DOCS/SUB1/X.TXT"), through FAT 1.
        cluster, off = 0, None
        for part in path.split('/'):
            name, _, ext = part.partition('.')
            want = (name.ljust(8) + ext.ljust(3)).encode()
            for o in self.dir_offsets(cluster):
                e = self.b[o:o + 32]
                if e[0] == 0:
                    break
                if e[11] != 0x0F and bytes(e[0:11]) == want:
                    off, cluster = o, e[26] | e[27] << 8
                    break
            else:
                sys.exit('no entry ' + path)
        return off
    def first_cluster(self, path):
        o = self.entry(path)
        return self.b[o + 26] | self.b[o + 27] << 8
    def save(self):
        open(self.path, 'r+b').write(self.b)

d = Disk(sys.argv[2])
cmd, args = sys.argv[1], sys.argv[3:]
if cmd == 'cluster':                      # IMG PATH -> first cluster
    print(d.first_cluster(args[0]))
elif cmd == 'chain':                      # IMG PATH -> clusters, FAT 1
    print(' '.join(map(str, d.chain(d.first_cluster(args[0])))))
elif cmd == 'sector':                     # IMG CLUSTER -> its first logical sector
    print(d.sector(int(args[0])))
elif cmd == 'entrysector':                # IMG PATH -> logical sector holding the entry
    print(d.entry(args[0]) // d.bps)
elif cmd == 'setfat':                     # IMG CLUSTER VALUE COPIES ("12", "2")
    d.setfat(int(args[0], 0), int(args[1], 0), [int(c) - 1 for c in args[2]]); d.save()
elif cmd == 'xorslot':                    # IMG PATH BACK OFFSET MASK: a byte of the BACK-th slot before PATH
    o = d.entry(args[0]) - 32 * int(args[1]) + int(args[2], 0)
    d.b[o] ^= int(args[3], 0)
    d.save()
elif cmd == 'setentry':                   # IMG PATH OFFSET BYTE... (bytes of the entry)
    o = d.entry(args[0]) + int(args[1], 0)
    for i, v in enumerate(args[2:]):
        d.b[o + i] = int(v, 0)
    d.save()
else:
    sys.exit('unknown ' + cmd)
PY
fat() { "$py" "$work/fat.py" "$@"; }

# sources CLUSTERBYTES: the files of the tree, made once per cluster size, in one interpreter run.
# Every 16-byte line of a file names the file and its offset, so that a sector read from the wrong
# place shows at once; every file has the same fixed date.
sources() {
    local cs=$1 dir="$work/src-$1"
    [[ -d $dir ]] && return 0
    mkdir -p "$dir/many"
    "$py" - "$dir" "$cs" <<'PY'
import os, sys
top, cs = sys.argv[1], int(sys.argv[2])
files = {'README.TXT': 700, 'EMPTY.TXT': 0, 'Un nom de fichier long.txt': 300, 'NOTE.TXT': 1000,
         'X.TXT': cs + 10, 'Y.TXT': 40, 'Nom long dans sous-rep.txt': 50, 'GONE.TXT': 64,
         'A1.BIN': cs, 'A2.BIN': 2 * cs, 'A3.BIN': cs - 100, 'FRAG.BIN': 4 * cs - 50, 'DEL.TXT': 200}
files.update({'many/F%02d.TXT' % i: 10 for i in range(40)})
for name, size in files.items():
    tag = os.path.basename(name)[:8].ljust(8)
    data = b''.join(('%s%07x\n' % (tag, i)).encode() for i in range(0, size + 16, 16))
    path = os.path.join(top, name)
    open(path, 'wb').write(data[:size])
    os.utime(path, (946684800, 946684800))
PY
}

# populate IMG CLUSTERBYTES: the same tree on every format: nested directories, a directory of
# several clusters, an empty file, a long name (in the root and below), a fragmented file, a
# deleted file and a deleted directory. The volume label comes from mkfs.fat -n.
populate() {
    local img=$1 s="$work/src-$2"
    sources "$2"
    mcopy -i "$img" -m "$s/README.TXT" "$s/EMPTY.TXT" "$s/Un nom de fichier long.txt" ::
    mmd -i "$img" ::DOCS ::DOCS/SUB1 ::DOCS/SUB1/SUB2 ::MANY ::OLDDIR
    mcopy -i "$img" -m "$s/NOTE.TXT" ::DOCS/
    mcopy -i "$img" -m "$s/X.TXT" ::DOCS/SUB1/
    mcopy -i "$img" -m "$s/Y.TXT" "$s/Nom long dans sous-rep.txt" ::DOCS/SUB1/SUB2/
    mcopy -i "$img" -m "$s"/many/* ::MANY/
    mcopy -i "$img" -m "$s/GONE.TXT" ::OLDDIR/
    # Fragmentation: free a hole between two files, then write a file larger than the hole.
    mcopy -i "$img" -m "$s/A1.BIN" "$s/A2.BIN" "$s/A3.BIN" ::
    mdel -i "$img" ::A2.BIN
    mcopy -i "$img" -m "$s/FRAG.BIN" "$s/DEL.TXT" ::
    mdel -i "$img" ::DEL.TXT
    mdeltree -i "$img" ::OLDDIR
}

oracles() {   # oracles IMG [FILE...]: what mtools reads from it
    local img=$1 p files
    shift
    files=("$@")
    ((${#files[@]})) || files=(README.TXT FRAG.BIN DOCS/SUB1/X.TXT MANY/F39.TXT)
    mdir -/ -a -i "$img" :: >"${img%.img}.mdir"
    for p in "${files[@]}"; do
        mtype -i "$img" "::/$p" >"${img%.img}.${p//\//_}.mtype"
    done
}

# One image per standard row, plus mkfs.fat's own 2.88 MB layout, which matches no row
# (2 sectors per cluster, 9 sectors per FAT, 14 root sectors).
mk() {   # mk NAME KB CLUSTER ROOTENTRIES HEADS/SPT MEDIA
    mkfs.fat -C -F 12 -f 2 -r "$4" -s "$3" -S 512 -h 0 -g "$5" -M "$6" -i 12345678 -n "DRAVINE" \
        --invariant "$1.img" "$2" >/dev/null
    populate "$1.img" $(($3 * 512))
    oracles "$1.img"
}
mk tree160 160 1 64 1/8 0xFE
mk tree360 360 2 112 2/9 0xFD
mk tree720 720 2 112 2/9 0xF9
mk tree1200 1200 1 224 2/15 0xF9
mk tree1440 1440 1 224 2/18 0xF0
mkfs.fat -C -i 12345678 -n "DRAVINE" --invariant tree2880.img 2880 >/dev/null
populate tree2880.img 1024
oracles tree2880.img

# --- Damaged copies of the 1.44 MB image (one sector per cluster) and the 720 KB one (two).
copy() { cp "$1.img" "$2.img"; }

# FAT 2 alone cuts FRAG.BIN after its first cluster.
copy tree1440 fats_differ
frag=($(fat chain fats_differ.img FRAG.BIN))
fat setfat fats_differ.img "${frag[0]}" 0xFFF 2
echo "file=FRAG.BIN" >fats_differ.damage

# FRAG.BIN's last cluster leads back to its first; MANY's last cluster back to its first.
copy tree1440 loop_in_chain
frag=($(fat chain loop_in_chain.img FRAG.BIN))
many=($(fat chain loop_in_chain.img MANY))
fat setfat loop_in_chain.img "${frag[-1]}" "${frag[0]}" 12
fat setfat loop_in_chain.img "${many[-1]}" "${many[0]}" 12
printf 'file=FRAG.BIN\ndirectory=MANY\n' >loop_in_chain.damage

# A3.BIN's only cluster leads into A1.BIN's: the two chains share A1.BIN's sector.
copy tree1440 cross_link
a1=$(fat cluster cross_link.img A1.BIN)
a3=$(fat cluster cross_link.img A3.BIN)
fat setfat cross_link.img "$a3" "$a1" 12
printf 'shared_sector=%s\nfirst=A1.BIN\nlater=A3.BIN\n' "$(fat sector cross_link.img "$a1")" >cross_link.damage

# SUB2's chain goes on into SUB1's cluster (which names SUB2 again), and Y.TXT in SUB2 becomes a
# directory whose first cluster is DOCS, an ancestor.
copy tree1440 dir_loop
sub1=$(fat cluster dir_loop.img DOCS/SUB1)
sub2=$(fat cluster dir_loop.img DOCS/SUB1/SUB2)
docs=$(fat cluster dir_loop.img DOCS)
fat setfat dir_loop.img "$sub2" "$sub1" 12
fat setentry dir_loop.img DOCS/SUB1/SUB2/Y.TXT 11 0x10
fat setentry dir_loop.img DOCS/SUB1/SUB2/Y.TXT 26 $((docs & 255)) $((docs >> 8))
printf 'sub1=%s\nsub2=%s\ndocs=%s\n' "$sub1" "$sub2" "$docs" >dir_loop.damage

# README.TXT's last cluster points past the disk (cluster 0xFE0); X.TXT's first cluster lies
# past the disk (4000); SUB2's entry points past the disk (5000).
copy tree1440 chain_past_disk
readme=($(fat chain chain_past_disk.img README.TXT))
fat setfat chain_past_disk.img "${readme[-1]}" 0xFE0 12
fat setentry chain_past_disk.img DOCS/SUB1/SUB2 26 $((5000 & 255)) $((5000 >> 8))
fat setentry chain_past_disk.img DOCS/SUB1/X.TXT 26 $((4000 & 255)) $((4000 >> 8))
printf 'file=README.TXT\nlast_sector=%s\n' "$(fat sector chain_past_disk.img "${readme[-1]}")" >chain_past_disk.damage

# A name that begins with 0xE5 is stored with 0x05 (0xE5 marks an erased entry).
copy tree1440 e5_name
fat setentry e5_name.img README.TXT 0 0x05
oracles e5_name.img FRAG.BIN DOCS/SUB1/X.TXT MANY/F39.TXT

# Two sectors per cluster, with bad clusters that mkfs.fat marks from a bad-block list
# (1024-byte blocks: block 300 is sectors 600 and 601).
printf '300\n301\n650\n' >"$work/bad.txt"
mkfs.fat -C -F 12 -f 2 -r 112 -s 2 -S 512 -h 0 -g 2/9 -M 0xF9 -i 12345678 -n "DRAVINE" --invariant \
    -l "$work/bad.txt" bad_clusters.img 720 >/dev/null
populate bad_clusters.img 1024
oracles bad_clusters.img
printf 'bad_sectors=600 601 602 603 1300 1301\n' >bad_clusters.damage

# Long names: accents, names that fill exactly one slot (13 characters) and two (26), the longest
# (255, in a sub-directory, so that its 21 slots run over a sector), a directory with a long name,
# and names without one (upper case, and lower case that only the case flags record).
mkfs.fat -C -F 12 -f 2 -r 224 -s 1 -S 512 -h 0 -i 12345678 -n "DRAVINE" --invariant long_names.img 1440 >/dev/null
lfn="$work/lfn"
mkdir -p "$lfn"
printf 'court\n' >"$lfn/data"
touch -d @946684800 "$lfn/data"
# mtools cuts a name at 255 bytes of the locale's encoding: the longest name is in ASCII.
n255=$("$py" -c 'print(("Un nom vraiment long, " * 12)[:251] + ".txt")')
for name in "Été à Genève.txt" "Rapport-2027a" "Liste des courses de Noël!" README.TXT notes.txt; do
    mcopy -i long_names.img -m "$lfn/data" "::$name"
done
mmd -i long_names.img "::Dossier à part" "::Dossier à part/Sous-dossier ç"
mcopy -i long_names.img -m "$lfn/data" "::Dossier à part/$n255"
mcopy -i long_names.img -m "$lfn/data" "::Dossier à part/Sous-dossier ç/Fichier numéro 1.txt"
oracles long_names.img "Dossier à part/Sous-dossier ç/Fichier numéro 1.txt"
# The single slot of Rapport-2027a gets a wrong checksum; the second slot of the 26-character
# name says 3 instead of 1. mtools then shows the short names alone.
copy long_names lfn_damaged
fat xorslot lfn_damaged.img RAPPOR~1 1 13 0x01
fat xorslot lfn_damaged.img LISTED~1 1 0 0x02
printf 'bad_checksum=RAPPOR~1\nbroken_sequence=LISTED~1\n' >lfn_damaged.damage
oracles lfn_damaged.img README.TXT

# The first sector of FAT 1 is all zeros: in FAT 1 every file and directory starts on a free
# cluster; FAT 2 is whole.
copy tree1440 fat1_first_sector_zero
dd if=/dev/zero of=fat1_first_sector_zero.img bs=512 seek=1 count=1 conv=notrunc status=none

# --- Deleted files and lost chains.
# deleted IMG CLUSTERBYTES: files written and deleted with mdel in an order that leaves each kind of
# guess (mtools takes the first free cluster): GAP.BIN's first cluster given to OVER.BIN
# (overwritten), FragD.bin written into HOLE.BIN's two free clusters and beyond WALL2.BIN
# (fragmented, so the guess stops at WALL2.BIN: partial), "Relevé de comptes.txt" intact
# (contiguous), a long name whose farthest slot NEW.TXT took (a partial long name), and a deleted
# directory with its files. Mixed-case names get long-name slots from mtools, upper-case 8.3 ones
# none. IMG.deleted lists each deleted entry as written: expected guess, path, size (tabs);
# IMG.src/ holds the files' bytes.
deleted_sources() {
    local dir=$1 cs=$2
    mkdir -p "$dir"
    "$py" - "$dir" "$cs" <<'PY'
import os, sys
top, cs = sys.argv[1], int(sys.argv[2])
files = {'GAP.BIN': 2 * cs, 'WALL.BIN': cs, 'HOLE.BIN': 2 * cs, 'WALL2.BIN': cs, 'OVER.BIN': 2 * cs,
         'FragD.bin': 4 * cs - 7, 'TAIL.BIN': cs, 'Relevé de comptes.txt': 2 * cs - 5, 'END.BIN': cs,
         'Un très long nom de fichier effacé puis réutilisé.txt': 100, 'NEW.TXT': 0,
         'Xy1.TxT': 30, 'Note perdue.txt': cs + 1}
for name, size in files.items():
    tag = name[:8].ljust(8)
    data = b''.join(('%s%07x\n' % (tag, i)).encode() for i in range(0, size + 16, 16))
    path = os.path.join(top, name)
    open(path, 'wb').write(data[:size])
    os.utime(path, (946684800, 946684800))
PY
}
deleted() {
    local img=$1 s="$work/del-$2"
    deleted_sources "$s" "$2"
    mmd -i "$img" ::SUB ::LONG ::OLD
    mcopy -i "$img" -m "$s/GAP.BIN" ::SUB/
    mcopy -i "$img" -m "$s/WALL.BIN" "$s/HOLE.BIN" "$s/WALL2.BIN" ::
    mdel -i "$img" ::SUB/GAP.BIN
    mcopy -i "$img" -m "$s/OVER.BIN" ::
    mdel -i "$img" ::HOLE.BIN
    mcopy -i "$img" -m "$s/FragD.bin" "$s/TAIL.BIN" "$s/Relevé de comptes.txt" "$s/END.BIN" ::
    mcopy -i "$img" -m "$s/Un très long nom de fichier effacé puis réutilisé.txt" ::LONG/
    mcopy -i "$img" -m "$s/Xy1.TxT" "$s/Note perdue.txt" ::OLD/
    {
        printf 'overwritten\tSUB/GAP.BIN\t%s\n' "$(stat -c %s "$s/GAP.BIN")"
        printf 'partial\tFragD.bin\t%s\n' "$(stat -c %s "$s/FragD.bin")"
        printf 'contiguous\tRelevé de comptes.txt\t%s\n' "$(stat -c %s "$s/Relevé de comptes.txt")"
        printf 'contiguous\tLONG/Un très long nom de fichier effacé puis réutilisé.txt\t100\n'
        printf 'contiguous\tOLD\t0\n'
        printf 'contiguous\tOLD/Xy1.TxT\t30\n'
        printf 'contiguous\tOLD/Note perdue.txt\t%s\n' "$(stat -c %s "$s/Note perdue.txt")"
    } >"${img%.img}.deleted"
    mdel -i "$img" ::FragD.bin "::Relevé de comptes.txt" "::LONG/Un très long nom de fichier effacé puis réutilisé.txt"
    mcopy -i "$img" -m "$s/NEW.TXT" ::LONG/
    mdeltree -i "$img" ::OLD
    # The sources, for the tests that compare a guess with what was written.
    cp -r "$s" "${img%.img}.src"
}
mkfs.fat -C -F 12 -f 2 -r 224 -s 1 -S 512 -h 0 -g 2/18 -M 0xF0 -i 12345678 -n "DRAVINE" --invariant deleted1440.img 1440 >/dev/null
deleted deleted1440.img 512
mkfs.fat -C -F 12 -f 2 -r 112 -s 2 -S 512 -h 0 -g 2/9 -M 0xF9 -i 12345678 -n "DRAVINE" --invariant deleted720.img 720 >/dev/null
deleted deleted720.img 1024

# DOCS/SUB1's entry zeroed: the scan of that DOCS sector ends there, so SUB1 (with X.TXT and SUB2
# below it) is a lost directory whose ".." names DOCS, and NOTE.TXT, after it, a lost file.
copy tree1440 zeroed_dir
fat setentry zeroed_dir.img DOCS/SUB1 0 $(printf '0 %.0s' {1..32})
printf 'lost_directory=%s\nparent=DOCS\nlost_file=%s\n' "$(fat cluster tree1440.img DOCS/SUB1)" \
    "$(fat chain tree1440.img DOCS/NOTE.TXT)" >zeroed_dir.damage

# Chains allocated in a damaged FAT that no entry reaches: in both copies 2000-2001-2002; in FAT 1
# 2200 -> 2202 and 2201 -> 2202 (crossing); in FAT 2 the ring 2100 -> 2101 -> 2100.
copy tree1440 lost_chain
fat setfat lost_chain.img 2000 2001 12
fat setfat lost_chain.img 2001 2002 12
fat setfat lost_chain.img 2002 0xFFF 12
fat setfat lost_chain.img 2200 2202 1
fat setfat lost_chain.img 2201 2202 1
fat setfat lost_chain.img 2202 0xFFF 1
fat setfat lost_chain.img 2100 2101 2
fat setfat lost_chain.img 2101 2100 2

# What The Sleuth Kit finds deleted on each of them, as an oracle (left out where it is missing).
if command -v fls >/dev/null; then
    for i in deleted1440 deleted720 zeroed_dir lost_chain tree1440; do
        fls -d -r -p "$i.img" >"$i.fls-d" 2>/dev/null || true
        fls -r -p "$i.img" >"$i.fls" 2>/dev/null || true
    done
fi

# The damage cases: a 720 KB floppy (two sectors per cluster, three sectors per FAT) whose files
# sit where an unreadable sector shows each case. The tests give the unreadable sectors through
# mapfiles of their own; damage.damage names the sectors.
#   INSIDE.BIN  3000 bytes, three clusters: its fourth sector is within its size
#   SLACK.BIN   100 bytes: its cluster's second sector is only slack
#   SUBDIR      a directory of one cluster holding three files
#   BIG.BIN     420 clusters: its entries run from the first FAT sector into the second
mkfs.fat -C -F 12 -f 2 -r 112 -s 2 -S 512 -h 0 -g 2/9 -M 0xF9 -i 12345678 -n "DRAVINE" --invariant damage.img 720 >/dev/null
dmg="$work/damage"
mkdir -p "$dmg"
"$py" - "$dmg" <<'PY'
import os, sys
top = sys.argv[1]
for name, size in {'INSIDE.BIN': 3000, 'SLACK.BIN': 100, 'A.TXT': 10, 'B.TXT': 20, 'C.TXT': 30,
                   'BIG.BIN': 420 * 1024 - 7}.items():
    tag = name[:8].ljust(8)
    data = b''.join(('%s%07x\n' % (tag, i)).encode() for i in range(0, size + 16, 16))
    open(os.path.join(top, name), 'wb').write(data[:size])
    os.utime(os.path.join(top, name), (946684800, 946684800))
PY
mcopy -i damage.img -m "$dmg/INSIDE.BIN" "$dmg/SLACK.BIN" ::
mmd -i damage.img ::SUBDIR
mcopy -i damage.img -m "$dmg/A.TXT" "$dmg/B.TXT" "$dmg/C.TXT" ::SUBDIR/
mcopy -i damage.img -m "$dmg/BIG.BIN" ::
oracles damage.img INSIDE.BIN SLACK.BIN SUBDIR/A.TXT BIG.BIN
inside=$(fat sector damage.img "$(fat chain damage.img INSIDE.BIN | cut -d' ' -f2)")
slack=$(fat sector damage.img "$(fat cluster damage.img SLACK.BIN)")
subdir=$(fat sector damage.img "$(fat cluster damage.img SUBDIR)")
big=($(fat chain damage.img BIG.BIN))
{
    echo "inside_sector=$((inside + 1))"        # the fourth sector of INSIDE.BIN: bytes 1536 to 2047
    echo "slack_sector=$((slack + 1))"
    echo "subdir_sector=$subdir"
    echo "free_sector=1400"
    echo "big_first=${big[0]}"
    echo "big_last=${big[-1]}"
    echo "fat1_sectors=1 2 3"
    echo "fat2_sectors=4 5 6"
} >damage.damage

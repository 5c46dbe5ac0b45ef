#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The seeds are small on purpose: a tiny FAT12 disk made by mkfs.fat and filled by mtools (80
sectors of 512 bytes, one head, one sector per track, so 80 tracks: a plausible custom format),
damaged copies of it, and the first sectors (boot sector, both FATs, the first root sector) of
the 1.44 MB and other test images made by tests/data/make_images.sh. Each seed is the target's
control bytes followed by the image; the files are kept in git, this script only tells where they
came from. Regression inputs (regress-*) are inputs the fuzzers found, kept as found, except those
of faults found by other means, which regressions() writes from the same tiny disk.

usage: make_seeds.py IMAGES_DIR DEMO_DIR   (the folders make_images.sh and make-demo-disk.sh fill)
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, 'corpus')
ENV = dict(os.environ, MTOOLS_SKIP_CHECK='1', SOURCE_DATE_EPOCH='946684800', TZ='UTC')
SECTOR = 512


def run(*args):
    subprocess.run(args, check=True, env=ENV, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tiny_disk(work):
    """The tiny disk: a file, a directory two levels deep, a file of three clusters, a deleted
    file, a long name and the volume label."""
    img = os.path.join(work, 'tiny.img')
    run('mkfs.fat', '-C', '-F', '12', '-f', '2', '-r', '16', '-s', '1', '-S', '512', '-h', '0', '-g', '1/1',
        '-i', '12345678', '-n', 'TINY', '--invariant', img, '40')
    src = os.path.join(work, 'src')
    os.makedirs(src, exist_ok=True)
    files = {'README.TXT': b'Lisez-moi.\r\n', 'NOTE.TXT': b'n' * 1300, 'X.TXT': b'x' * 10,
             'GONE.TXT': b'g' * 20, 'Nom long.txt': b'long'}
    for name, data in files.items():
        with open(os.path.join(src, name), 'wb') as f:
            f.write(data)
        os.utime(os.path.join(src, name), (946684800, 946684800))
    p = lambda n: os.path.join(src, n)
    run('mcopy', '-i', img, '-m', p('README.TXT'), p('Nom long.txt'), p('GONE.TXT'), '::')
    run('mmd', '-i', img, '::DOCS', '::DOCS/SUB')
    run('mcopy', '-i', img, '-m', p('NOTE.TXT'), '::DOCS/')
    run('mcopy', '-i', img, '-m', p('X.TXT'), '::DOCS/SUB/')
    run('mdel', '-i', img, '::GONE.TXT')
    with open(img, 'rb') as f:
        data = bytearray(f.read())
    return cut(data)


def cut(data):
    """The image up to its last sector that is not all zeros: the rest reads as past the end."""
    last = 0
    for i in range(0, len(data), SECTOR):
        if any(data[i:i + SECTOR]):
            last = i // SECTOR
    return bytearray(data[:(last + 1) * SECTOR])


# --- FAT12 on the tiny disk: 1 reserved sector, 2 FATs of 1 sector, 1 root sector, data at 4.
FAT1, FAT2, ROOT, DATA = 1 * SECTOR, 2 * SECTOR, 3 * SECTOR, 4


def get_fat(d, k, base=FAT1):
    o = base + k * 3 // 2
    w = d[o] | d[o + 1] << 8
    return w >> 4 if k & 1 else w & 0xFFF


def set_fat(d, k, v, copies=(FAT1, FAT2)):
    for base in copies:
        o = base + k * 3 // 2
        w = d[o] | d[o + 1] << 8
        w = (w & 0x000F) | (v << 4) if k & 1 else (w & 0xF000) | v
        d[o], d[o + 1] = w & 0xFF, w >> 8


def entries(d, sector):
    for off in range(sector * SECTOR, sector * SECTOR + SECTOR, 32):
        yield off, bytes(d[off:off + 11]), d[off + 11], struct.unpack_from('<H', d, off + 26)[0]


def find(d, sector, name):
    for off, n, attr, cluster in entries(d, sector):
        if n == name:
            return off, cluster
    raise KeyError(name)


def damaged(tiny):
    out = {}
    _, docs = find(tiny, 3, b'DOCS       ')
    _, note = find(tiny, DATA + docs - 2, b'NOTE    TXT')
    _, sub = find(tiny, DATA + docs - 2, b'SUB        ')

    d = bytearray(tiny)   # NOTE.TXT's last cluster back to its first
    k = note
    while get_fat(d, k) < 0xFF8:
        k = get_fat(d, k)
    set_fat(d, k, note)
    out['loop-in-chain'] = d

    d = bytearray(tiny)   # SUB's cluster leads on into DOCS, which names SUB again
    set_fat(d, sub, docs)
    out['dir-loop'] = d

    d = bytearray(tiny)   # every entry of both FATs points at cluster 2
    for k in range(2, 80):
        set_fat(d, k, 2)
    out['all-cluster-2'] = d

    d = bytearray(tiny)   # a directory entry of DOCS whose cluster is 0: the root itself
    off, _ = find(d, DATA + docs - 2, b'..         ')
    d[off:off + 2] = b'UP'
    out['dir-to-root'] = d

    d = bytearray(tiny)   # FAT 2 alone cuts NOTE.TXT after its first cluster
    set_fat(d, note, 0xFFF, copies=(FAT2,))
    out['fats-differ'] = d

    d = bytearray(tiny)   # a chain that runs off the disk, and a start cluster past it
    set_fat(d, note, 0xF00)
    off, _ = find(d, 3, b'README  TXT')
    struct.pack_into('<H', d, off + 26, 0xFEE)
    out['past-disk'] = d

    d = bytearray(tiny)   # DOCS's entry zeroed: a lost directory, whose SUB names itself as its parent
    off, _ = find(d, 3, b'DOCS       ')
    d[off:off + 32] = bytes(32)
    off, _ = find(d, DATA + sub - 2, b'..         ')
    struct.pack_into('<H', d, off + 26, sub)
    out['lost-dir-self'] = d

    d = bytearray(tiny)   # lost chains: a ring, two chains that cross, a cluster that leads to itself
    for k, v in ((30, 31), (31, 30), (32, 34), (33, 34), (34, 0xFFF), (35, 35)):
        set_fat(d, k, v)
    out['lost-ring-cross'] = d

    d = bytearray(tiny)   # three copies of the FAT, 8 sectors per cluster: absurd but analysable
    d[0x10] = 3
    d[0x0D] = 8
    out['absurd-row'] = d
    return out


def whole_disk(work, name, kb, layout):
    """A whole small floppy, every sector of it, filled by mtools nearly to the end: directories
    three deep, files of one to many clusters, and one file written into the gaps that deleted
    files left, so its chain jumps about. Text contents, so git stores the seed small."""
    img = os.path.join(work, name + '.img')
    run('mkfs.fat', '-C', '-F', '12', '--invariant', '-i', '12345678', '-n', name.upper()[:11], *layout, img, str(kb))
    src = os.path.join(work, name)
    os.makedirs(src, exist_ok=True)

    def make(fname, size):
        line = ('%s, ligne de texte pour remplir la disquette.\r\n' % fname).encode()
        path = os.path.join(src, fname)
        with open(path, 'wb') as f:
            f.write((line * (size // len(line) + 1))[:size])
        os.utime(path, (946684800, 946684800))
        return path

    run('mmd', '-i', img, '::DOCS', '::DOCS/A', '::DOCS/A/B', '::PROG')
    free = kb * 1024 * 3 // 4
    for i in range(12):
        size = 700 + i * free // 75
        run('mcopy', '-i', img, '-m', make('F%02d.TXT' % i, size), '::' + ['', 'DOCS/', 'DOCS/A/', 'DOCS/A/B/', 'PROG/'][i % 5])
    for i in (1, 4, 7):
        run('mdel', '-i', img, '::' + ['', 'DOCS/', 'DOCS/A/', 'DOCS/A/B/', 'PROG/'][i % 5] + 'F%02d.TXT' % i)
    run('mcopy', '-i', img, '-m', make('EPARS.TXT', free // 6), '::PROG/')
    with open(img, 'rb') as f:
        return bytearray(f.read())


def dag_disk():
    """Sectors of 128 bytes (4 entries each): the root names one directory four times, which names
    the next one four times, and so on 30 levels down, so the paths through the tree number 4^30.
    The tree's read budget must end it."""
    b = 128
    d = bytearray(34 * b)
    d[0:3] = b'\xeb\x3c\x90'
    struct.pack_into('<HBHBHHBHHHI', d, 0x0B, b, 1, 1, 2, 4, 80, 0xF8, 1, 1, 1, 0)
    for k in range(2, 34):
        for base in (1 * b, 2 * b):
            o = base + k * 3 // 2
            w = d[o] | d[o + 1] << 8
            w = (w & 0x000F) | (0xFFF << 4) if k & 1 else (w & 0xF000) | 0xFFF
            d[o], d[o + 1] = w & 0xFF, w >> 8
    for sector, target in [(3, 2)] + [(4 + k - 2, k + 1) for k in range(2, 32)]:
        for i in range(4):
            off = sector * b + i * 32
            d[off:off + 11] = (b'D%02d%d' % (target % 100, i)).ljust(11)
            d[off + 11] = 0x10
            struct.pack_into('<H', d, off + 26, target)
    return d


def fat16_disk():
    """More than 4096 clusters, so 16-bit FAT entries: 4200 sectors of 512 bytes, one sector per
    cluster, one FAT of 17 sectors. The root holds a file of three clusters, a directory, and a
    file whose chain ends on a reserved value; the directory holds a file at cluster 4000."""
    b = SECTOR
    d = bytearray(23 * b)
    d[0:3] = b'\xeb\x3c\x90'
    struct.pack_into('<HBHBHHBHHHI', d, 0x0B, b, 1, 1, 1, 16, 4200, 0xF0, 17, 21, 2, 0)
    fat = 1 * b
    for k, v in {0: 0xFFF0, 1: 0xFFFF, 2: 3, 3: 4, 4: 0xFFFF, 5: 0xFFFF, 6: 0xFFF3, 4000: 0xFFF8}.items():
        struct.pack_into('<H', d, fat + 2 * k, v)

    def entry(sector, i, name, attr, cluster, size):
        off = sector * b + i * 32
        d[off:off + 11] = name
        d[off + 11] = attr
        struct.pack_into('<HI', d, off + 26, cluster, size)

    root, z = 18, 19
    entry(root, 0, b'BIG     BIN', 0x20, 2, 1500)
    entry(root, 1, b'SUB        ', 0x10, 5, 0)
    entry(root, 2, b'ODD     TXT', 0x20, 6, 10)
    entry(z + 3, 0, b'.          ', 0x10, 5, 0)
    entry(z + 3, 1, b'..         ', 0x10, 0, 0)
    entry(z + 3, 2, b'FAR     TXT', 0x20, 4000, 5)
    return d


def boot_sectors(images):
    """The boot sector of every test image, and three that are no boot sector at all."""
    out = {}
    for name in sorted(os.listdir(images)):
        if name.endswith('.img') and name.startswith(('tree', 'plain')):
            with open(os.path.join(images, name), 'rb') as f:
                out[name[:-4]] = f.read(SECTOR)
    out['zeros'] = bytes(SECTOR)
    out['ff'] = b'\xff' * SECTOR
    out['random'] = bytes((i * 73 + 41) * 151 % 256 for i in range(SECTOR))
    return out


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, 'seed-' + name), 'wb') as f:
        f.write(bytes(data))


def hand_imd():
    """An ImageDisk file of three tracks: sectors out of order, one stored twice (a bad copy
    first), compressed, unavailable, and 256- and 1024-byte sectors."""
    out = bytearray(b'IMD 1.18: 01/01/2000 00:00:00\r\nessai\x1a')
    for cyl, head, sz, recs in ((0, 0, 2, [(3, 1, 0x33), (1, 1, 0x11), (2, 5, 0x22), (2, 1, 0x44), (5, 2, 0x55)]),
                                (0, 1, 3, [(1, 1, 0xA1), (2, 0, 0)]), (1, 0, 1, [(1, 6, 0xB1)])):
        out += bytes([3, cyl, head, len(recs), sz]) + bytes(r[0] for r in recs)
        for _, t, fill in recs:
            out.append(t)
            out += bytes([fill]) * (128 << sz) if t in (1, 3, 5, 7) else bytes([fill]) if t else b''
    return bytes(out)


def container_seeds(images, tiny, work):
    """containers: [extension][geometry][file]. The test images as each tool writes them (cut
    where they are large), a zip of the tiny disk, filler, and the hand-made ImageDisk file."""
    folder = os.path.join(os.path.dirname(os.path.abspath(images)), 'containers')
    cuts = {'tree1440.imd': (0, 12000), 'tree360.imd': (0, 6000), 'tree1440.td0': (1, 8000),
            'tree1440.cqm': (2, 10000), 'tree1440.dsk': (3, 12000)}
    for name, (ext, size) in cuts.items():
        with open(os.path.join(folder, name), 'rb') as f:
            write('containers', name.replace('.', '-'), bytes([ext, 0]) + f.read(size))
    write('containers', 'hand-imd', b'\x00\x01' + hand_imd())
    zpath = os.path.join(work, 'tiny.imz')
    subprocess.run(['zip', '-q', '-X', '-j', zpath, os.path.join(work, 'tiny.img')], check=True)
    with open(zpath, 'rb') as f:
        write('containers', 'tiny-imz', b'\x05\x02' + f.read())
    filler = bytearray(tiny)
    filler[3 * SECTOR:4 * SECTOR] = b'-=[BAD SECTOR]=-' * 32
    write('containers', 'tiny-filler', b'\x06\x02' + filler)


def write_regress(target, name, data):
    with open(os.path.join(CORPUS, target, 'regress-' + name), 'wb') as f:
        f.write(bytes(data))


def regressions(tiny, work):
    """Inputs of faults that hostile disks showed: each one fails its target's checks where the
    fault is back."""
    # A long name holding a right-to-left override (U+202E), which can disguise an extension: it
    # must be replaced in the recovered name as a control character is. The slot's checksum is
    # the short name's, so a character of the long name changes without breaking the slot.
    d = bytearray(tiny)
    slot = d.index('Nom '.encode('utf-16-le'), ROOT, ROOT + SECTOR)
    struct.pack_into('<H', d, slot + 3 * 2, 0x202E)   # "Nom long.txt" -> "Nom\u202elong.txt"
    write_regress('recover', 'bidi-control-in-long-name', b'\x00\x01' + d)
    # An empty file on a 1.44 MB disk: its cluster 0 owns no sector (computed as (0 - 2) x C + Z
    # it would be the root's sector 31).
    img = os.path.join(work, 'empty.img')
    run('mkfs.fat', '-C', '-F', '12', '-i', '12345678', '--invariant', img, '1440')
    empty = os.path.join(work, 'EMPTY.TXT')
    open(empty, 'wb').close()
    run('mcopy', '-i', img, '-m', empty, '::')
    with open(img, 'rb') as f:
        write_regress('analysis', 'empty-file-on-cluster-0', b'\x00' + cut(bytearray(f.read())))
    # A blank disk: a 1.44 MB disk of zeros is blank, never two sound FATs.
    write_regress('analysis', 'blank-1440', b'\x00')

def main():
    images, demo = sys.argv[1:3]
    with tempfile.TemporaryDirectory() as work:
        tiny = tiny_disk(work)
        # Whole disks, so that what the fuzzers make of them holds a disk's worth of content.
        whole160 = whole_disk(work, 'whole160', 160, ['-f', '2', '-r', '64', '-s', '1', '-S', '512', '-h', '0',
                                                      '-g', '1/8', '-M', '0xFE'])
        whole360 = whole_disk(work, 'whole360', 360, ['-f', '2', '-r', '112', '-s', '2', '-S', '512', '-h', '0',
                                                      '-g', '2/9', '-M', '0xFD'])
        container_seeds(images, tiny, work)
        regressions(tiny, work)
    disks = {'tiny': tiny, **damaged(tiny), 'dag-128-byte-sectors': dag_disk(), 'fat16': fat16_disk()}
    with open(os.path.join(images, 'tree1440.img'), 'rb') as f:
        first144 = f.read(20 * SECTOR)   # boot sector, both FATs, first root sector
    with open(os.path.join(images, 'tree720.img'), 'rb') as f:
        first720 = f.read(16 * SECTOR)

    # analysis: [flags][unreadable sectors][image]
    for name, d in disks.items():
        write('analysis', name, b'\x01' + d)
    write('analysis', 'tiny-unreadable-fat-and-dir', b'\x05' + struct.pack('<HH', 2, DATA + 1) + tiny)
    write('analysis', 'tiny-partial-reads', b'\x63' + struct.pack('<H', 3) + tiny)
    write('analysis', '1440-first-sectors', b'\x00' + first144)
    write('analysis', '1440-unreadable-fat1', b'\x02' + struct.pack('<H', 1) + first144)
    write('analysis', '720-as-its-own-size', b'\x01' + first720)
    write('analysis', 'whole-160k', b'\x01' + whole160)
    write('analysis', 'whole-360k-unreadable-fat-sector', b'\x03' + struct.pack('<H', 2) + whole360)
    refused = bytearray(tiny[:4 * SECTOR])   # 4096-byte sectors: no buffer of the program holds one
    refused[0x0B:0x0D] = struct.pack('<H', 4096)
    write('analysis', 'refused-row-kept', b'\x11' + refused)

    # rebuild: [choice][4 entry picks][3 extra sectors][analysis layout]
    for i, (name, d) in enumerate(disks.items()):
        choice = (i & 7) | 0x38
        picks = struct.pack('<HHHH', 1, 2, 3, 4 + i)
        extra = struct.pack('<HHH', 4, 0x8005, 9)
        write('rebuild', name, bytes([choice]) + picks + extra + b'\x01' + d)
    write('rebuild', 'whole-360k', b'\x3b' + struct.pack('<HHHHHHH', 3, 5, 8, 11, 300, 0x8100, 700) + b'\x01' + whole360)
    write('rebuild', 'tiny-unreadable-keep', b'\x3e' + struct.pack('<HHHHHHH', 1, 2, 3, 4, 5, 6, 7) +
          b'\x23' + struct.pack('<H', DATA + 3) + tiny)

    # recover: [choice][analysis layout]; the copy and the choice for unreadable sectors in turn
    for i, (name, d) in enumerate(disks.items()):
        write('recover', name, bytes([i % 6]) + b'\x01' + d)
    write('recover', 'whole-360k', b'\x00\x01' + whole360)
    write('recover', 'tiny-unreadable-skip', b'\x02\x23' + struct.pack('<H', DATA + 3) + tiny)
    write('recover', 'tiny-unreadable-mark', b'\x04\x23' + struct.pack('<H', DATA + 3) + tiny)

    # identification: [control][row][image]
    for name, b in boot_sectors(images).items():
        write('identification', 'boot-' + name, b'\x04\x00' + b)
    write('identification', 'tiny-whole', b'\x04\x00' + tiny)
    write('identification', 'tiny-no-disk-twice', b'\x0e\x00' + tiny)
    write('identification', 'tiny-custom-row', b'\x24\x00' + tiny)
    write('identification', 'tiny-row-9', b'\x34\x09' + tiny)
    write('identification', 'unreadable-boot', b'\x44\x00' + tiny[:SECTOR])
    write('identification', 'cut-boot', b'\x04\x00' + tiny[:300])

    # mapfile: ddrescue's own, and the shapes its parser must take or refuse
    with open(os.path.join(demo, 'demo.img.map'), 'rb') as f:
        write('mapfile', 'demo', f.read())
    maps = {
        'whole-disk-bad': b'# Mapfile\n0x00000000 ? 1\n0x00000000 0x00168000 -\n',
        'no-pass': b'0 +\n0 1474560 +\n',
        'radixes': b'0x200 / 3\n0 0x200 +\n01000 512 *\n1024 0 ?\n2048 0x10000 /\n',
        'gap-and-comments': b'  # c\n0x0 + 1 # after a blank\n\n0x0 0x400 +\n0x800 0x200 + #x\n',
        'overlap': b'0 + 1\n0 1024 +\n512 512 -\n',
        'negative': b'0 + 1\n-1 10 +\n',
        'too-big': b'0 + 1\n0x7FFFFFFFFFFFFFFF 1 +\n',
        'bad-status': b'0 Q 1\n',
        'crlf': b'0x0 + 1\r\n0x0 0x1000 +\r\n',
    }
    for name, text in maps.items():
        write('mapfile', name, text)

    # settings: a file as the program saves it, and the ways people edit such files
    full = ('[Options]\r\nEssais=5\r\nDisposition=1\r\nAuto=0\r\n\r\n[Disposition]\r\n'
            'Principale.Left=-10\r\nPrincipale.Top=20\r\nPrincipale.Right=500\r\nPrincipale.Bottom=200\r\n'
            'Contenu.Left=0\r\nContenu.Top=180\r\nContenu.Right=300\r\nContenu.Bottom=400\r\n'
            'Recup.Left=1\r\nRecup.Top=2\r\nRecup.Right=3\r\nRecup.Bottom=4\r\n\r\n'
            '[Contenu de secteur]\r\nMode=103\r\nCouleurFond=0\r\nCouleurTexte=16777215\r\nFonte=Courier New\r\n'
            'Pitch=49\r\nHauteur=-13\r\nLargeur=0\r\nEchappement=0\r\nOrientation=0\r\nCharSet=0\r\n'
            'OutPrecision=3\r\nClipPrecision=2\r\nQualite=1\r\nGras=700\r\nItalique=1\r\nSouligne=0\r\n'
            'Barre=0\r\nTaille=12\r\n\r\n[Secteurs]\r\nAmorcage=8388608\r\nReserve=8388608\r\nFAT=8388608\r\n'
            'FATDefectueuse=128\r\nRacine=8388608\r\nCache=8388736\r\nAlloue=0\r\nFinChaine=0\r\n'
            'Libre=32768\r\nEndommage=128\r\n\r\n[Fichiers]\r\nRepertoire=128\r\nFichier=0\r\n')
    settings = {
        'saved': full.encode(),
        'lf-bom': ('\ufeff' + full.replace('\r\n', '\n')).encode(),
        'hand-edited': ('; mes options\n[options]\n  essais = 12 \nAuto=oui\n[Contenu de secteur]\n'
                        'Fonte="  Lucida Console  "\nCouleurFond=-1\nCouleurTexte=0x00FF00\nTaille=0\n'
                        'Gras=+99999999999\n[Options]\nEssais=2\nno equals sign\n=orphan value\n'
                        '[Fichiers\nFichier=12\n').encode(),
        'latin1-and-nul': b'[Contenu de secteur]\nFonte=Syst\xe8me\x00cut\nMode=101\n[Secteurs]\nLibre=3\x00 2\n',
        'long-face': ('[Contenu de secteur]\nFonte=' + 'Ã©' * 40 + '\n').encode(),
    }
    for name, text in settings.items():
        write('settings', name, text)


if __name__ == '__main__':
    main()

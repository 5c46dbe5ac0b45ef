#!/usr/bin/env python3
"""Directories that checkers flag or that a naive reader follows too far, on floppies made by
mkfs.fat and mtools and then altered in a few bytes: faulty names and dot entries, a deleted
folder whose clusters now hold another file, folders that name the same sectors many times, a
nesting deeper than the tree reads. Checked against fsck.fat, fls and mcopy on the same images.

usage: test_directories.py DRAVINE_CLI WORK_DIR
"""
import json
import os
import shutil
import struct
import subprocess
import sys
import unittest

from clitest import mtools_env, run_cli

CLI, WORK = sys.argv[1:3]
ENV = mtools_env(TZ='UTC', LC_ALL='C.UTF-8')
ROOT = 19 * 512          # the root directory of a 1.44 MB mkfs.fat floppy
FIRST_DATA = 33          # the sector of cluster 2 there


def run(*args):
    return run_cli(CLI, *args, timeout=120, env=ENV)


def tool(*args):
    return subprocess.run(args, check=True, env=ENV, capture_output=True)


def floppy(name, files, after=None):
    """WORK/NAME.img: mkfs.fat, then mcopy -s -m of FILES ({path: bytes}); after(img) alters it."""
    src = os.path.join(WORK, name + '-src')
    shutil.rmtree(src, ignore_errors=True)
    for path, data in files.items():
        full = os.path.join(src, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'wb') as f:
            f.write(data)
    img = os.path.join(WORK, name + '.img')
    if os.path.exists(img):
        os.remove(img)
    tool('mkfs.fat', '-C', '-n', 'TEST', '--invariant', img, '1440')
    tool('mcopy', '-s', '-m', '-i', img, *[os.path.join(src, e) for e in sorted(os.listdir(src))], '::')
    if after:
        after(img)
    return img


class Image:
    """The bytes of an image, to find and alter entries."""

    def __init__(self, path):
        self.path = path
        with open(path, 'rb') as f:
            self.data = bytearray(f.read())

    def save(self):
        with open(self.path, 'wb') as f:
            f.write(self.data)

    def entries(self, offset, count):
        return {bytes(self.data[o:o + 11]): o for o in range(offset, offset + 32 * count, 32)
                if self.data[o] not in (0, 0xE5)}

    def root(self):
        return self.entries(ROOT, 224)

    @staticmethod
    def sector(cluster):
        return (FIRST_DATA + cluster - 2) * 512

    def cluster(self, entry):
        return struct.unpack_from('<H', self.data, entry + 26)[0]

    def chain(self, first):
        out, c = [], first
        while 2 <= c < 0xFF8 and len(out) < 3000:
            out.append(c)
            v = struct.unpack_from('<H', self.data, 512 + c * 3 // 2)[0]
            c = v >> 4 if c & 1 else v & 0xFFF
        return out


def tree_nodes(img, *flags):
    """(path, live) of every node of dravine-cli tree."""
    p = run('tree', img, *flags)
    assert p.returncode == 0, p.stderr.decode()
    doc = json.loads(p.stdout)
    out = []

    def walk(node, prefix, live):
        for d in node['dirs']:
            path = prefix + '/' + d['name']
            out.append((path, live and not d.get('deleted')))
            walk(d, path, live and not d.get('deleted'))
        for f in node['files']:
            out.append((prefix + '/' + f['name'], live and not f.get('deleted')))
    walk(doc['root'], '', True)
    return doc, out


def fls_paths(img, *flags):
    """Paths fls -r -p lists, without its virtual files and the volume label."""
    lines = tool('fls', '-r', '-p', *flags, img).stdout.decode('utf-8', 'replace').splitlines()
    return [line.split('\t', 1)[1] for line in lines
            if '\t' in line and not line.startswith(('v/v', 'V/V')) and 'Volume Label' not in line]


def snapshot(root):
    out = {}
    for base, _, files in os.walk(root):
        for name in files:
            if not name.startswith('dravine-manifest'):
                with open(os.path.join(base, name), 'rb') as f:
                    out[os.path.relpath(os.path.join(base, name), root).upper()] = f.read()
    return out


def recover(img, name, *flags):
    dest = os.path.join(WORK, name)
    shutil.rmtree(dest, ignore_errors=True)
    p = run('recover', img, '-o', dest, *flags)
    with open(os.path.join(dest, 'dravine-manifest.json'), encoding='utf-8') as f:
        return p, dest, json.load(f)


def mcopy_all(img, name):
    out = os.path.join(WORK, name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    tool('mcopy', '-s', '-n', '-i', img, '::*', out)
    return out


class DirectoryFaults(unittest.TestCase):
    BAD = b'\x01"*+,/:;<=>?[\\]|'

    def make(self):
        files = {'N%02d.TXT' % i: b'%d\n' % i for i in range(len(self.BAD) + 1)}
        files.update({'DIR1/A.TXT': b'a\n', 'DIR2/B.TXT': b'b\n', 'DIR3/C.TXT': b'c\n', 'DUPA.TXT': b'x\n',
                      'DUPB.TXT': b'y\n', 'E5NAME.TXT': b'z\n', 'Un nom long.txt': b'long\n'})

        def alter(path):
            img = Image(path)
            root = img.root()
            for i, b in enumerate(self.BAD):
                img.data[root[b'N%02d     TXT' % i] + 1] = b
            img.data[root[b'N%02d     TXT' % len(self.BAD)]] = ord(' ')      # a leading space
            img.data[root[b'DUPB    TXT']:root[b'DUPB    TXT'] + 4] = b'DUPA'  # two DUPA.TXT
            img.data[root[b'E5NAME  TXT']] = 0x05                           # a name that starts with 0xE5: sound
            dot = lambda name: img.sector(img.cluster(root[name]))
            struct.pack_into('<H', img.data, dot(b'DIR1       ') + 26, 999)     # "." names another cluster
            struct.pack_into('<H', img.data, dot(b'DIR2       ') + 32 + 26, 5)  # ".." names no parent
            img.data[dot(b'DIR3       ')] = 0xE5                               # "." missing
            img.save()
        return floppy('faults', files, alter)

    def test_counted_listed_and_the_files_still_recovered(self):
        img = self.make()
        self.assertNotEqual(subprocess.run(['fsck.fat', '-n', img], capture_output=True).returncode, 0)
        p = run('report', img)
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        report = p.stdout.decode()
        self.assertIn('FAT 1 : correcte.\n     Arborescence de fichiers : endommagée.\n', report)
        self.assertIn('FAT 1 : 21 fichiers incohérents (nom invalide : 17, entrée . ou .. fausse : 3, '
                      'nom en double : 1).\n', report)

        p = run('damaged', img, '--json')
        self.assertEqual(p.returncode, 0)
        listed = {e['path']: e for e in json.loads(p.stdout)['entries']}
        self.assertEqual(len(listed), 21, sorted(listed))
        for path, fault in (('/DIR1', 'bad_dot_entry'), ('/DIR2', 'bad_dot_entry'), ('/DIR3', 'bad_dot_entry'),
                            ('/dupa.txt', 'duplicate_name')):
            self.assertEqual(listed[path]['entry_faults'], [fault], path)
            self.assertEqual(listed[path]['status'], 'intact', path)
        self.assertEqual(sum(e.get('entry_faults') == ['invalid_name'] for e in listed.values()), 17)
        self.assertFalse(any('e5name' in path.lower() or 'nom long' in path.lower() for path in listed))

        p, dest, m = recover(img, 'faults-out')
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        self.assertEqual({f['status'] for f in m['files']}, {'intact'})
        self.assertEqual(len(m['files']), len(self.BAD) + 1 + 7)
        self.assertEqual(m['incomplete_folders'], [])


class DeletedFolderOverReusedData(unittest.TestCase):
    """AOLD is deleted and a live file takes its clusters back, every sector of them made to read
    as a folder naming the next twice: followed as a folder, it yields without end."""

    def make(self):
        files = {'AOLD/F1.BIN': bytes(60 * 512), 'AOLD/F2.TXT': b'f2\n', 'GONE/G1.TXT': b'g1\n', 'GONE/G2.TXT': b'g2\n',
                 'KEEP/K.TXT': b'k\n', **{'LATER/L%d.TXT' % i: b'l%d\n' % i for i in range(1, 6)},
                 **{'LATER/DEEP/D%d.TXT' % i: b'd%d\n' % i for i in range(1, 6)}}

        def alter(path):
            tool('mdeltree', '-i', path, '::AOLD')
            tool('mdeltree', '-i', path, '::GONE')
            blob = os.path.join(WORK, 'reused-blob.bin')
            with open(blob, 'wb') as f:
                f.write(bytes(60 * 512))
            tool('mcopy', '-i', path, blob, '::KEEP/BIG.BIN')
            img = Image(path)
            root = img.entries(ROOT, 224)
            keep = img.entries(img.sector(img.cluster(root[b'KEEP       '])), 16)
            chain = img.chain(img.cluster(keep[b'BIG     BIN']))
            old = next(o for o in range(ROOT, ROOT + 224 * 32, 32) if img.data[o:o + 11] == b'\xe5OLD       ')
            self.assertEqual(img.cluster(old), chain[0])   # BIG.BIN starts where AOLD did
            for here, following in zip(chain, chain[1:]):
                s = img.sector(here)
                for k, name in enumerate((b'A          ', b'B          ')):
                    img.data[s + 32 * k:s + 32 * (k + 1)] = name + b'\x10' + bytes(14) + struct.pack('<HI', following, 0)
            img.save()
        return floppy('reused', files, alter)

    def test_live_tree_whole_and_deleted_folders_only_where_they_still_are(self):
        img = self.make()
        doc, nodes = tree_nodes(img, '--deleted')
        self.assertEqual(doc['error'], 0)
        live = sorted(path[1:].upper() for path, alive in nodes if alive)
        self.assertEqual(live, sorted(p.upper() for p in fls_paths(img, '-u')))
        # fls -d: _OLD (nothing below it: its cluster is BIG.BIN's), _ONE and its two files.
        self.assertEqual(len([1 for _, alive in nodes if not alive]), len(fls_paths(img, '-d')))

        p = run('report', img)
        self.assertIn('FAT 1 : correcte.\n     Arborescence de fichiers : correcte.\n', p.stdout.decode())
        p, dest, m = recover(img, 'reused-out')
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        self.assertTrue(m['complete'])
        self.assertEqual(snapshot(dest), snapshot(mcopy_all(img, 'reused-mcopy')))


class FolderListedManyTimes(unittest.TestCase):
    """200 folders of the root start at each sector of one chain whose every sector names 16
    files of 100 KB: read naively, 321,600 files and 32 GB."""

    def make(self):
        def alter(path):
            img = Image(path)
            root = img.root()
            big, chain = img.cluster(root[b'BIG     BIN']), img.chain(img.cluster(root[b'CHAIN   BIN']))
            for k, c in enumerate(chain):
                s = img.sector(c)
                for e in range(16):
                    img.data[s + 32 * e:s + 32 * (e + 1)] = (b'F%02d%05dBIN' % (e, k) + b'\x20' + bytes(14) +
                                                             struct.pack('<HI', big, 102400))
            free = next(o for o in range(ROOT, ROOT + 224 * 32, 32) if img.data[o] == 0)
            for k, c in enumerate(chain):
                img.data[free + 32 * k:free + 32 * (k + 1)] = b'D%07d   ' % k + b'\x10' + bytes(14) + struct.pack('<HI', c, 0)
            img.save()
        return floppy('many', {'BIG.BIN': bytes(range(256)) * 400, 'CHAIN.BIN': bytes(200 * 512)}, alter)

    def test_each_sector_listed_once_and_the_output_bounded(self):
        img = self.make()
        _, nodes = tree_nodes(img)
        self.assertEqual(len(nodes), 2 + 200 + 200 * 16)   # the files of the chain, under its first folder only
        # A sanitizer's shadow memory is no measure of the program's.
        for command in ('report', 'damaged', 'lost') if 'ASAN_OPTIONS' not in os.environ else ():
            self.assertLess(peak_kb(command, img), 8192, command)
        p, dest, m = recover(img, 'many-out')
        self.assertEqual(p.returncode, 4, p.stderr.decode())
        written = sum(f['bytes_written'] for f in m['files'] if f['status'] != 'skipped')
        self.assertLessEqual(written, 2 * 1474560)
        skipped = [f for f in m['files'] if f['status'] == 'skipped']
        self.assertGreater(len(skipped), 3000)
        self.assertIn('deux fois la taille de la disquette', skipped[-1]['reason'])
        total = sum(os.path.getsize(os.path.join(b, n)) for b, _, names in os.walk(dest) for n in names
                    if not n.startswith('dravine-manifest'))
        self.assertLessEqual(total, 2 * 1474560)
        # The folders whose first sector another one listed are said, not left empty in silence.
        self.assertEqual(sum(f['status'] == 'cross_linked' for f in m['incomplete_folders']), 199)


class NestingDeeperThanTheTreeReads(unittest.TestCase):
    def test_the_folder_left_unread_is_said_and_recover_exits_4(self):
        path = '/'.join(['D'] * 70)
        img = floppy('deep', {path + '/LAST.TXT': b'last\n'})
        p = run('damaged', img, '--json')
        cut = [e for e in json.loads(p.stdout)['entries'] if e['listing_incomplete']]
        self.assertEqual([e['path'].count('/') for e in cut], [65])
        p, dest, m = recover(img, 'deep-out')
        self.assertEqual(p.returncode, 4, p.stderr.decode())
        self.assertEqual([f['path'].count('/') for f in m['incomplete_folders']], [65])
        self.assertIn('1 dossier incomplet', p.stdout.decode())


def peak_kb(*args):
    """Peak resident memory of one run of dravine-cli, in KB (/usr/bin/time -f %M)."""
    p = subprocess.run(['/usr/bin/time', '-f', '%M', CLI, *args], capture_output=True, env=ENV, timeout=120)
    return int(p.stderr.decode().strip().splitlines()[-1])


if __name__ == '__main__':
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=sys.argv[:1], verbosity=1)

#!/usr/bin/env python3
"""dravine-cli on the sources a recovery tool gets handed: cut images, empty ones, huge ones, a
folder, a FIFO, disks of nothing but 0x00 or 0xFF, a boot sector of random bytes, a FAT whose
every entry points at cluster 2, directories chained back to the root or to themselves, a mapfile
that marks the whole disk bad. Every verb on every one must end in bounded time with a clear
outcome: exit 0, or exit 2 with one line on stderr (exit 3 only where --on-bad stop meets an
unreadable sector, with its one line too; exit 4 where image or merge leave sectors unread), never a
signal; and the source's bytes are the same
after each command. Notes about what the analysis met may come before the failure's line.

usage: test_badinput.py DRAVINE_CLI IMAGES_DIR WORK_DIR
"""
import hashlib
import os
import random
import shutil
import struct
import subprocess
import sys
import unittest

CLI, IMAGES, WORK = sys.argv[1:4]
SECTOR = 512
TIMEOUT = 10   # seconds per command, sanitizer builds included


def sha256(path):
    h = hashlib.sha256()
    with open(path, 'rb') as f:
        for block in iter(lambda: f.read(1 << 20), b''):
            h.update(block)
    return h.hexdigest()


def image_bytes(name='tree1440.img'):
    with open(os.path.join(IMAGES, name), 'rb') as f:
        return bytearray(f.read())


# --- FAT12 on the 1.44 MB layout: 1 reserved sector, 2 FATs of 9 sectors, root at 19, data at 33.
FATS = (1 * SECTOR, 10 * SECTOR)
ROOT, DATA = 19, 33


def set_fat(d, k, v):
    for base in FATS:
        o = base + k * 3 // 2
        w = d[o] | d[o + 1] << 8
        w = (w & 0x000F) | (v << 4) if k & 1 else (w & 0xF000) | v
        d[o], d[o + 1] = w & 0xFF, w >> 8


def get_fat(d, k):
    o = FATS[0] + k * 3 // 2
    w = d[o] | d[o + 1] << 8
    return w >> 4 if k & 1 else w & 0xFFF


def find_entry(d, sector, name):
    """Byte offset and first cluster of the 8.3 entry NAME (11 bytes) in one directory sector."""
    for off in range(sector * SECTOR, (sector + 1) * SECTOR, 32):
        if bytes(d[off:off + 11]) == name:
            return off, struct.unpack_from('<H', d, off + 26)[0]
    raise KeyError(name)


def all_cluster_2():
    d = image_bytes()
    for k in range(2, 2849):
        set_fat(d, k, 2)
    return d


def dir_entry_to_root():
    """DOCS holds a directory entry (its '..' renamed) whose first cluster is 0: the root."""
    d = image_bytes()
    _, docs = find_entry(d, ROOT, b'DOCS       ')
    off, _ = find_entry(d, DATA + docs - 2, b'..         ')
    d[off:off + 2] = b'UP'
    return d


def dir_chain_loop():
    """DOCS's last cluster leads back to its first, and SUB1 names DOCS's cluster as its own."""
    d = image_bytes()
    _, docs = find_entry(d, ROOT, b'DOCS       ')
    k = docs
    while get_fat(d, k) < 0xFF8:
        k = get_fat(d, k)
    set_fat(d, k, docs)
    off, _ = find_entry(d, DATA + docs - 2, b'SUB1       ')
    struct.pack_into('<H', d, off + 26, docs)
    return d


def random_boot():
    d = image_bytes('plain144.img')
    rng = random.Random(7)
    d[:SECTOR] = bytes(rng.randrange(256) for _ in range(SECTOR))
    return d


class Table(unittest.TestCase):
    """One row per kind of source; each row runs every verb."""

    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        cls.sources = {}   # name -> (path, mapfile or None)

        def add(name, data=None, size=None, mapfile=None):
            path = os.path.join(WORK, name + '.img')
            with open(path, 'wb') as f:
                if data is not None:
                    f.write(bytes(data))
                if size is not None:
                    f.truncate(size)
            map_path = None
            if mapfile is not None:
                map_path = path + '.map'
                with open(map_path, 'w') as f:
                    f.write(mapfile)
            cls.sources[name] = (path, map_path)

        tree = image_bytes()
        add('cut-300-bytes', tree[:300])
        add('cut-1-sector', tree[:SECTOR])
        add('cut-20-sectors', tree[:20 * SECTOR])
        add('cut-1000-sectors', tree[:1000 * SECTOR])
        add('zero-length', b'')
        add('sparse-100MB', size=100 << 20)
        add('100MB-with-a-disk-first', tree, size=100 << 20)
        add('all-00', bytes(2880 * SECTOR))
        add('all-FF', b'\xff' * (2880 * SECTOR))
        add('random-boot-sector', random_boot())
        add('fat-all-cluster-2', all_cluster_2())
        add('dir-entry-to-root', dir_entry_to_root())
        add('dir-chain-loop', dir_chain_loop())
        add('mapfile-whole-disk-bad', tree, mapfile='# Mapfile\n0x0 ? 1\n0x0 0x168000 -\n')
        add('mapfile-garbage', tree, mapfile='# Mapfile\n0x0 + 1\n0x0 0x10 +\n\x1b[31m 0x10 +\n')
        folder = os.path.join(WORK, 'a-folder.img')
        os.mkdir(folder)
        cls.sources['folder'] = (folder, None)
        fifo = os.path.join(WORK, 'a-fifo.img')
        os.mkfifo(fifo)
        cls.sources['fifo'] = (fifo, None)
        add('mapfile-is-a-fifo', tree)
        cls.sources['mapfile-is-a-fifo'] = (cls.sources['mapfile-is-a-fifo'][0], fifo)
        add('mapfile-is-a-folder', tree)
        cls.sources['mapfile-is-a-folder'] = (cls.sources['mapfile-is-a-folder'][0], folder)

    @staticmethod
    def commands(path, map_path):
        out = os.path.join(WORK, 'out.bin')
        extra = ['--map', map_path] if map_path else []
        return [
            (['report', path, *extra], False),
            (['tree', path, '--fat', '1', *extra], False),
            (['tree', path, '--fat', '2', *extra], False),
            (['tree', path, '--fat', '2', '--deleted', '--lost', *extra], False),
            (['lost', path, '--json', *extra], False),
            (['ls', path, '-l', '--deleted', *extra], False),
            (['ls', path, 'DOCS', '--fat', 'merged', *extra], False),
            (['search', path, 'note', '--from', '0', '--json', *extra], False),
            (['map', path, *extra], False),
            (['map', path, '--fat', '2', '--json', *extra], False),
            (['extract', path, '--fat', '1', '--path', 'DOCS/NOTE.TXT', '-o', out, '--on-bad', 'keep', *extra], False),
            (['extract', path, '--fat', '2', '--path', 'README.TXT', '-o', out, '--trim', *extra], True),
            (['sectors', path, '--list', '0,1,19,33-40', '-o', out, '--on-bad', 'keep', *extra], False),
            (['sectors', path, '--list', '0,2879', '-o', out, *extra], True),
            (['recover', path, '-o', os.path.join(WORK, 'recovered'), '--force', *extra], 'recover'),
            # A FAT of garbage gives thousands of lost one-cluster chains, each a file: a folder of
            # its own per source, so the run writes them and replaces nothing.
            (['recover', path, '-o', os.path.join(WORK, 'recovered-all-' + os.path.basename(path)), '--deleted', '--lost',
              *extra], 'recover'),
            # Imaging and merging end with 4 when sectors stay unread.
            (['image', path, os.path.join(WORK, 'image-out.img'), '--force', '--passes', '2', *extra], {0, 2, 4}),
            (['merge', path, '-o', os.path.join(WORK, 'merge-out.img'), '--force'], {0, 2, 4}),
        ]

    def run_cli(self, args, may_stop):
        try:
            p = subprocess.run([CLI, *args], capture_output=True, timeout=TIMEOUT, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            self.fail(f'{args}: no answer within {TIMEOUT} s')
        err = p.stderr.decode('utf-8', errors='strict')   # every message is UTF-8
        self.assertGreaterEqual(p.returncode, 0, f'{args}: killed by signal {-p.returncode}\n{err}')
        # recover goes on past what it cannot read, and says so with 4 and one line per such file.
        allowed = may_stop if isinstance(may_stop, set) else {0, 2, 4} if may_stop == 'recover' else {0, 2, 3} if may_stop else {0, 2}
        self.assertIn(p.returncode, allowed, f'{args}: exit {p.returncode}\n{err}')
        self.assertNotIn('Sanitizer', err)
        self.assertNotIn('runtime error', err)
        # Notes may come first (the format fallback, what the analysis met); the failure itself
        # is one line, the last one.
        if p.returncode in (2, 3):
            lines = err.splitlines()
            errors = [line for line in lines
                      if line.startswith('dravine-cli: ') and not line.startswith('dravine-cli: attention')]
            self.assertEqual(len(errors), 1, f'{args}: exit {p.returncode} needs one error line, got:\n{err}')
            self.assertEqual(lines[-1], errors[0], f'{args}: the error is not the last line:\n{err}')
            self.assertNotIn('\r', err)
        return p

    def test_every_verb_on_every_source(self):
        def digests(path, map_path):
            # A FIFO or a folder has no bytes to compare (and reading a FIFO would wait).
            return tuple(sha256(p) if p and os.path.isfile(p) else None for p in (path, map_path))

        for name, (path, map_path) in sorted(self.sources.items()):
            before = digests(path, map_path)
            for args, may_stop in self.commands(path, map_path):
                with self.subTest(source=name, command=args[0], args=' '.join(args[2:])):
                    self.run_cli(args, may_stop)
                    self.assertEqual(before, digests(path, map_path), 'the source changed')

    def test_what_each_refused_source_says(self):
        expected = {
            'zero-length': 'est vide',
            'folder': 'est un dossier',
            'fifo': "n'est ni un fichier ni un périphérique",
            'mapfile-garbage': 'ligne 4',
            'mapfile-is-a-fifo': "n'est pas un fichier ordinaire",
            'mapfile-is-a-folder': "n'est pas un fichier ordinaire",
        }
        for name, words in expected.items():
            path, map_path = self.sources[name]
            with self.subTest(source=name):
                p = self.run_cli(['report', path] + (['--map', map_path] if map_path else []), False)
                self.assertEqual(p.returncode, 2)
                err = p.stderr.decode()
                self.assertIn(words, err)
                self.assertNotIn('\x1b', err, 'a byte of the file reached the terminal as a control')

    def test_sources_that_still_analyse(self):
        """A damaged disk is data to work on: the report comes out, with a warning when the boot
        sector could not be used."""
        for name in ('cut-300-bytes', 'cut-20-sectors', 'sparse-100MB', '100MB-with-a-disk-first', 'all-00',
                     'all-FF', 'random-boot-sector', 'fat-all-cluster-2', 'dir-entry-to-root', 'dir-chain-loop',
                     'mapfile-whole-disk-bad'):
            path, map_path = self.sources[name]
            with self.subTest(source=name):
                p = self.run_cli(['report', path] + (['--map', map_path] if map_path else []), False)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertIn('Méthode de travail conseillée :', p.stdout.decode())

    def test_loops_are_cut(self):
        """Chains and directories that lead back into themselves end: each sector once."""
        import json
        for name in ('fat-all-cluster-2', 'dir-chain-loop'):
            path, _ = self.sources[name]
            with self.subTest(source=name):
                tree = json.loads(self.run_cli(['tree', path, '--fat', '1'], False).stdout)
                self.assertEqual(tree['root']['name'], '\\')
                out = os.path.join(WORK, 'loop.bin')
                p = self.run_cli(['extract', path, '--fat', '1', '--path', 'DOCS/NOTE.TXT', '-o', out], True)
                if p.returncode == 0:
                    self.assertLessEqual(os.path.getsize(out), 2880 * SECTOR)
        path, _ = self.sources['fat-all-cluster-2']
        out = os.path.join(WORK, 'loop.bin')
        self.run_cli(['extract', path, '--fat', '1', '--path', 'README.TXT', '-o', out], True)
        # Cluster 2 leads to itself: the chain of any file is its first sector, then cluster 2's, once.
        self.assertLessEqual(os.path.getsize(out), 2 * SECTOR)

    def test_output_never_lands_on_the_source(self):
        path, map_path = self.sources['mapfile-whole-disk-bad']
        before = (sha256(path), sha256(map_path))
        for target in (path, map_path):
            with self.subTest(target=os.path.basename(target)):
                p = self.run_cli(['sectors', path, '--map', map_path, '--list', '0', '-o', target, '--on-bad', 'keep'],
                                 False)
                self.assertEqual(p.returncode, 2)
        self.assertEqual(before, (sha256(path), sha256(map_path)))


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)

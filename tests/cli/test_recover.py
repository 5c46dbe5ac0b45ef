#!/usr/bin/env python3
"""dravine-cli recover as a whole process, checked against `mcopy -s -m` on the same images:
the same tree, the same bytes, the same modification times; a damaged image's manifest; a
destination that fills up, and the next run.

usage: test_recover.py DRAVINE_CLI WORK_DIR IMAGES_DIR
"""
import hashlib
import json
import os
import pty
import resource
import shutil
import signal
import subprocess
import sys
import unittest

from clitest import mtools_env, run_cli
import clitest

CLI, WORK, IMAGES = sys.argv[1:4]
# A zone with summer time: the dates of the entries are local times, as mcopy reads them.
ENV = mtools_env(TZ='Europe/Paris', LC_ALL='C.UTF-8')
MANIFESTS = {'dravine-manifest.json', 'dravine-manifest.txt'}

# Files of every test disk: (path, bytes, mtime as touch -d takes it).
FILES = [
    ('readme.txt', b'lower-case 8.3 name\n', '1995-03-12 08:15:30'),
    ('UP.TXT', b'upper-case 8.3 name\n', '1999-12-31 23:59:58'),
    ('Été résumé.txt', 'accents in a long name\n'.encode() * 40, '2003-07-14 14:00:00'),
    ('vide.txt', b'', '2010-01-01 00:00:00'),
    ('Docs/Très long nom de fichier, avec des accents éèàç.doc', bytes(range(256)) * 37, '1998-10-25 02:30:00'),
    ('Docs/Sous dossier/données.bin', bytes((i * 7) & 255 for i in range(20000)), '2024-03-31 03:30:00'),
    ('Docs/Sous dossier/x', b'x', '1980-01-01 00:00:00'),
    ('JEUX/TETRIS.EXE', bytes((i * 13) & 255 for i in range(70000)), '1989-06-06 12:00:00'),
]
ROWS = [('360', 360), ('720', 720), ('1200', 1200), ('1440', 1440), ('2880', 2880)]


def run(*args, **kw):
    return run_cli(CLI, *args, timeout=120, env=ENV, **kw)


def make_image(name, kilobytes):
    """A real floppy made by mkfs.fat and filled by mcopy -s -m from a folder of FILES."""
    return clitest.make_image(WORK, name, kilobytes, FILES, ENV)


def snapshot(root, renames=None):
    """Relative path -> (kind, bytes or None, mtime) for everything below root but the manifests."""
    renames = renames or {}
    out = {}
    for base, dirs, files in os.walk(root):
        for d in dirs:
            rel = os.path.relpath(os.path.join(base, d), root)
            out[rel] = ('dir', None, None)
        for f in files:
            full = os.path.join(base, f)
            rel = os.path.relpath(full, root)
            if rel in MANIFESTS:
                continue
            with open(full, 'rb') as h:
                out[renames.get(rel, rel)] = ('file', h.read(), int(os.stat(full).st_mtime))
    return out


# mtools stores "données.bin" as the 8.3 name DONNÉES.BIN flagged lower case, with no long name,
# and reads it back lowering ASCII letters only. The flag lowers the whole name (Windows shows
# "données.bin"), and so does dravine: the one name where the two differ, on purpose.
MCOPY_READS_BACK = {'Docs/Sous dossier/donnÉes.bin': 'Docs/Sous dossier/données.bin'}


def mcopy_out(img, name):
    out = os.path.join(WORK, name)
    shutil.rmtree(out, ignore_errors=True)
    os.makedirs(out)
    subprocess.run(['mcopy', '-s', '-m', '-n', '-i', img, '::*', out], check=True, env=ENV, capture_output=True)
    return out


def manifest(dest):
    with open(os.path.join(dest, 'dravine-manifest.json'), encoding='utf-8') as f:
        return json.load(f)


class AgainstMcopy(unittest.TestCase):
    def test_same_tree_bytes_and_times_on_every_row(self):
        for name, kb in ROWS:
            with self.subTest(row=name):
                img = make_image('row' + name, kb)
                expected = snapshot(mcopy_out(img, 'row' + name + '-mcopy'), MCOPY_READS_BACK)
                dest = os.path.join(WORK, 'row' + name + '-dravine')
                shutil.rmtree(dest, ignore_errors=True)
                p = run('recover', img, '-o', dest)
                self.assertEqual(p.returncode, 0, p.stderr.decode())
                self.assertEqual(p.stdout.decode(), f'{len(FILES)} fichiers (FAT fusionnée) : {len(FILES)} intacts, 0 endommagé\n')
                got = snapshot(dest)
                self.assertEqual(sorted(got), sorted(expected))
                for path in expected:
                    self.assertEqual(got[path][:2], expected[path][:2], path)
                    if expected[path][0] == 'file':
                        self.assertEqual(got[path][2], expected[path][2], path)
                m = manifest(dest)
                self.assertTrue(m['complete'])
                self.assertEqual(m['source'], img)
                by_path = {f['path']: f for f in m['files']}
                for path, data, _ in FILES:
                    self.assertEqual(by_path[path]['sha256'], hashlib.sha256(data).hexdigest(), path)
                    self.assertEqual(by_path[path]['size'], len(data))
                    self.assertEqual(by_path[path]['status'], 'intact')
                self.assertEqual(by_path['Été résumé.txt']['long_name'], 'Été résumé.txt')
                self.assertEqual(by_path['Docs/Sous dossier/données.bin']['mtime'], '2024-03-31T03:30:00')

    def test_one_folder(self):
        img = make_image('folder', 1440)
        dest = os.path.join(WORK, 'folder-dravine')
        shutil.rmtree(dest, ignore_errors=True)
        p = run('recover', img, '-o', dest, '--path', 'docs/sous dossier')
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        self.assertEqual(sorted(f for f in os.listdir(dest) if f not in MANIFESTS), ['données.bin', 'x'])
        self.assertEqual(manifest(dest)['folder'], '/docs/sous dossier')


class Damaged(unittest.TestCase):
    """TETRIS.EXE's second and third sectors unreadable through a mapfile."""

    @classmethod
    def setUpClass(cls):
        cls.img = make_image('damaged', 1440)
        tree = json.loads(run('tree', cls.img).stdout)
        jeux = next(d for d in tree['root']['dirs'] if d['name'] == 'JEUX')
        cls.first = jeux['files'][0]['first_sector']
        cls.bad = [cls.first + 1, cls.first + 2]   # one sector a cluster on this row
        size = 1440 * 1024
        cls.map = cls.img + '.map'
        with open(cls.map, 'w') as f:
            f.write('# Mapfile\n0x0 + 1\n')
            f.write(f'0x0 {hex(cls.bad[0] * 512)} +\n{hex(cls.bad[0] * 512)} 0x400 -\n')
            f.write(f'{hex(cls.bad[0] * 512 + 0x400)} {hex(size - cls.bad[0] * 512 - 0x400)} +\n')

    def recover(self, on_bad):
        dest = os.path.join(WORK, 'damaged-' + on_bad)
        shutil.rmtree(dest, ignore_errors=True)
        p = run('recover', self.img, '-o', dest, '--on-bad', on_bad)
        self.assertEqual(p.returncode, 4, p.stderr.decode())
        m = manifest(dest)
        self.assertTrue(m['complete'])
        self.assertEqual(m['on_bad'], on_bad)
        not_intact = [f for f in m['files'] if f['status'] != 'intact']
        self.assertEqual([f['path'] for f in not_intact], ['JEUX/TETRIS.EXE'])
        # With skip the file's first unreadable sector ends its reading: no more attempts are spent on it.
        self.assertEqual(not_intact[0]['bad_sectors'], self.bad[:1] if on_bad == 'skip' else self.bad)
        return dest, not_intact[0], p

    def test_keep_and_mark(self):
        data = dict((p, d) for p, d, _ in FILES)['JEUX/TETRIS.EXE']
        for on_bad, fill in (('keep', b'\0' * 1024), ('mark', (b'SECTEUR ILLISIBLE ' * 60)[:512] * 2)):
            with self.subTest(on_bad=on_bad):
                dest, entry, p = self.recover(on_bad)
                self.assertEqual(entry['status'], 'damaged')
                self.assertEqual(entry['filled'], [[512, 1536]])
                with open(os.path.join(dest, 'JEUX/TETRIS.EXE'), 'rb') as f:
                    got = f.read()
                self.assertEqual(got, data[:512] + fill + data[1536:])
                self.assertEqual(entry['sha256'], hashlib.sha256(got).hexdigest())
                self.assertEqual(p.stdout.decode(), f'{len(FILES)} fichiers (FAT fusionnée) : {len(FILES) - 1} intacts, 1 endommagé\n')
                with open(os.path.join(dest, 'dravine-manifest.txt'), encoding='utf-8') as f:
                    text = f.read()
                self.assertIn(f'endommagé : JEUX/TETRIS.EXE (70000 octets) ; secteurs illisibles : {self.bad[0]} '
                              f'{self.bad[1]} ; octets non lus : 512-1535\n', text)
                self.assertTrue(text.endswith('\n'))
                self.assertIn('dravine-cli: endommagé : JEUX/TETRIS.EXE', p.stderr.decode())

    def test_skip(self):
        dest, entry, p = self.recover('skip')
        self.assertEqual(entry['status'], 'skipped')
        self.assertIsNone(entry['sha256'])
        self.assertFalse(os.path.exists(os.path.join(dest, 'JEUX/TETRIS.EXE')))
        self.assertIn('ignoré', p.stdout.decode())
        self.assertIn('dravine-cli: ignoré : JEUX/TETRIS.EXE', p.stderr.decode())
        self.assertNotIn('skipped', p.stderr.decode())


class DamageKnownWithoutReading(unittest.TestCase):
    """Sources whose unreadable sectors no mapfile names: the report and damaged, which read only
    the system areas, must name the files that recover, which reads them all, finds damaged."""

    @classmethod
    def setUpClass(cls):
        cls.img = make_image('unreadable', 1440)
        tree = json.loads(run('tree', cls.img).stdout)
        jeux = next(d for d in tree['root']['dirs'] if d['name'] == 'JEUX')
        cls.tetris = jeux['files'][0]['first_sector']

    def source(self, kind):
        out = os.path.join(WORK, 'unreadable-' + kind)
        with open(self.img, 'rb') as f:
            data = f.read()
        if kind == 'truncated-raw':
            with open(out + '.img', 'wb') as f:
                f.write(data[:90 * 512])
            return out + '.img'
        if kind == 'flux-filler':
            at = (self.tetris + 3) * 512
            with open(out + '.img', 'wb') as f:
                f.write(data[:at] + b'-=[BAD SECTOR]=-' * 32 + data[at + 512:])
            return out + '.img'
        imd = out + '-whole.imd'
        if os.path.exists(imd):
            os.remove(imd)
        subprocess.run(['dsktrans', '-otype', 'imd', self.img, imd], check=True, capture_output=True)
        with open(imd, 'rb') as f, open(out + '.imd', 'wb') as g:
            g.write(f.read()[:30000])
        return out + '.imd'

    def test_report_and_damaged_name_what_recover_finds(self):
        for kind in ('truncated-raw', 'flux-filler', 'truncated-imd'):
            with self.subTest(source=kind):
                src = self.source(kind)
                dest = os.path.join(WORK, 'unreadable-out-' + kind)
                shutil.rmtree(dest, ignore_errors=True)
                p = run('recover', src, '-o', dest)
                self.assertEqual(p.returncode, 4, p.stderr.decode())
                # damaged names a file by its short name, recover by its long one: the sectors tell them.
                found = sorted(f['bad_sectors'] for f in manifest(dest)['files'] if f['status'] != 'intact')
                self.assertTrue(found)
                doc = json.loads(run('damaged', src, '--json').stdout)
                self.assertEqual(sorted(e['sectors'] for e in doc['entries'] if not e['directory']), found)
                # A directory whose listing is cut counts as touched too.
                n = len(doc['entries'])
                report = run('report', src).stdout.decode()
                self.assertIn(f'FAT 1 : {n} fichier{"s" if n > 1 else ""} touché{"s" if n > 1 else ""} '
                              'par des secteurs illisibles.', report)


class IncompleteListing(unittest.TestCase):
    def test_a_folder_whose_listing_is_unreadable_is_reported_and_the_run_is_not_complete(self):
        img = make_image('rootbad', 1440)
        with open(img + '.map', 'w') as f:   # the root directory's first sector (19) unreadable
            f.write('# m\n0x0 + 1\n0x00000000 0x00002600 +\n0x00002600 0x00000200 -\n0x00002800 0x00165800 +\n')
        dest = os.path.join(WORK, 'rootbad-out')
        shutil.rmtree(dest, ignore_errors=True)
        p = run('recover', img, '-o', dest)
        self.assertEqual(p.returncode, 4, p.stderr.decode())
        m = manifest(dest)
        self.assertEqual([(f['path'], f['status'], f['bad_sectors']) for f in m['incomplete_folders']],
                         [('/', 'incomplete', [19])])
        self.assertIn('1 dossier incomplet', p.stdout.decode())
        with open(os.path.join(dest, 'dravine-manifest.txt'), encoding='utf-8') as f:
            text = f.read()
        self.assertIn('dossier incomplet : / ; secteurs illisibles : 19', text)
        self.assertNotIn('Récupération complète.', text)


class MergedCopy(unittest.TestCase):
    def test_the_merged_copy_gives_back_what_neither_copy_does(self):
        """damage.img with FAT 1's first sector and FAT 2's second unreadable: BIG.BIN's chain
        runs through both, so each copy cuts it and the merged one has it whole."""
        img = os.path.join(WORK, 'merged.img')
        shutil.copyfile(os.path.join(IMAGES, 'damage.img'), img)
        size = os.path.getsize(img)
        with open(img + '.map', 'w') as f:
            f.write('# Mapfile\n0x0 + 1\n0x0 0x200 +\n0x200 0x200 -\n0x400 0x600 +\n0xA00 0x200 -\n')
            f.write(f'0xC00 {hex(size - 0xC00)} +\n')
        for fat, code, big in (('1', 4, 'chain_cut'), ('2', 4, 'chain_cut'), ('merged', 0, 'intact')):
            with self.subTest(fat=fat):
                dest = os.path.join(WORK, 'merged-' + fat)
                shutil.rmtree(dest, ignore_errors=True)
                p = run('recover', img, '-o', dest, '--fat', fat)
                self.assertEqual(p.returncode, code, p.stderr.decode())
                m = manifest(dest)
                self.assertEqual(m['fat'], fat)
                self.assertEqual({f['path']: f['status'] for f in m['files']}['BIG.BIN'], big)
                self.assertNotIn(big if big != 'intact' else 'merged', p.stderr.decode())
                with open(os.path.join(dest, 'dravine-manifest.txt'), encoding='utf-8') as f:
                    self.assertIn('(FAT fusionnée,' if fat == 'merged' else f'(FAT {fat},', f.read())
        with open(os.path.join(WORK, 'merged-merged', 'BIG.BIN'), 'rb') as f:
            self.assertEqual(f.read(), open(os.path.join(IMAGES, 'damage.BIG.BIN.mtype'), 'rb').read())


def root_entries(img):
    """Offset of each 8.3 entry of the root directory of a mkfs.fat image, by its 11 name bytes."""
    with open(img, 'rb') as f:
        boot = f.read(512)
    bps = int.from_bytes(boot[11:13], 'little')
    root = bps * (int.from_bytes(boot[14:16], 'little') + boot[16] * int.from_bytes(boot[22:24], 'little'))
    with open(img, 'rb') as f:
        f.seek(root)
        data = f.read(32 * int.from_bytes(boot[17:19], 'little'))
    return {data[o:o + 11]: root + o for o in range(0, len(data), 32) if data[o] not in (0, 0xE5)}


def patch(img, offset, data):
    with open(img, 'r+b') as f:
        f.seek(offset)
        f.write(data)


class ImpossibleDates(unittest.TestCase):
    # (date, time) of entries that make no date: each file comes back dated as mcopy -m dates it.
    CASES = {
        b'ZERO    TXT': (0x0000, 0x0000),
        b'MONTH0  TXT': ((20 << 9) | (0 << 5) | 10, 10 << 11),
        b'MONTH13 TXT': ((20 << 9) | (13 << 5) | 10, 10 << 11),
        b'MONTH15 TXT': ((21 << 9) | (15 << 5) | 31, 0),
        b'FEB30   TXT': ((20 << 9) | (2 << 5) | 30, 10 << 11),
        b'FEB29   TXT': ((21 << 9) | (2 << 5) | 29, 10 << 11),   # 2001 is no leap year
        b'DAY0    TXT': ((20 << 9) | (4 << 5) | 0, 10 << 11),
        b'HOUR24  TXT': ((20 << 9) | (4 << 5) | 10, 24 << 11),
        b'MIN60   TXT': ((20 << 9) | (4 << 5) | 10, (10 << 11) | (60 << 5)),
        b'SEC30   TXT': ((20 << 9) | (4 << 5) | 10, (10 << 11) | 30),
        b'SUMMER  TXT': ((20 << 9) | (6 << 5) | 31, (12 << 11) | (63 << 5) | 31),
    }

    def test_dated_as_mcopy_and_said_in_the_manifest(self):
        files = [(name[:8].rstrip().decode() + '.TXT', name, '2000-01-01 00:00:00') for name in self.CASES]
        files.append(('GOOD.TXT', b'sound date', '2005-05-05 05:05:04'))
        img = clitest.make_image(WORK, 'dates', 1440, files, ENV)
        where = root_entries(img)
        for name, (date, time) in self.CASES.items():
            patch(img, where[name] + 22, time.to_bytes(2, 'little') + date.to_bytes(2, 'little'))
        expected = snapshot(mcopy_out(img, 'dates-mcopy'))
        dest = os.path.join(WORK, 'dates-dravine')
        shutil.rmtree(dest, ignore_errors=True)
        p = run('recover', img, '-o', dest)
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        got = snapshot(dest)
        self.assertEqual({k: v[2] for k, v in got.items()}, {k: v[2] for k, v in expected.items()})
        by_path = {f['path']: f for f in manifest(dest)['files']}
        for path, _, _ in files:
            invalid = path != 'GOOD.TXT'
            self.assertEqual(by_path[path].get('mtime_invalid', False), invalid, path)
            self.assertEqual(by_path[path]['mtime'] is None, invalid, path)
            self.assertEqual(by_path[path]['status'], 'intact', path)


class Interrupted(unittest.TestCase):
    def test_full_destination_then_the_next_run_goes_on(self):
        img = make_image('full', 1440)
        expected = snapshot(mcopy_out(img, 'full-mcopy'), MCOPY_READS_BACK)
        dest = os.path.join(WORK, 'full-dravine')
        shutil.rmtree(dest, ignore_errors=True)

        # The largest file a process may write is 30000 bytes: TETRIS.EXE (70000) cannot be.
        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (30000, 30000))
        p = run('recover', img, '-o', dest, preexec_fn=limit)
        self.assertEqual(p.returncode, 2, p.stderr.decode())
        self.assertIn('Le fichier dépasse la taille que ce support permet.', p.stderr.decode().splitlines()[-1])
        m = manifest(dest)
        self.assertFalse(m['complete'])
        self.assertIn('JEUX/TETRIS.EXE', m['stopped'])
        self.assertFalse(os.path.exists(os.path.join(dest, 'JEUX/TETRIS.EXE')))
        self.assertEqual([f for f in os.listdir(os.path.join(dest, 'JEUX'))], [])   # no partial file left

        p = run('recover', img, '-o', dest)
        self.assertEqual(p.returncode, 0, p.stderr.decode())
        self.assertIn("suite d'une récupération interrompue", p.stderr.decode())
        self.assertTrue(manifest(dest)['complete'])
        got = snapshot(dest)
        self.assertEqual({k: v[:2] for k, v in got.items()}, {k: v[:2] for k, v in expected.items()})

        # Complete now: the same command refuses to do it again, --force does.
        p = run('recover', img, '-o', dest)
        self.assertEqual(p.returncode, 2)
        self.assertIn('contient déjà une récupération complète', p.stderr.decode())
        self.assertEqual(run('recover', img, '-o', dest, '--force').returncode, 0)


class Arguments(unittest.TestCase):
    def test_refusals_exit_2(self):
        img = make_image('args', 720)
        afile = os.path.join(WORK, 'a-file')
        with open(afile, 'w') as f:
            f.write('x')
        whole_map = os.path.join(WORK, 'args-whole.map')
        with open(whole_map, 'w') as f:
            f.write(f'# m\n0x0 + 1\n0x0 {hex(os.path.getsize(img))} +\n')
        before = hashlib.sha256(open(img, 'rb').read()).hexdigest()
        cases = [
            (['recover', img], 'recover demande -o DOSSIER'),
            (['recover', img, '-o', WORK + '/x', '--on-bad', 'stop'], 'recover ne propose pas --on-bad stop'),
            (['recover', img, '-o', WORK + '/x', '--on-bad', 'zero'], '--on-bad attend keep, skip ou mark'),
            (['recover', img, '-o', afile], "a-file n'est pas un dossier."),
            (['recover', img, '-o', img], 'est la disquette ou l\'image en cours de lecture'),
            (['recover', img, '-o', WORK + '/no/such/dir'], "Le dossier " + WORK + "/no/such n'existe pas."),
            (['recover', img, '-o', WORK + '/x', '--path', 'NOPE'], 'dossier introuvable dans l\'arborescence'),
            (['recover', img, '-o', WORK + '/x', '--path', 'Docs/Sous dossier/x'], 'est un fichier, pas un dossier'),
            (['recover', img, '--map', whole_map, '-o', whole_map], 'est la carte (mapfile) de l\'image en cours de lecture'),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                p = run(*args)
                self.assertEqual(p.returncode, 2)
                self.assertIn(message, p.stderr.decode())
                self.assertEqual(len(p.stderr.decode().splitlines()), 1)
        self.assertEqual(hashlib.sha256(open(img, 'rb').read()).hexdigest(), before)

    def test_progress_on_a_terminal(self):
        img = make_image('tty', 1440)
        dest = os.path.join(WORK, 'tty-dravine')
        shutil.rmtree(dest, ignore_errors=True)
        master, slave = pty.openpty()
        p = subprocess.run([CLI, 'recover', img, '-o', dest], stderr=slave, stdout=subprocess.PIPE, env=ENV, timeout=60)
        os.close(slave)
        shown = os.read(master, 65536).decode(errors='replace')
        os.close(master)
        self.assertEqual(p.returncode, 0)
        self.assertIn('fichiers,', shown)
        self.assertIn('\r', shown)


if __name__ == '__main__':
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=sys.argv[:1])

#!/usr/bin/env python3
"""dravine-cli dfxml, bodyfile and batch as whole processes: the DFXML against `fiwalk -X` and
the body file against `fls -r -m /` (through `mactime -b`) on the same images; a batch over good,
damaged, truncated, empty and non-image files; a batch stopped by Ctrl-C, then run again.

usage: test_archive.py DRAVINE_CLI WORK_DIR
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import time
import unittest
import xml.etree.ElementTree as ET

from clitest import mtools_env, run_cli
import clitest

CLI, WORK = sys.argv[1:3]
# A zone with summer time: the entries' dates are local times.
ENV = mtools_env(TZ='Europe/Paris', LC_ALL='C.UTF-8')
NS = {'d': 'http://www.forensicswiki.org/wiki/Category:Digital_Forensics_XML'}

# (path, bytes, mtime). No date in the hour that the end of summer time repeats: TSK reads it
# one way for the write time and may read it the other for the creation time.
FILES = [
    ('readme.txt', b'lower-case 8.3 name\n', '1995-03-12 08:15:30'),
    ('UP.TXT', b'upper-case 8.3 name\n', '1999-12-31 23:59:58'),
    ('Été résumé.txt', 'accents in a long name\n'.encode() * 40, '2003-07-14 14:00:00'),
    ('vide.txt', b'', '2010-01-01 00:00:00'),
    ('Docs/Très long nom de fichier, avec des accents éèàç.doc', bytes(range(256)) * 37, '1998-10-25 04:30:00'),
    ('Docs/Sous dossier/données.bin', bytes((i * 7) & 255 for i in range(20000)), '2024-03-31 04:30:00'),
    ('Docs/Sous dossier/x', b'x', '1980-01-01 00:00:00'),
    ('JEUX/TETRIS.EXE', bytes((i * 13) & 255 for i in range(70000)), '1989-06-06 12:00:00'),
]


def run(*args, **kw):
    return run_cli(CLI, *args, timeout=300, env=ENV, **kw)


def make_image(name, kilobytes, fragment=False):
    """A floppy made by mkfs.fat and filled by mcopy -s -m; fragment: a file deleted between two
    others so a later one's chain jumps over the hole."""
    def hole_first(img):
        hole = os.path.join(WORK, 'hole.bin')
        with open(hole, 'wb') as f:
            f.write(b'h' * 3000)
        subprocess.run(['mcopy', '-i', img, hole, '::HOLE.BIN'], check=True, env=ENV)

    def fragment_after(img):
        subprocess.run(['mdel', '-i', img, '::HOLE.BIN'], check=True, env=ENV)
        big = os.path.join(WORK, 'big.bin')
        with open(big, 'wb') as f:
            f.write(bytes((i * 31) & 255 for i in range(9000)))
        subprocess.run(['mcopy', '-i', img, big, '::FRAG.BIN'], check=True, env=ENV)

    return clitest.make_image(WORK, name, kilobytes, FILES, ENV,
                              before_copy=hole_first if fragment else None,
                              after_copy=fragment_after if fragment else None)


def fiwalk(img):
    xml = img + '.fiwalk.xml'
    if os.path.exists(xml):
        os.remove(xml)   # fiwalk never writes over a file
    subprocess.run(['fiwalk', '-X', xml, img], capture_output=True, check=True, env=ENV)
    return ET.parse(xml).getroot()


def ascii_names(body):
    """fls shows each byte above 0x7F of an 8.3 name as '^' (a long name stays UTF-8): every
    character outside ASCII becomes '^' on both sides."""
    return ''.join(c if ord(c) < 128 else '^' for c in body.decode('utf-8', 'replace')).encode()


def files_of(root, runs_attr):
    """filename -> (size, byte runs, md5, sha1) of every allocated regular file."""
    out = {}
    for fo in root.iter('{%s}fileobject' % NS['d']):
        if fo.findtext('d:name_type', namespaces=NS) != 'r' or fo.findtext('d:alloc', namespaces=NS) != '1':
            continue
        name = fo.findtext('d:filename', namespaces=NS)
        if name.endswith('(Volume Label Entry)'):
            continue
        runs = tuple((int(r.get('file_offset')), int(r.get(runs_attr)), int(r.get('len')))
                     for r in fo.iter('{%s}byte_run' % NS['d']))
        digests = {h.get('type').lower(): h.text for h in fo.findall('d:hashdigest', NS)}
        out[ascii_names(name.encode()).decode()] = (int(fo.findtext('d:filesize', namespaces=NS)), runs, digests.get('md5'), digests.get('sha1'))
    return out


class AgainstPeers(unittest.TestCase):
    maxDiff = None
    IMAGES = [('peer720', 720, False), ('peer1440', 1440, True), ('peer2880', 2880, False)]

    def test_dfxml_agrees_with_fiwalk(self):
        for name, kb, fragment in self.IMAGES:
            with self.subTest(image=name):
                img = make_image(name, kb, fragment)
                ours = run('dfxml', img)
                self.assertEqual(ours.returncode, 0, ours.stderr)
                expected = files_of(fiwalk(img), 'img_offset')
                got = files_of(ET.fromstring(ours.stdout), 'img_offset')
                self.assertIn('<filename>Docs/Très long nom de fichier, avec des accents éèàç.doc</filename>',
                              ours.stdout.decode())
                if fragment:
                    self.assertGreater(len(got['FRAG.BIN'][1]), 1, 'the fragmented file has one run')
                self.assertEqual(got, expected)

    def test_mactime_reads_the_same_timeline(self):
        for name, kb, fragment in self.IMAGES:
            with self.subTest(image=name):
                img = make_image(name, kb, fragment)
                fls = subprocess.run(['fls', '-r', '-m', '/', img], capture_output=True, check=True, env=ENV).stdout
                # The volume label is no file of the tree.
                fls = b''.join(l + b'\n' for l in fls.splitlines() if b'(Volume Label Entry)' not in l)
                ours = run('bodyfile', img)
                self.assertEqual(ours.returncode, 0, ours.stderr)
                fls = ascii_names(fls)
                mine = ascii_names(ours.stdout)
                self.assertEqual(sorted(mine.splitlines()), sorted(fls.splitlines()))
                timelines = []
                for body in (fls, mine):
                    path = os.path.join(WORK, name + '.body')
                    with open(path, 'wb') as f:
                        f.write(body)
                    timelines.append(subprocess.run(['mactime', '-b', path, '-z', 'Europe/Paris', '-d'],
                                                    capture_output=True, check=True, env=ENV).stdout)
                self.assertGreater(timelines[0].count(b'\n'), len(FILES))
                self.assertEqual(timelines[1], timelines[0])


def rows_of(out):
    with open(os.path.join(out, 'summary.json'), encoding='utf-8') as f:
        rows = json.load(f)['images']
    for r in rows:
        r.pop('seconds')
    return {r['image']: r for r in rows}


def results_of(out):
    """Every file below out but the summaries and the timings in result.json, by relative path."""
    found = {}
    for base, _dirs, files in os.walk(out):
        for name in files:
            full = os.path.join(base, name)
            rel = os.path.relpath(full, out)
            if rel.startswith('summary.'):
                continue
            with open(full, 'rb') as f:
                data = f.read()
            if name == 'result.json':
                j = json.loads(data)
                j['row'].pop('seconds')
                data = json.dumps(j, sort_keys=True).encode()
            if name == 'dravine-manifest.txt':
                data = data.split(b'\n', 1)[1]   # its first line names the destination
            if name.endswith('.dfxml'):
                data = b'\n'.join(l for l in data.splitlines() if b'<start_time>' not in l and b'<command_line>' not in l)
            found[rel] = data
    return found


class Batch(unittest.TestCase):
    def setUp(self):
        self.dir = os.path.join(WORK, 'batch-in')
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(os.path.join(self.dir, 'sub'))
        good = make_image('batch-good', 1440)
        shutil.copy(good, os.path.join(self.dir, 'good.img'))
        shutil.copy(good, os.path.join(self.dir, 'sub', 'noextension'))
        # Damaged: the mapfile beside it marks the first sector of TETRIS.EXE unreadable.
        shutil.copy(good, os.path.join(self.dir, 'damaged.img'))
        run0 = [fo for fo in fiwalk(good).iter('{%s}fileobject' % NS['d'])
                if fo.findtext('d:filename', namespaces=NS) == 'JEUX/TETRIS.EXE'][0].find('.//d:byte_run', NS)
        bad = int(run0.get('img_offset'))
        with open(os.path.join(self.dir, 'damaged.img.map'), 'w') as f:
            f.write('# Mapfile\n0x00000000 +\n0x00000000 0x%08X +\n0x%08X 0x00000200 -\n0x%08X 0x%08X +\n'
                    % (bad, bad, bad + 512, 1474560 - bad - 512))
        with open(good, 'rb') as f:
            data = f.read()
        with open(os.path.join(self.dir, 'truncated.img'), 'wb') as f:
            f.write(data[:40000])
        open(os.path.join(self.dir, 'empty.img'), 'wb').close()
        with open(os.path.join(self.dir, 'text.dsk'), 'w') as f:
            f.write('not an image at all\n' * 50)
        with open(os.path.join(self.dir, 'notes.txt'), 'w') as f:
            f.write('a note beside the images, not an image\n')

    def test_one_row_per_image_bad_ones_with_their_error(self):
        out = os.path.join(WORK, 'batch-out')
        shutil.rmtree(out, ignore_errors=True)
        r = run('batch', self.dir, '-o', out, '--jobs', '3', '--recover')
        self.assertEqual(r.returncode, 4, r.stderr)
        rows = rows_of(out)
        self.assertEqual(sorted(rows), ['damaged.img', 'empty.img', 'good.img', 'sub/noextension', 'text.dsk',
                                        'truncated.img'])
        with open(os.path.join(out, 'summary.csv'), encoding='utf-8') as f:
            lines = f.read().splitlines()
        self.assertEqual(len(lines), 1 + len(rows))
        self.assertTrue(lines[0].startswith('image,container,format_row,files,damaged_files,unreadable_sectors'))
        for name in ('good.img', 'sub/noextension'):
            row = rows[name]
            self.assertEqual((row['error'], row['damaged'], row['files'], row['container']), (None, False, 8, 'raw'))
            for part in ('report.txt', 'tree.json', 'damage.json', os.path.basename(name) + '.dfxml',
                         os.path.basename(name) + '.body', 'recovered/dravine-manifest.json', 'result.json'):
                self.assertTrue(os.path.isfile(os.path.join(out, name, part)), (name, part))
        damaged = rows['damaged.img']
        self.assertEqual((damaged['damaged'], damaged['unreadable_sectors'], damaged['damaged_files']), (True, 1, 1))
        with open(os.path.join(out, 'damaged.img', 'damaged.img.dfxml'), 'rb') as f:
            self.assertIn(b'<dravine:status>damaged</dravine:status>', f.read())
        self.assertTrue(rows['truncated.img']['damaged'])
        self.assertIsNotNone(rows['empty.img']['error'])
        self.assertTrue(rows['text.dsk']['damaged'])
        self.assertEqual(os.listdir(os.path.join(out, 'good.img')).count('good.img.map'), 0)

        # Run again: everything is kept as it is, nothing read twice.
        before = results_of(out)
        again = run('batch', self.dir, '-o', out, '--jobs', '3', '--recover')
        self.assertEqual(again.returncode, 4, again.stderr)
        after = results_of(out)
        self.assertEqual([k for k in sorted(after) if after[k] != before.get(k)], [])

    def test_interrupted_then_run_again_gives_the_same_results(self):
        many = os.path.join(WORK, 'batch-many')
        shutil.rmtree(many, ignore_errors=True)
        os.makedirs(many)
        for k in range(120):
            shutil.copy(os.path.join(self.dir, 'good.img' if k % 3 else 'damaged.img'), os.path.join(many, '%03d.img' % k))
            if k % 3 == 0:
                shutil.copy(os.path.join(self.dir, 'damaged.img.map'), os.path.join(many, '%03d.img.map' % k))
        whole = os.path.join(WORK, 'batch-whole')
        cut = os.path.join(WORK, 'batch-cut')
        for d in (whole, cut):
            shutil.rmtree(d, ignore_errors=True)
        self.assertEqual(run('batch', many, '-o', whole, '--jobs', '2', '--recover').returncode, 4)

        p = subprocess.Popen([CLI, 'batch', many, '-o', cut, '--jobs', '2', '--recover'], env=ENV,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.time() + 60
        while time.time() < deadline and not (os.path.isdir(cut) and len(os.listdir(cut)) > 10):
            time.sleep(0.005)
        p.send_signal(signal.SIGINT)
        _out, err = p.communicate(timeout=120)
        if p.returncode == 130:
            self.assertIn('interrompu'.encode(), err)
            with open(os.path.join(cut, 'summary.json'), encoding='utf-8') as f:
                self.assertFalse(json.load(f)['complete'])
        else:
            self.assertEqual(p.returncode, 4)   # it ended before the signal came
        for base, _dirs, files in os.walk(cut):
            for name in files:
                self.assertNotIn('.partiel-', name, os.path.join(base, name))
        # Every image whose result.json is there has all its results.
        for name in os.listdir(cut):
            folder = os.path.join(cut, name)
            if os.path.isfile(os.path.join(folder, 'result.json')):
                for part in ('report.txt', 'tree.json', 'damage.json', name + '.dfxml', name + '.body',
                             'recovered/dravine-manifest.json'):
                    self.assertTrue(os.path.isfile(os.path.join(folder, part)), (name, part))

        again = run('batch', many, '-o', cut, '--jobs', '2', '--recover')
        self.assertEqual(again.returncode, 4, again.stderr)
        self.assertEqual(rows_of(cut), rows_of(whole))
        mine, theirs = results_of(cut), results_of(whole)
        self.assertEqual(sorted(mine), sorted(theirs))
        self.assertEqual([k for k in sorted(mine) if mine[k] != theirs[k]], [])

    def test_full_medium_stops_the_batch_and_a_rerun_redoes_the_image(self):
        if os.geteuid() != 0:
            self.skipTest('mounting a small tmpfs needs root')
        three = os.path.join(WORK, 'batch-four')
        shutil.rmtree(three, ignore_errors=True)
        os.makedirs(three)
        for k in range(4):
            shutil.copy(os.path.join(self.dir, 'good.img'), os.path.join(three, '%d.img' % k))
        whole = os.path.join(WORK, 'batch-four-whole')
        shutil.rmtree(whole, ignore_errors=True)
        self.assertEqual(run('batch', three, '-o', whole, '--jobs', '1', '--recover').returncode, 0)
        small = os.path.join(WORK, 'batch-small')
        os.makedirs(small, exist_ok=True)
        if subprocess.run(['mount', '-t', 'tmpfs', '-o', 'size=400k', 'tmpfs', small], capture_output=True).returncode:
            self.skipTest('cannot mount a tmpfs here')
        self.addCleanup(subprocess.run, ['umount', small])

        r = run('batch', three, '-o', small, '--jobs', '1', '--recover')
        self.assertEqual(r.returncode, 2, r.stderr)
        with open(os.path.join(small, 'summary.json'), encoding='utf-8') as f:
            summary = json.load(f)
        self.assertFalse(summary['complete'])
        rows = {row['image']: row for row in summary['images']}
        failed = [name for name, row in rows.items() if (row['error'] or '').startswith('écriture impossible : ')]
        self.assertEqual(len(failed), 1, rows)
        self.assertIn('plein', rows[failed[0]]['error'])
        # 400k holds the results of two images: the third meets the full medium, the fourth never starts.
        self.assertEqual((failed[0], sorted(rows)), ('2.img', ['0.img', '1.img', '2.img']))
        self.assertFalse(os.path.exists(os.path.join(small, '2.img', 'result.json')))
        self.assertFalse(os.path.exists(os.path.join(small, '3.img')))
        for name in rows:
            if name != failed[0]:
                self.assertIsNone(rows[name]['error'])
        with open(os.path.join(small, 'summary.csv'), encoding='utf-8') as f:
            self.assertIn('écriture impossible', f.read())
        self.assertNotIn('illisible'.encode(), r.stdout.replace('0 illisible'.encode(), b''))

        # Room made: the run goes on, the image that failed is done again, and all is as a whole run's.
        subprocess.run(['mount', '-o', 'remount,size=8m', small], check=True)
        again = run('batch', three, '-o', small, '--jobs', '1', '--recover')
        self.assertEqual(again.returncode, 0, again.stderr)
        mine, theirs = results_of(small), results_of(whole)
        self.assertEqual(sorted(mine), sorted(theirs))
        self.assertEqual([k for k in sorted(mine) if mine[k] != theirs[k]], [])


class Arguments(unittest.TestCase):
    def test_bad_arguments_exit_2(self):
        for args, text in [
            (['batch'], "il manque le dossier des images"),
            (['batch', WORK], 'batch demande -o DOSSIER'),
            (['batch', WORK, '-o', os.path.join(WORK, 'x'), '--jobs', '0'], '--jobs attend un nombre'),
            (['batch', WORK, '-o', os.path.join(WORK, 'x'), '--formats', 'dfxml,pdf'], 'format inconnu : pdf'),
            (['batch', os.path.join(WORK, 'missing'), '-o', os.path.join(WORK, 'x')], "n'est pas un dossier"),
            (['batch', WORK, '-o', WORK], 'ne peut pas être celui des images'),
            (['dfxml'], "il manque l'image"),
            (['bodyfile', os.path.join(WORK, 'missing.img')], 'introuvable'),
        ]:
            with self.subTest(args=args):
                r = run(*args)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(text, r.stderr.decode())


if __name__ == '__main__':
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=[sys.argv[0], "-v", *sys.argv[3:]])

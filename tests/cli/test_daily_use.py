#!/usr/bin/env python3
"""dravine-cli as its users meet it day to day: DFXML that XML readers accept and that stays
quick on garbage, the unreadable sectors in `map`, the search and the listing of a disk, and the
JSON keys that every command shares, against what the manual page says of them.

usage: test_daily_use.py DRAVINE_CLI DEMO_DIR IMAGES_DIR WORK_DIR
"""
import hashlib
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import unittest

from clitest import mtools_env, run_cli
import clitest
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'support'))
import failing_disk  # noqa: E402

CLI, DEMO, IMAGES, WORK = (os.path.abspath(a) for a in sys.argv[1:5])
DEMO_IMG = os.path.join(DEMO, 'demo.img')
ENV = mtools_env(TZ='UTC', LC_ALL='C.UTF-8')
FILES = [
    ('CD.TXT', b'hello\n', '1995-03-12 08:15:30'),
    ('Réunion été.txt', b'compte rendu\n' * 50, '2003-07-14 14:00:00'),
    ('DOCS/BIG.BIN', bytes((i * 7) & 255 for i in range(9000)), '1998-10-25 04:30:00'),
]
ROOT = 19 * 512   # the root directory of a 1.44 MB floppy made by mkfs.fat


def run(*args, timeout=120):
    return run_cli(CLI, *args, timeout=timeout, env=ENV)


def image(name, files=FILES):
    return clitest.make_image(WORK, name, 1440, files, ENV)


def patch(img, offset, data):
    with open(img, 'r+b') as f:
        f.seek(offset)
        f.write(data)


def root_entry(img, short):
    """The offset of the root entry whose 8.3 name is short (11 bytes, as on the disk)."""
    with open(img, 'rb') as f:
        data = f.read()
    for k in range(224):
        o = ROOT + 32 * k
        if data[o:o + 11] == short:
            return o
    raise KeyError(short)


def xmllint(test, xml):
    p = subprocess.run(['xmllint', '--noout', '-'], input=xml, capture_output=True)
    test.assertEqual(p.returncode, 0, p.stderr.decode(errors='replace'))


class Dfxml(unittest.TestCase):
    def test_control_bytes_of_a_name_leave_the_document_valid(self):
        img = image('dfxml-control')
        patch(img, root_entry(img, b'CD      TXT') + 1, b'\x11')
        p = run('dfxml', img)
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertNotIn(b'&#17;', p.stdout)
        self.assertIn('<filename>C^.TXT</filename>'.encode(), p.stdout)
        xmllint(self, p.stdout)
        # fiwalk's own document for the same image parses too.
        theirs = img + '.fiwalk.xml'
        if os.path.exists(theirs):
            os.remove(theirs)
        subprocess.run(['fiwalk', '-X', theirs, img], capture_output=True, check=True, env=ENV)
        with open(theirs, 'rb') as f:
            xmllint(self, f.read())

    def test_a_size_no_file_can_have_is_hashed_as_far_as_its_chain(self):
        img = image('dfxml-huge')
        # Entries of a garbled directory claim 2 and 4 GB.
        patch(img, root_entry(img, b'CD      TXT') + 28, (0x7FFFFF00).to_bytes(4, 'little'))
        patch(img, root_entry(img, b'R\x90UNIO~1TXT') + 28, (0xFFFFFF00).to_bytes(4, 'little'))
        start = time.monotonic()
        p = run('dfxml', img)
        elapsed = time.monotonic() - start
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertLess(elapsed, 5)
        xmllint(self, p.stdout)
        # The size is the entry's; the digests are those of the files the recovery writes.
        self.assertIn(b'<filesize>2147483392</filesize>', p.stdout)
        self.assertIn(b'<filesize>4294967040</filesize>', p.stdout)
        out = os.path.join(WORK, 'dfxml-huge-out')
        shutil.rmtree(out, ignore_errors=True)
        run('recover', img, '-o', out)
        for name in ('CD.TXT', 'Réunion été.txt'):
            with open(os.path.join(out, name), 'rb') as f:
                recovered = hashlib.sha256(f.read()).hexdigest()
            self.assertIn(('<hashdigest type="sha256">%s</hashdigest>' % recovered).encode(), p.stdout, name)

    def test_every_test_image_gives_a_document_xmllint_reads(self):
        for name in sorted(n for n in os.listdir(IMAGES) if n.endswith('.img')) + [DEMO_IMG]:
            for extra in ([], ['--deleted']):
                with self.subTest(image=name, options=extra):
                    p = run('dfxml', os.path.join(IMAGES, name), *extra)
                    self.assertEqual(p.returncode, 0, p.stderr)
                    xmllint(self, p.stdout)

    def test_random_bytes_behind_a_good_boot_sector(self):
        good = image('dfxml-boot')
        with open(good, 'rb') as f:
            boot = f.read(512)
        rnd = random.Random(26)
        for k in range(3):
            img = os.path.join(WORK, 'random%d.img' % k)
            with open(img, 'wb') as f:
                f.write(boot + bytes(rnd.getrandbits(8) for _ in range(1474560 - 512)))
            start = time.monotonic()
            p = run('dfxml', img, '--deleted')
            elapsed = time.monotonic() - start
            with self.subTest(image=k):
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertLess(elapsed, 1.0)
                xmllint(self, p.stdout)


def summary(out):
    import csv
    with open(os.path.join(out, 'summary.csv'), encoding='utf-8', newline='') as f:
        rows = list(csv.reader(f))
    with open(os.path.join(out, 'summary.json'), encoding='utf-8') as f:
        doc = json.load(f)
    return rows[0], {r[0]: dict(zip(rows[0], r)) for r in rows[1:]}, doc


class Batch(unittest.TestCase):
    OLD_COLUMNS = ['image', 'container', 'format_row', 'files', 'damaged_files', 'unreadable_sectors', 'fat1', 'fat2',
                   'tree1', 'tree2', 'advice', 'seconds', 'error', 'fat_copy']

    def folder(self, name):
        d = os.path.join(WORK, name)
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
        return d

    def test_each_image_under_the_path_it_was_found_at(self):
        src = self.folder('batch-links')
        shutil.copy(image('batch-target'), os.path.join(src, 'target.img'))
        os.symlink('target.img', os.path.join(src, 'link.img'))
        os.makedirs(os.path.join(src, 'sub'))
        os.symlink('../target.img', os.path.join(src, 'sub', 'other.img'))
        out = os.path.join(WORK, 'batch-links-out')
        shutil.rmtree(out, ignore_errors=True)
        p = run('batch', src, '-o', out)
        self.assertEqual(p.returncode, 0, p.stderr)
        _head, rows, _doc = summary(out)
        self.assertEqual(sorted(rows), ['link.img', 'sub/other.img', 'target.img'])
        self.assertTrue(os.path.isfile(os.path.join(out, 'link.img', 'link.img.dfxml')))

    def test_summary_columns_after_the_old_ones(self):
        src = self.folder('batch-columns')
        good = image('batch-good', FILES + [('GONE.TXT', b'gone\n', '2001-01-01 00:00:00')])
        subprocess.run(['mdel', '-i', good, '::GONE.TXT'], check=True, env=ENV)
        shutil.copy(good, os.path.join(src, 'good.img'))
        with open(os.path.join(src, 'blank.img'), 'wb') as f:
            f.write(bytes(1474560))
        with open(os.path.join(src, 'erased.img'), 'wb') as f:
            f.write(b'\xf6' * 1474560)
        out = os.path.join(WORK, 'batch-columns-out')
        shutil.rmtree(out, ignore_errors=True)
        p = run('batch', src, '-o', out, '--recover')
        head, rows, doc = summary(out)
        self.assertEqual(head, self.OLD_COLUMNS + ['notes', 'sha256', 'deleted_files', 'skipped_files'])
        with open(good, 'rb') as f:
            self.assertEqual(rows['good.img']['sha256'], hashlib.sha256(f.read()).hexdigest())
        self.assertEqual((rows['good.img']['deleted_files'], rows['good.img']['skipped_files']), ('1', '0'))
        self.assertEqual([rows['good.img'][k] for k in ('fat1', 'fat2', 'tree1', 'tree2')], ['ok'] * 4)
        for name, byte in (('blank.img', '0x00'), ('erased.img', '0xF6')):
            with self.subTest(image=name):
                row = rows[name]
                self.assertNotEqual([row[k] for k in ('fat1', 'fat2', 'tree1', 'tree2')], ['ok'] * 4)
                self.assertIn('disquette vierge', row['notes'])
                self.assertIn(byte, row['notes'])
                self.assertIn("secteur d'amorçage", row['notes'])   # the format was supposed
        by_image = {r['image']: r for r in doc['images']}
        self.assertTrue(by_image['blank.img']['blank'])
        self.assertTrue(by_image['blank.img']['damaged'])
        self.assertEqual(by_image['good.img']['sha256'], rows['good.img']['sha256'])
        self.assertEqual(p.returncode, 4, p.stderr)   # a blank disk is no good one


def slow_disk(test, source, delay_ms, log=None):
    """The image served through FUSE with a delay on every read, for the rest of the test."""
    if not os.path.exists('/dev/fuse'):
        test.skipTest('no /dev/fuse')
    disk = failing_disk.FailingDisk(source, os.path.join(WORK, 'slow-mnt'), delay_ms=delay_ms, log=log)
    try:
        disk.mount()
    except failing_disk.NotMounted as e:
        test.skipTest('FUSE could not be mounted here: ' + str(e))
    test.addCleanup(disk.unmount)
    return disk


class BatchInterrupted(unittest.TestCase):
    def test_first_ctrl_c_stops_within_a_read_and_writes_the_summary(self):
        slow = slow_disk(self, image('batch-slow'), 250)
        src = os.path.join(WORK, 'batch-slow-in')
        shutil.rmtree(src, ignore_errors=True)
        os.makedirs(src)
        shutil.copy(image('batch-quick'), os.path.join(src, 'a-quick.img'))
        os.symlink(slow.path, os.path.join(src, 'b-slow.img'))
        out = os.path.join(WORK, 'batch-slow-out')
        shutil.rmtree(out, ignore_errors=True)
        p = subprocess.Popen([CLI, 'batch', src, '-o', out, '--jobs', '1'], env=ENV,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        # The quick image is done at once; the slow one then reads for minutes.
        deadline = time.time() + 30
        while time.time() < deadline and not os.path.exists(os.path.join(out, 'a-quick.img', 'result.json')):
            time.sleep(0.01)
        time.sleep(0.5)
        p.send_signal(signal.SIGINT)
        sent = time.monotonic()
        try:
            _out, err = p.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            p.kill()
            p.communicate()
            self.fail('batch still ran 15 s after Ctrl-C')
        self.assertLess(time.monotonic() - sent, 3)
        self.assertEqual(p.returncode, 130, err)
        self.assertIn('arrêt demandé', err.decode())
        head, rows, doc = summary(out)
        self.assertFalse(doc['complete'])
        self.assertEqual(sorted(rows), ['a-quick.img'])
        self.assertFalse(os.path.exists(os.path.join(out, 'b-slow.img', 'result.json')))
        leftovers = [n for _d, _s, names in os.walk(out) for n in names if '.partiel-' in n]
        self.assertEqual(leftovers, [])


def occurrences(data, needle, first, last):
    """(sector, offset) of every match of needle in sectors first..last, none overlapping."""
    out, at = [], first * 512
    while True:
        at = data.find(needle, at, (last + 1) * 512)
        if at < 0:
            return out
        out.append((at // 512, at % 512))
        at += len(needle)


class Search(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Texts of both code pages, one across a sector boundary, one in a sector made unreadable.
        files = [('DOS.TXT', b'Lettre \x82crite sous MS-DOS, \x85 bient\x93t.\r\n', '2001-01-01 00:00:00'),
                 ('WIN.TXT', 'Le comité réuni à Genève. GENÈVE encore.'.encode('cp1252'), '2001-01-01 00:00:00'),
                 ('CUT.TXT', b'x' * 508 + 'frontière'.encode('cp1252'), '2001-01-01 00:00:00'),
                 ('BAD.TXT', b'y' * 508 + b'illisible ici', '2001-01-01 00:00:00')]
        cls.img = image('search', files)
        with open(cls.img, 'rb') as f:
            cls.data = f.read()
        bad = cls.data.find(b'illisible ici') // 512 + 1   # the sector where the text ends
        cls.bad = bad
        with open(cls.img + '.map', 'w') as f:
            f.write('0x00000000 +\n0x00000000 0x%08X +\n0x%08X 0x00000200 -\n0x%08X 0x%08X +\n'
                    % (bad * 512, bad * 512, bad * 512 + 512, 1474560 - bad * 512 - 512))

    def hits(self, *args):
        p = run('search', self.img, *args, '--json')
        self.assertEqual(p.returncode, 0, p.stderr)
        doc = json.loads(p.stdout)
        return doc, [(h['sector'], h['offset'], h['code_page']) for h in doc['hits']]

    def test_both_code_pages_across_sectors_and_case(self):
        d = self.data
        for text, case, expected in [
            ('écrite', True, [(s, o, 'cp850') for s, o in occurrences(d, 'écrite'.encode('cp850'), 33, 2879)]),
            ('Genève', True, [(s, o, 'cp1252') for s, o in occurrences(d, 'Genève'.encode('cp1252'), 33, 2879)]),
            ('genève', False, sorted([(s, o, 'cp1252') for s, o in occurrences(d, 'Genève'.encode('cp1252'), 33, 2879)]
                                     + [(s, o, 'cp1252') for s, o in occurrences(d, 'GENÈVE'.encode('cp1252'), 33, 2879)])),
            ('frontière', True, [(s, o, 'cp1252') for s, o in occurrences(d, 'frontière'.encode('cp1252'), 33, 2879)]),
            ('illisible ici', True, []),   # it runs into the unreadable sector
            ('absent de la disquette', False, []),
        ]:
            with self.subTest(text=text, case=case):
                doc, got = self.hits(text, *(['--case'] if case else []))
                self.assertEqual(got, expected)
                self.assertEqual(doc['unreadable_sectors'], [self.bad])
        # The text across the boundary starts 4 bytes before the end of its sector.
        self.assertEqual(self.hits('frontière')[1][0][1], 508)
        self.assertEqual(self.hits('GENÈVE', '--case')[1], [(s, o, 'cp1252') for s, o in occurrences(d, 'GENÈVE'.encode('cp1252'), 33, 2879)])

    def test_range_text_output_and_errors(self):
        sector, offset = occurrences(self.data, 'Genève'.encode('cp1252'), 33, 2879)[0]
        self.assertEqual(self.hits('Genève', '--from', str(sector + 1))[1], [])
        self.assertEqual(len(self.hits('Genève', '--from', str(sector), '--to', str(sector))[1]), 2)
        self.assertEqual(self.hits('Genève', '--from', '0')[0]['from'], 0)
        # A text only UTF-8 can write is looked for in UTF-8, as the window does: no hit, exit 0.
        self.assertEqual(self.hits('日本')[1], [])
        p = run('search', self.img, 'Genève')
        self.assertEqual(p.returncode, 0, p.stderr)
        self.assertEqual(p.stdout.decode().splitlines()[0], '%d\t%d\tcp1252' % (sector, offset))
        for args, text in [(['search', self.img], 'il manque le texte'),
                           (['search', self.img, 'x', '--from', '70000'], '--from attend'),
                           (['search', self.img, ''], 'texte à chercher est vide')]:
            with self.subTest(args=args):
                p = run(*args)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertIn(text, p.stderr.decode())


def mdir_entries(img, folder):
    """(8.3 name, size or '<DIR>', date, hh:mm, long name) of each entry mdir lists in folder."""
    out = subprocess.run(['mdir', '-i', img, '::' + folder], capture_output=True, env=ENV, check=True).stdout.decode()
    rows = []
    for line in out.splitlines():
        if len(line) < 40 or line[0] == ' ' or line.startswith(('Directory', '.')):
            continue
        name, ext = line[:8].rstrip(), line[9:12].rstrip()
        rest = line[12:].split()
        rows.append((name + ('.' + ext if ext else ''), rest[0], rest[1], rest[2].rjust(5, '0'), ' '.join(rest[3:])))
    return rows


class Ls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.img = image('ls', FILES + [('GONE.TXT', b'gone\n', '2001-01-01 00:00:00'),
                                      ('DOCS/Sous dossier/note.txt', b'n\n', '2002-02-02 02:02:02')])
        subprocess.run(['mdel', '-i', cls.img, '::GONE.TXT'], check=True, env=ENV)

    def ls(self, *args):
        p = run('ls', self.img, *args)
        self.assertEqual(p.returncode, 0, p.stderr)
        return p.stdout.decode().splitlines()

    def test_names_and_long_form_agree_with_mdir(self):
        for folder in ('', 'DOCS', 'DOCS/Sous dossier'):
            with self.subTest(folder=folder):
                theirs = mdir_entries(self.img, '/' + folder)
                self.assertEqual(self.ls(*([folder] if folder else [])), [t[4] or t[0] for t in theirs])
                mine = []
                for line in self.ls(*([folder] if folder else []), '-l'):
                    f = line.split()
                    size = '<DIR>' if f[1] == '<REP>' else f[1]
                    mine.append((f[0], size, f[2], f[3][:5], ' '.join(f[6:])))
                self.assertEqual([(n, s, d, t) for n, s, d, t, _ in mine], [(n, s, d, t) for n, s, d, t, _ in theirs])
                self.assertEqual([m[4] for m in mine], [t[4] or t[0] for t in theirs])

    def test_status_attributes_and_deleted_entries(self):
        self.assertNotIn('GONE.TXT', self.ls())
        self.assertIn('_ONE.TXT', self.ls('--deleted'))
        lines = {l.split()[-1]: l.split() for l in self.ls('-l', '--deleted')}
        self.assertEqual(lines['_ONE.TXT'][5], 'effacé')
        self.assertEqual(lines['CD.TXT'][4:6], ['----A', 'intact'])
        self.assertEqual(lines['DOCS'][4], 'D----')
        # The demo's NOTES.TXT holds an unreadable sector.
        demo = run('ls', DEMO_IMG, 'DOCS', '-l')
        notes = [l for l in demo.stdout.decode().splitlines() if l.endswith('NOTES.TXT')][0].split()
        self.assertEqual(notes[5], 'touché')
        # A file named alone is listed alone; a missing one is an error.
        self.assertEqual(self.ls('DOCS/BIG.BIN'), ['BIG.BIN'])
        p = run('ls', self.img, 'NOWHERE')
        self.assertEqual(p.returncode, 2)
        self.assertIn('introuvable', p.stderr.decode())


class Map(unittest.TestCase):
    def test_unreadable_sectors_are_marked(self):
        # The demo's mapfile marks sectors 9 and 41 unreadable.
        text = run('map', DEMO_IMG)
        self.assertEqual(text.returncode, 0, text.stderr)
        lines = text.stdout.decode().splitlines()
        marked = [l.split('\t') for l in lines if l.endswith('\tillisible')]
        self.assertEqual([int(m[0]) for m in marked], [9, 41])
        for fields in (l.split('\t') for l in lines):
            self.assertEqual(len(fields), 5 if fields[0] in ('9', '41') else 4, fields)
        self.assertEqual(marked[1][1:], ['Alloue', '42', '/DOCS/notes.txt', 'illisible'])
        # The manual's example finds them.
        grep = subprocess.run(['grep', 'illisible'], input=text.stdout, capture_output=True)
        self.assertEqual(len(grep.stdout.splitlines()), 2)

        rows = [json.loads(l) for l in run('map', DEMO_IMG, '--json').stdout.splitlines()]
        self.assertEqual({r['sector']: r['unreadable_status'] for r in rows if r['unreadable_status'] is not None},
                         {9: 0x10, 41: 0x10})
        self.assertTrue(all('unreadable_status' in r for r in rows))


MAN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', 'packaging', 'dravine-cli.1')
MAN_EN = os.path.join(os.path.dirname(MAN), 'en', 'dravine-cli.1')
CONTAINERS = os.path.join(os.path.dirname(IMAGES), 'containers')


def documented_keys(page=MAN, title='SORTIES JSON'):
    """Output name -> the keys its paragraph of the manual's JSON section names in bold."""
    import re
    with open(page, encoding='utf-8') as f:
        text = f.read()
    section = text.split('.SH ' + title, 1)[1].split('\n.SH ', 1)[0]
    out = {}
    for part in section.split('\n.TP\n')[1:]:
        title, _, body = part.partition('\n')
        out[title[3:].strip()] = set(re.findall(r'\\fB([a-z0-9_]+)\\fR', body))
    return out


def all_keys(doc, into):
    if isinstance(doc, dict):
        for k, v in doc.items():
            into.add(k)
            all_keys(v, into)
    elif isinstance(doc, list):
        for v in doc:
            all_keys(v, into)
    return into


class JsonKeys(unittest.TestCase):
    maxDiff = None

    def test_every_output_has_the_keys_the_manual_gives(self):
        docs = documented_keys()
        img = lambda name: os.path.join(IMAGES, name + '.img')
        container = os.path.join(CONTAINERS, 'tree1440.imd')
        runs = {
            'tree': [['tree', DEMO_IMG], ['tree', img('deleted1440'), '--deleted', '--lost'],
                     ['tree', img('lfn_damaged'), '--deleted']],
            'map': [['map', DEMO_IMG, '--json']],
            'lost': [['lost', img('lost_chain'), '--json'], ['lost', img('zeroed_dir'), '--json']],
            'info': [['info', DEMO_IMG, '--json'], ['info', container, '--json']],
            'damaged': [['damaged', DEMO_IMG, '--json'], ['damaged', img('cross_link'), '--json']],
            'fatdiff': [['fatdiff', DEMO_IMG, '--json']],
            'search': [['search', DEMO_IMG, 'notes', '--json']],
        }
        seen = {}
        for name, invocations in runs.items():
            for args in invocations:
                p = run(*args)
                self.assertEqual(p.returncode, 0, (args, p.stderr))
                lines = p.stdout.splitlines() if name == 'map' else [p.stdout]
                for line in lines:
                    all_keys(json.loads(line), seen.setdefault(name, set()))
        # recover's manifest, and a batch's files.
        out = os.path.join(WORK, 'keys-recover')
        shutil.rmtree(out, ignore_errors=True)
        run('recover', DEMO_IMG, '-o', out, '--on-bad', 'skip')
        with open(os.path.join(out, 'dravine-manifest.json'), encoding='utf-8') as f:
            all_keys(json.load(f), seen.setdefault('dravine-manifest.json', set()))
        src = os.path.join(WORK, 'keys-batch-in')
        shutil.rmtree(src, ignore_errors=True)
        os.makedirs(src)
        shutil.copy(DEMO_IMG, os.path.join(src, 'demo.img'))
        shutil.copy(DEMO_IMG + '.map', os.path.join(src, 'demo.img.map'))
        shutil.copy(img('lost_chain'), os.path.join(src, 'lost.img'))
        shutil.copy(img('cross_link'), os.path.join(src, 'cross.img'))
        batch = os.path.join(WORK, 'keys-batch')
        shutil.rmtree(batch, ignore_errors=True)
        run('batch', src, '-o', batch, '--deleted', '--recover')
        for name, path in [('summary.json', 'summary.json'), ('result.json', 'demo.img/result.json'),
                           ('tree.json', 'demo.img/tree.json'), ('damage.json', 'demo.img/damage.json'),
                           ('damage.json', 'cross.img/damage.json'),
                           ('deleted.json', 'demo.img/deleted.json'), ('deleted.json', 'lost.img/deleted.json')]:
            with open(os.path.join(batch, path), encoding='utf-8') as f:
                all_keys(json.load(f), seen.setdefault(name, set()))
        # tree.json holds trees as tree writes them (here without --deleted); result.json a row of summary.json.
        allowed = dict(docs)
        allowed['tree.json'] = docs['tree.json'] | docs['tree']
        docs['result.json'] |= docs['summary.json'] - {'folder', 'images', 'complete'}
        allowed['result.json'] = docs['result.json']
        # Keys of states the runs above do not reach: an unfinished recovery, a name made safe.
        unreached = {'dravine-manifest.json': {'stopped', 'renamed', 'reason'}}
        self.assertEqual(sorted(seen), sorted(docs))
        for name in docs:
            with self.subTest(output=name):
                self.assertEqual(sorted(seen[name] - allowed[name]), [], 'keys the manual does not give')
                self.assertEqual(sorted(docs[name] - seen[name] - unreached.get(name, set())), [],
                                 'keys the manual gives that the output lacks')
        # The keys every command shares.
        for name in ('tree', 'lost', 'info', 'damaged', 'fatdiff', 'search', 'tree.json', 'damage.json'):
            self.assertIn('unreadable_sectors', seen[name], name)
        for name in ('tree', 'dravine-manifest.json', 'tree.json'):
            self.assertIn('mtime_iso', seen[name], name)

    def test_english_manual_gives_the_same_keys(self):
        # The keys are the same in every language: the English page names those of the French one,
        # which the test above checks against the outputs.
        self.assertEqual(documented_keys(MAN_EN, 'JSON OUTPUT'), documented_keys())

    def test_shared_keys_agree(self):
        tree = json.loads(run('tree', DEMO_IMG).stdout)
        info = json.loads(run('info', DEMO_IMG, '--json').stdout)
        damaged = json.loads(run('damaged', DEMO_IMG, '--json').stdout)
        self.assertEqual(tree['unreadable_sectors'], [9, 41])
        self.assertEqual(info['unreadable_sectors'], [u['sector'] for u in info['unreadable']])
        self.assertEqual(damaged['unreadable_sectors'], [9, 41])
        notes = [e for e in damaged['entries'] if e['path'].endswith('notes.txt')][0]
        self.assertEqual(notes['unreadable_sectors'], [41])
        docs = [d for d in tree['root']['dirs'] if d['name'] == 'DOCS'][0]
        self.assertEqual((docs['date'], docs['time'], docs['mtime_iso']), (9836, 29632, '1999-03-12T14:30:00'))
        out = os.path.join(WORK, 'keys-agree')
        shutil.rmtree(out, ignore_errors=True)
        run('recover', DEMO_IMG, '-o', out)
        with open(os.path.join(out, 'dravine-manifest.json'), encoding='utf-8') as f:
            files = {e['path']: e for e in json.load(f)['files']}
        entry = [v for k, v in files.items() if k.endswith('NOTES.TXT')][0]
        self.assertEqual((entry['mtime_iso'], entry['unreadable_sectors']), ('1999-03-12T14:30:00', [41]))


if __name__ == '__main__':
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=[sys.argv[0], '-v', *sys.argv[5:]])

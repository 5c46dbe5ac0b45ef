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
import subprocess
import sys
import time
import unittest

from clitest import mtools_env, run_cli
import clitest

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


if __name__ == '__main__':
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=[sys.argv[0], '-v', *sys.argv[5:]])

#!/usr/bin/env python3
"""dravine-cli's outputs against every kind of target a user may give to -o: what is refused
(exit 2, with the reason), what is written, that the source's bytes never change, and that no
temporary file is ever left behind. Loop devices and small mounts need root: their rows say why
and skip elsewhere. Checked against mtype, which reads the same file from the same image.

usage: test_outputs.py DRAVINE_CLI IMAGES_DIR WORK_DIR
"""
import errno
import os
import pty
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time
import unittest

from clitest import digest, mtools_env, read
import clitest

CLI, IMAGES, WORK = (os.path.abspath(a) for a in sys.argv[1:4])
ENV = mtools_env()
ROOT = os.geteuid() == 0


def mtype(img, path):
    return clitest.mtype(img, path, ENV)


def leftovers(folder):
    return [os.path.join(d, n) for d, _, names in os.walk(folder) for n in names if '.partiel-' in n]


class Loop:
    """A loop device over a file (read-only or not), detached at the end of the test."""

    def __init__(self, test, path, read_only):
        if not ROOT or shutil.which('losetup') is None:
            test.skipTest('no loop device: needs root and losetup')
        args = ['losetup', '--show', '-f'] + (['-r'] if read_only else []) + [path]
        p = subprocess.run(args, capture_output=True, text=True)
        if p.returncode != 0:
            test.skipTest('losetup failed: ' + p.stderr.strip())
        self.dev = p.stdout.strip()
        test.addCleanup(subprocess.run, ['losetup', '-d', self.dev])


def mount_tmpfs(test, at, options):
    if not ROOT:
        test.skipTest('mounting a tmpfs needs root')
    os.makedirs(at, exist_ok=True)
    if subprocess.run(['mount', '-t', 'tmpfs', '-o', options, 'tmpfs', at], capture_output=True).returncode != 0:
        test.skipTest('cannot mount a tmpfs here')
    test.addCleanup(subprocess.run, ['umount', at])


class Outputs(unittest.TestCase):
    def setUp(self):
        os.makedirs(WORK, exist_ok=True)
        self.dir = tempfile.mkdtemp(dir=WORK)
        self.addCleanup(shutil.rmtree, self.dir, True)
        self.img = os.path.join(self.dir, 'disk.img')
        shutil.copyfile(os.path.join(IMAGES, 'tree1440.img'), self.img)
        self.before = digest(self.img)
        self.frag = mtype(self.img, '/FRAG.BIN')

    def cli(self, *args, stdout=subprocess.PIPE, timeout=20):
        # In the test's folder: a file a wrong run makes stays there.
        return subprocess.run([CLI, *args], stdout=stdout, stderr=subprocess.PIPE, timeout=timeout, cwd=self.dir)

    def extract(self, target, *extra, source=None, **kw):
        return self.cli('extract', source or self.img, '--fat', '1', '--path', 'FRAG.BIN', '--trim', '-o', target,
                        *extra, **kw)

    def check_refused(self, p, reason):
        self.assertEqual(p.returncode, 2, p.stderr)
        err = p.stderr.decode()
        self.assertIn(reason, err)
        self.assertEqual(err.count('\n'), 1, err)   # one line
        self.assertNotIn('\x1b', err)

    def tearDown(self):
        self.assertEqual(digest(self.img), self.before, 'the source changed')
        self.assertEqual(leftovers(self.dir), [])

    # One row per kind of target: (make the target, extra arguments, exit, reason, what the target holds).
    def test_table(self):
        d = self.dir
        old = b'older file\n'

        def new_file():
            return os.path.join(d, 'new.bin')

        def existing():
            with open(os.path.join(d, 'prev'), 'wb') as f:
                f.write(old)
            return os.path.join(d, 'prev')

        def symlink_to_source():
            os.symlink(self.img, os.path.join(d, 'link'))
            return os.path.join(d, 'link')

        def hard_link_to_source():
            os.link(self.img, os.path.join(d, 'hard'))
            return os.path.join(d, 'hard')

        def fifo():
            os.mkfifo(os.path.join(d, 'fifo'))
            return os.path.join(d, 'fifo')

        def missing_folder():
            return os.path.join(d, 'absent', 'x.bin')

        def read_only_folder():
            mount_tmpfs(self, os.path.join(d, 'ro'), 'ro,size=64k')
            return os.path.join(d, 'ro', 'x.bin')

        rows = [
            ('new_file', new_file, [], 0, None, 'frag'),
            ('existing_file', existing, [], 2, 'existe déjà', 'old'),
            ('existing_file_forced', existing, ['--force'], 0, None, 'frag'),
            ('symlink_to_source', symlink_to_source, ['--force'], 2, 'en cours de lecture', None),
            ('hard_link_to_source', hard_link_to_source, ['--force'], 2, 'en cours de lecture', None),
            ('fifo', fifo, ['--force'], 2, 'FIFO', None),
            ('character_device', lambda: '/dev/null', ['--force'], 2, 'périphérique', None),
            ('missing_folder', missing_folder, [], 2, "n'existe pas", 'absent'),
            ('read_only_folder', read_only_folder, [], 2, 'lecture seule', 'absent'),
        ]
        for name, make, extra, code, reason, holds in rows:
            with self.subTest(name):
                try:
                    target = make()
                except unittest.SkipTest as why:
                    print(f'{name}: skipped ({why})', file=sys.stderr)
                    continue
                p = self.extract(target, *extra)
                if reason:
                    self.check_refused(p, reason)
                else:
                    self.assertEqual(p.returncode, code, p.stderr)
                if holds == 'frag':
                    self.assertEqual(read(target), self.frag)
                elif holds == 'old':
                    self.assertEqual(read(target), old)
                elif holds == 'absent':
                    self.assertFalse(os.path.lexists(target))

    def test_loop_device_over_the_source(self):
        loop = Loop(self, self.img, read_only=False)
        self.check_refused(self.extract(loop.dev, '--force'), 'en cours de lecture')

    def test_source_is_a_loop_device_over_the_target(self):
        loop = Loop(self, self.img, read_only=True)
        self.check_refused(self.cli('sectors', loop.dev, '--list', '0,1,2', '-o', self.img, '--force'),
                           'en cours de lecture')

    def test_other_block_device(self):
        other = os.path.join(self.dir, 'other.img')
        with open(other, 'wb') as f:
            f.write(bytes(64 * 1024))
        loop = Loop(self, other, read_only=False)
        self.check_refused(self.extract(loop.dev, '--force'), 'périphérique')
        self.assertEqual(read(other), bytes(64 * 1024))

    def test_standard_output(self):
        for name in ('-', '/dev/stdout'):
            with self.subTest(name):
                p = self.extract(name)
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stdout, self.frag)
        self.assertFalse(os.path.lexists(os.path.join(self.dir, '-')))
        # Into the image itself through the shell: refused, and the image keeps its bytes.
        with open(self.img, 'ab') as sink:
            self.check_refused(self.extract('-', stdout=sink), 'en cours de lecture')

    def test_standard_output_on_a_terminal_is_refused(self):
        master, slave = pty.openpty()
        try:
            p = self.extract('-', stdout=slave)
        finally:
            os.close(slave)
            os.close(master)
        self.check_refused(p, 'terminal')

    def test_full_file_system_replaces_nothing(self):
        """A write error leaves no file under the target's name, or the older one as it was."""
        at = os.path.join(self.dir, 'small')
        mount_tmpfs(self, at, 'size=16k')
        target = os.path.join(at, 'big.bin')
        older = b'older' * 600
        filler = os.path.join(at, 'filler')
        # The extract case fills the medium first: its file is smaller than the room left.
        for name, older_file, fill, args in (
                ('sectors, new file', False, 0, ['sectors', self.img, '--list', '33-120']),
                ('sectors over an older file', True, 0, ['sectors', self.img, '--list', '33-120', '--force']),
                ('extract over an older file', True, 12288,
                 ['extract', self.img, '--fat', '1', '--path', 'FRAG.BIN', '--force'])):
            with self.subTest(name):
                if older_file:
                    with open(target, 'wb') as f:
                        f.write(older)
                with open(filler, 'wb') as f:
                    f.write(b'\0' * fill)
                p = self.cli(*args, '-o', target)
                self.assertEqual(p.returncode, 2, p.stderr)
                err = p.stderr.decode()
                self.assertIn('plein', err)
                self.assertIn("rien n'a été remplacé", err)
                if older_file:
                    self.assertEqual(read(target), older)
                else:
                    self.assertFalse(os.path.lexists(target))
                self.assertEqual(leftovers(at), [])
                if os.path.lexists(target):
                    os.unlink(target)

    def test_merge_onto_a_full_medium_says_so_and_writes_no_map(self):
        at = os.path.join(self.dir, 'small')
        mount_tmpfs(self, at, 'size=64k')
        with open(self.img + '.map', 'w') as f:
            f.write('0x00000000 +\n0x00000000 0x00168000 +\n')
        out = os.path.join(at, 'out.img')
        p = self.cli('merge', self.img, '-o', out)
        self.assertEqual(p.returncode, 2, p.stderr)
        err = p.stderr.decode()
        self.assertIn('plein', err)
        self.assertNotIn('manque', err)
        self.assertEqual(sorted(os.listdir(at)), [])

    def test_stopped_at_a_bad_sector_the_target_holds_what_came_before(self):
        target = os.path.join(self.dir, 'stopped.bin')
        mapfile = os.path.join(self.dir, 'disk.map')
        with open(mapfile, 'w') as f:   # sector 35 unreadable
            f.write('0x00000000 +\n0x00000000 0x00004600 +\n0x00004600 0x00000200 -\n0x00004800 0x00163800 +\n')
        with open(target, 'wb') as f:
            f.write(b'older')
        p = self.cli('sectors', self.img, '--map', mapfile, '--list', '33-40', '-o', target, '--force')
        self.assertEqual(p.returncode, 3, p.stderr)
        self.assertEqual(read(target), read(self.img)[33 * 512:35 * 512])

    def test_interrupted_leaves_the_target_as_it_was(self):
        """Ctrl-C in the middle of a long write: the partial file goes, the older file stays."""
        target = os.path.join(self.dir, 'prev')
        with open(target, 'wb') as f:
            f.write(b'older')
        many = ','.join(['0-2879'] * 70)   # about 100 MB, long enough to be caught writing
        p = subprocess.Popen([CLI, 'sectors', self.img, '--list', many, '-o', target, '--force'],
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=self.dir)
        deadline = time.monotonic() + 20
        caught = False
        while time.monotonic() < deadline and p.poll() is None:
            partial = leftovers(self.dir)
            if partial and os.path.getsize(partial[0]) > 1 << 20:
                p.send_signal(signal.SIGINT)
                caught = True
                break
            time.sleep(0.002)
        p.communicate(timeout=60)
        if not caught:
            self.skipTest('the write ended before it could be interrupted')
        self.assertEqual(p.returncode, -signal.SIGINT)
        self.assertEqual(read(target), b'older')

    def test_control_bytes_of_arguments_are_escaped(self):
        p = self.cli('report', os.fsencode(self.dir) + b'/bad\xff\x1b[31m.missing')
        self.assertEqual(p.returncode, 2)
        self.assertNotIn(b'\x1b', p.stderr)
        self.assertNotIn(b'\xff', p.stderr)
        self.assertIn(b'bad\\xff\\x1b[31m.missing', p.stderr)


class StandardOutput(unittest.TestCase):
    """Every command that prints: onto a full device it says why and exits 2; into a pipe whose
    reader has gone it exits 2 without a word (the output is incomplete, the reader knows)."""

    def setUp(self):
        os.makedirs(WORK, exist_ok=True)
        self.dir = tempfile.mkdtemp(dir=WORK)
        self.addCleanup(shutil.rmtree, self.dir, True)

    def commands(self):
        differ = os.path.join(IMAGES, 'fats_differ.img')
        lost = os.path.join(IMAGES, 'lost_chain.img')
        damaged = os.path.join(IMAGES, 'dir_loop.img')
        recovered = os.path.join(self.dir, 'recovered')
        return [['report', differ], ['tree', differ], ['tree', differ, '--deleted'], ['map', differ],
                ['map', differ, '--json'], ['map', differ, '--svg'], ['info', differ], ['info', differ, '--json'],
                ['lost', lost], ['lost', lost, '--json'], ['damaged', damaged], ['damaged', damaged, '--json'],
                ['fatdiff', differ], ['fatdiff', differ, '--json'], ['dfxml', differ], ['bodyfile', differ],
                ['extract', differ, '--fat', '1', '--path', 'FRAG.BIN', '-o', '-'],
                ['sectors', differ, '--list', '0-5', '-o', '-'], ['recover', differ, '-o', recovered, '--force'],
                ['--help'], ['--version'], ['report', '--help']]

    def run_into(self, args, stdout):
        return subprocess.run([CLI, *args], stdout=stdout, stderr=subprocess.PIPE, timeout=60, cwd=self.dir)

    def test_a_full_device_is_a_write_error(self):
        for args in self.commands():
            with self.subTest(args=args[:1] + args[2:]):
                with open('/dev/full', 'wb') as full:
                    p = self.run_into(args, full)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertIn('Le support est plein', p.stderr.decode())

    def test_a_closed_pipe_ends_without_a_message(self):
        for args in self.commands():
            with self.subTest(args=args[:1] + args[2:]):
                r, w = os.pipe()
                os.close(r)
                try:
                    p = self.run_into(args, w)
                finally:
                    os.close(w)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertEqual(p.stderr, b'')

    def test_a_reader_that_stops_early(self):
        """| head: the reader leaves while the command still writes."""
        p = subprocess.Popen([CLI, 'map', os.path.join(IMAGES, 'fats_differ.img'), '--svg'],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdout.read(100)
        p.stdout.close()
        with p.stderr:
            err = p.stderr.read()
        self.assertEqual((p.wait(timeout=60), err), (2, b''))



if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)

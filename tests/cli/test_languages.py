#!/usr/bin/env python3
"""What dravine-cli writes for programs is the same in French and in English: the JSON, DFXML and
body file of every command, recover's dravine-manifest.json, and everything a batch writes
(summary.csv and summary.json with their advice, notes and errors, each image's results), on a
damaged disk with a mapfile, disks whose FATs disagree or hold lost chains, and, for the batch, a
cut image and a file that is no disk. Only what differs from one run to the next is masked: times.
Then the English of a few sentences made from patterns, read where the catalog cannot show it.

usage: test_languages.py DRAVINE_CLI DEMO_DIR IMAGES_DIR WORK_DIR
"""
import csv
import io
import os
import re
import shutil
import sys
import unittest

from clitest import run_cli

CLI, DEMO, IMAGES, WORK = (os.path.abspath(a) for a in sys.argv[1:5])
NO_LOCALE = {k: v for k, v in os.environ.items() if k not in ('LC_ALL', 'LC_MESSAGES', 'LANG', 'LANGUAGE')}
LANGUAGES = {'fr': [], 'en': ['--lang', 'en']}

DEMO_IMG = os.path.join(DEMO, 'demo.img')   # its mapfile beside it: two unreadable sectors
DISKS = [DEMO_IMG] + [os.path.join(IMAGES, n + '.img') for n in ('cross_link', 'lost_chain', 'fat1_first_sector_zero')]

# Run times and the moments a run starts or ends; nothing else may differ.
TIMES = [
    (re.compile(rb'"seconds":\s*[0-9.e+-]+'), b'"seconds":T'),
    (re.compile(rb',[0-9]+\.[0-9]{6},'), b',T,'),   # summary.csv's seconds column
    (re.compile(rb'<(start_time|end_time|elapsed_seconds|clocktime|user_time|system_time)>[^<]*<'), rb'<\1>T<'),
]


def masked(data):
    for pattern, by in TIMES:
        data = pattern.sub(by, data)
    return data


def run(language, *args):
    return run_cli(CLI, *LANGUAGES[language], *args, timeout=300, env=NO_LOCALE)


def files_below(folder):
    out = {}
    for d, _, names in os.walk(folder):
        for n in names:
            path = os.path.join(d, n)
            with open(path, 'rb') as f:
                out[os.path.relpath(path, folder)] = masked(f.read())
    return out


class MachineOutputs(unittest.TestCase):
    def same_in_both(self, make):
        """make(language) gives {what: bytes}; the two languages must give the same."""
        got = {lang: make(lang) for lang in LANGUAGES}
        self.assertTrue(got['fr'], 'nothing was written')
        self.assertEqual(sorted(got['fr']), sorted(got['en']))
        for what in got['fr']:
            self.assertEqual(got['fr'][what], got['en'][what], what)

    def test_every_command_writes_the_same_json_dfxml_and_body_file(self):
        commands = [['tree'], ['tree', '--deleted', '--lost'], ['info', '--json'], ['info', '--json', '--sectors'],
                    ['damaged', '--json'], ['damaged', '--json', '--fat', 'merged'], ['fatdiff', '--json'],
                    ['lost', '--json'], ['map', '--json'], ['search', '--json', 'TXT'], ['dfxml'], ['dfxml', '--deleted'],
                    ['bodyfile'], ['bodyfile', '--deleted']]

        def outputs(language):
            out = {}
            for disk in DISKS:
                for c in commands:
                    p = run(language, c[0], disk, *c[1:])
                    out[f'{os.path.basename(disk)} {" ".join(c)} (exit {p.returncode})'] = masked(p.stdout)
            return out
        self.same_in_both(outputs)

    def test_recover_writes_the_same_manifest(self):
        def manifests(language):
            out = {}
            for disk in DISKS:
                target = os.path.join(WORK, 'recover-' + language, os.path.basename(disk))
                shutil.rmtree(target, ignore_errors=True)
                os.makedirs(os.path.dirname(target), exist_ok=True)
                p = run(language, 'recover', disk, '-o', target, '--deleted', '--lost', '--on-bad', 'mark')
                self.assertIn(p.returncode, (0, 4), p.stderr)
                with open(os.path.join(target, 'dravine-manifest.json'), 'rb') as f:
                    out[os.path.basename(disk)] = masked(f.read().replace(target.encode(), b'TARGET'))
            return out
        self.same_in_both(manifests)

    def test_a_batch_writes_the_same_summary_and_results(self):
        images = os.path.join(WORK, 'batch-images')
        shutil.rmtree(images, ignore_errors=True)
        os.makedirs(images)
        for disk in DISKS:
            shutil.copy(disk, images)
        shutil.copy(DEMO_IMG + '.map', images)
        # A row with notes (an image cut short) and one with an error (a file that is no disk).
        with open(DISKS[1], 'rb') as f:
            cut = f.read()[:200 * 512]
        with open(os.path.join(images, 'cut.img'), 'wb') as f:
            f.write(cut)
        with open(os.path.join(images, 'nothing.img'), 'wb') as f:
            f.write(b'\xeb' + bytes(99))
        open(os.path.join(images, 'empty.img'), 'wb').close()
        # A mapfile found by the image's name that does not parse: left aside, with a note.
        shutil.copy(DISKS[2], os.path.join(images, 'guess.img'))
        with open(os.path.join(images, 'guess.map'), 'w') as f:
            f.write('not a mapfile\n')
        stderr = {}

        def results(language):
            out = os.path.join(WORK, 'batch-' + language)
            shutil.rmtree(out, ignore_errors=True)
            p = run(language, 'batch', images, '-o', out, '--recover', '--deleted', '--jobs', '2')
            self.assertEqual(p.returncode, 4, p.stderr)
            stderr[language] = p.stderr.decode()
            return {k: v.replace(out.encode(), b'OUT') for k, v in files_below(out).items()}
        self.same_in_both(results)
        # The rows hold the French texts whatever the language: the advice is there to be compared.
        with open(os.path.join(WORK, 'batch-en', 'summary.csv'), encoding='utf-8') as f:
            summary = f.read()
        self.assertIn('Module de récupération (F6) avec la FAT', summary)
        self.assertIn("l'image s'arrête avant la fin de la disquette", summary)
        rows = {r['image']: r for r in csv.DictReader(io.StringIO(summary))}
        self.assertTrue(rows['empty.img']['error'])
        # The note is the row's, not a line of the terminal's printed by a worker.
        self.assertIn("n'est pas utilisée", rows['guess.img']['notes'])
        self.assertNotIn('guess.map', stderr['fr'] + stderr['en'])


class EnglishSentences(unittest.TestCase):
    """Sentences made from patterns and counts, read in English."""

    def test_counts_agree_in_english(self):
        # French keeps the singular for 0; English says "0 ... images".
        empty = os.path.join(WORK, 'empty-folder')
        os.makedirs(empty, exist_ok=True)
        for language, want in (('fr', '0 image : 0 sans dommage, 0 endommagée, 0 illisible\n'),
                               ('en', '0 images: 0 undamaged, 0 damaged, 0 unreadable\n')):
            out = os.path.join(WORK, 'empty-out-' + language)
            shutil.rmtree(out, ignore_errors=True)
            p = run(language, 'batch', empty, '-o', out)
            self.assertEqual((p.returncode, p.stdout.decode()), (0, want))

    def test_the_status_column_of_ls_fits_the_longest_english_state(self):
        disk = os.path.join(IMAGES, 'cross_link.img')
        lines = {lang: run(lang, 'ls', disk, '-l').stdout.decode().splitlines() for lang in LANGUAGES}
        self.assertEqual(len(lines['fr']), len(lines['en']))
        states = {'intact': 'intact', 'touché': 'affected', 'incohérent': 'inconsistent'}
        seen = set()
        for fr, en in zip(lines['fr'], lines['en']):
            state = fr[54:64].rstrip()
            seen.add(state)
            # The French column keeps its width of 10; the English one is as wide as "inconsistent".
            self.assertEqual(en[54:66].rstrip(), states[state], en)
            self.assertEqual(fr[65:], en[67:])
        self.assertIn('incohérent', seen)

    def test_usage_errors_read_in_english(self):
        cases = [(['sectors', DEMO_IMG, '--list', '5-3', '-o', os.path.join(WORK, 'x')], 'bad range of sectors: 5-3'),
                 (['sectors', DEMO_IMG, '--list', '99999', '-o', os.path.join(WORK, 'x')], 'bad list of sectors: 99999'),
                 (['extract', DEMO_IMG, '--path', 'NONE.TXT', '-o', os.path.join(WORK, 'x')],
                  'NONE.TXT not found in the file tree of the merged FAT'),
                 (['merge', DEMO_IMG, os.path.join(IMAGES, 'tree160.img'), '-o', os.path.join(WORK, 'm.img')],
                  'no mapfile for {0} ({0}.map or {0}.mapfile)'.format(os.path.join(IMAGES, 'tree160.img')))]
        for args, want in cases:
            with self.subTest(args[0]):
                p = run('en', *args)
                self.assertEqual(p.returncode, 2)
                self.assertIn(want, p.stderr.decode())


if __name__ == '__main__':
    os.makedirs(WORK, exist_ok=True)
    unittest.main(argv=[sys.argv[0]], verbosity=2)

#!/usr/bin/env python3
"""Flux captures through the whole process: `info --sectors` (text and JSON) tells each sector's
revolutions, good copies, vote, weak and missing; `image` writes the sector image and its
ddrescue mapfile; `recover` on a capture gives the files `recover` gives on the source image.
The captures are made from real images by the test support's encoder (dravine-make-flux).

usage: test_flux.py DRAVINE_CLI MAKE_FLUX IMAGES_DIR WORK_DIR
"""
import filecmp
import json
import os
import re
import shutil
import sys
import unittest

from clitest import mtools_env, read, run_cli
import clitest

CLI, MAKE, IMAGES, WORK = sys.argv[1:5]
ENV = mtools_env(TZ='Europe/Paris', LC_ALL='C.UTF-8')
FILES = [
    ('readme.txt', b'lower-case 8.3 name\n', '1995-03-12 08:15:30'),
    ('Docs/Sous dossier/donnees.bin', bytes((i * 7) & 255 for i in range(20000)), '2024-03-31 03:30:00'),
    ('JEUX/TETRIS.EXE', bytes((i * 13) & 255 for i in range(70000)), '1989-06-06 12:00:00'),
]


def run(*args):
    return run_cli(CLI, *args, timeout=240, env=ENV)


def make_flux(image, fmt, out, *faults):
    args = [MAKE, image, fmt, out]
    for f in faults:
        args += ['--fault', f]
    r = run_cli(args[0], *args[1:], timeout=240)
    assert r.returncode == 0, r.stderr


def lba(c, h, s, spt=18):
    return (c * 2 + h) * spt + s - 1


class FluxCli(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        shutil.rmtree(WORK, ignore_errors=True)
        os.makedirs(WORK)
        cls.img = clitest.make_image(WORK, 'flux', 1440, FILES, ENV)
        cls.scp = os.path.join(WORK, 'faults.scp')
        # Sector 1 of track 30/0 bad in revolution 0 only, 2 bad always, 3 no ID, 4 weak with a
        # good read in the last revolution, 6 an ID that names cylinder 31.
        make_flux(cls.img, 'scp', cls.scp, '30/0/1/bad/0', '30/0/2/bad', '30/0/3/missing', '30/0/4/weak/0,1',
                  '30/0/6/foreign')

    def test_info_sectors_json(self):
        r = run('info', self.scp, '--sectors', '--json')
        self.assertEqual(r.returncode, 0, r.stderr)
        j = json.loads(r.stdout)
        self.assertEqual(j['container'], 'scp')
        self.assertEqual(j['geometry'], {'cylinders': 80, 'heads': 2, 'sectors_per_track': 18, 'bytes_per_sector': 512})
        flux = j['flux']
        self.assertEqual(flux['revolutions'], 3)
        sectors = {(s['cylinder'], s['head'], s['sector']): s for s in flux['sectors']}
        self.assertEqual(len(sectors), 2880)
        late = sectors[(30, 0, 1)]
        self.assertEqual((late['status'], late['good_copies'], late['later_revolution'], late['weak']), (0, 2, True, False))
        bad = sectors[(30, 0, 2)]
        self.assertEqual((bad['status'], bad['good_copies'], bad['revolutions']), (16, 0, 3))
        missing = sectors[(30, 0, 3)]
        self.assertEqual((missing['status'], missing['missing'], missing['revolutions']), (4, True, 0))
        weak = sectors[(30, 0, 4)]
        self.assertEqual((weak['status'], weak['weak'], weak['good_copies']), (0, True, 1))
        clean = sectors[(0, 0, 1)]
        self.assertEqual((clean['status'], clean['good_copies'], clean['vote'], clean['later_revolution']), (0, 3, False, False))
        self.assertEqual(flux['foreign_ids'], [{'cylinder': 30, 'head': 0, 'id_cylinder': 31, 'id_head': 0, 'id_sector': 6}])
        self.assertEqual([(u['track'], u['head'], u['sector_in_track'], u['status']) for u in j['unreadable']],
                         [(30, 0, 2, 16), (30, 0, 3, 4)])

    def test_info_sectors_text(self):
        r = run('info', self.scp, '--sectors')
        self.assertEqual(r.returncode, 0, r.stderr)
        out = r.stdout.decode()
        self.assertIn('Conteneur : capture de flux SuperCard Pro (.SCP)', out)
        self.assertIn('piste 30, face 0, secteur 1 : lu, 3 révolutions, 2 copies bonnes, à la révolution 2\n', out)
        self.assertIn('piste 30, face 0, secteur 2 : illisible (0x10), 3 révolutions, 0 copie bonne\n', out)
        self.assertIn('piste 30, face 0, secteur 3 : absent, aucun ID (0x04), 0 révolution, 0 copie bonne\n', out)
        self.assertIn('piste 30, face 0, secteur 4 : lu, 3 révolutions, 1 copie bonne, à la révolution 3, faible\n', out)
        self.assertIn("ID d'une autre piste sur la piste 30, face 0 : cylindre 31, face 0, secteur 6\n", out)

    def test_image_writes_sectors_and_mapfile(self):
        out = os.path.join(WORK, 'out.img')
        r = run('image', self.scp, out, '--force')
        self.assertIn("2 secteurs n'ont pas pu être lus", r.stderr.decode())
        got, want = read(out), read(self.img)
        self.assertEqual(len(got), len(want))
        bad = {lba(30, 0, 2), lba(30, 0, 3)}
        for n in range(2880):
            if n not in bad:
                self.assertEqual(got[n * 512:(n + 1) * 512], want[n * 512:(n + 1) * 512], n)
        mapfile = read(out + '.map').decode()
        self.assertIn('0x%08X' % (lba(30, 0, 2) * 512), mapfile.upper().replace('0X', '0x'))

    def test_recover_matches_the_image(self):
        clean = os.path.join(WORK, 'clean.scp')
        make_flux(self.img, 'scp', clean)
        for src, name in ((self.img, 'from-image'), (clean, 'from-capture')):
            r = run('recover', src, '-o', os.path.join(WORK, name), '--force')
            self.assertEqual(r.returncode, 0, r.stderr)
        cmp = filecmp.dircmp(os.path.join(WORK, 'from-image'), os.path.join(WORK, 'from-capture'),
                             ignore=['dravine-manifest.json', 'dravine-manifest.txt'])

        def same(c):
            self.assertEqual(c.left_only + c.right_only + c.diff_files, [], c.left)
            _, mismatch, errors = filecmp.cmpfiles(c.left, c.right, c.common_files, shallow=False)
            self.assertEqual(mismatch + errors, [], c.left)
            for sub in c.subdirs.values():
                same(sub)
        same(cmp)

    def test_forty_track_disk_on_an_eighty_track_drive(self):
        img = clitest.make_image(WORK, 'flux360', 360, FILES, ENV)
        cap = os.path.join(WORK, 'double.scp')
        r = run_cli(MAKE, img, 'scp', cap, '--double-step', 'ghosts', timeout=240)
        self.assertEqual(r.returncode, 0, r.stderr)
        r = run('info', cap, '--sectors', '--json')
        self.assertEqual(r.returncode, 0, r.stderr)
        j = json.loads(r.stdout)
        self.assertEqual((j['flux']['double_step'], j['flux']['foreign_ids'], j['unreadable']), (True, [], []))
        self.assertEqual(len(j['flux']['sectors']), 720)
        self.assertIn('lecteur de 80 pistes', run('info', cap, '--sectors').stdout.decode())
        out = os.path.join(WORK, 'double.img')
        r = run('image', cap, out)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(out), read(img))

    def test_kryoflux_folder_is_one_capture(self):
        folder = os.path.join(WORK, 'kf')
        make_flux(os.path.join(IMAGES, 'tree720.img'), 'kryoflux', folder)
        r = run('info', folder, '--json')
        self.assertEqual(r.returncode, 0, r.stderr)
        j = json.loads(r.stdout)
        self.assertEqual((j['container'], j['unreadable']), ('kryoflux', []))
        r = run('info', os.path.join(folder, 'track00.0.raw'), '--json')
        self.assertEqual(json.loads(r.stdout)['container'], 'kryoflux')

    def test_merge_pools_every_revolution_of_every_capture(self):
        a, b = os.path.join(WORK, 'ma.scp'), os.path.join(WORK, 'mb.scp')
        # Each sector bad somewhere is good in some revolution of the other capture, or in a
        # later revolution of its own.
        make_flux(self.img, 'scp', a, '10/0/3/bad', '10/0/4/missing', '10/1/2/bad/0,1')
        make_flux(self.img, 'scp', b, '10/0/5/bad', '10/0/3/bad/0', '10/1/2/bad/1,2')
        out = os.path.join(WORK, 'merged.img')
        r = run('merge', a, b, '-o', out, '--force')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(out), read(self.img))
        self.assertNotIn('captures', ' '.join(os.listdir(WORK)))   # the pool is gone
        # With an image and its mapfile, the captures count as one input.
        image = os.path.join(WORK, 'half.img')
        shutil.copy(self.img, image)
        with open(image + '.map', 'w') as f:
            f.write('0x00000000 +\n0x00000000 0x000B4000 +\n0x000B4000 0x000B4000 -\n')
        r = run('merge', image, a, '-o', out, '--force')
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(read(out), read(self.img))

    def test_map_svg_marks_a_second_look(self):
        marks = os.path.join(WORK, 'marks.scp')
        # Sector 4 good from revolution 1 on; sector 5 bad in each revolution elsewhere: the vote.
        make_flux(self.img, 'scp', marks, '0/0/5/bad/0', '0/0/6/bad@10/0', '0/0/6/bad@300/1', '0/0/6/bad@480/2')
        r = run('map', marks, '--svg')
        self.assertEqual(r.returncode, 0, r.stderr)
        svg = r.stdout.decode()
        found = re.findall(r'data-sector="(\d+)"[^>]*data-recovered="(\w+)"', svg)
        self.assertEqual(found, [('4', 'later'), ('5', 'vote')])
        self.assertIn('lu par vote entre révolutions', svg)
        self.assertEqual(svg.count('<circle'), 2)
        plain = run('map', self.img, '--svg').stdout.decode()
        self.assertNotIn('data-recovered', plain)

    def test_batch_finds_captures_and_a_kryoflux_set_is_one(self):
        folder = os.path.join(WORK, 'batch-in')
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        shutil.copy(self.scp, os.path.join(folder, 'a.scp'))
        make_flux(self.img, 'hfe', os.path.join(folder, 'b.hfe'))
        make_flux(os.path.join(IMAGES, 'tree720.img'), 'kryoflux', os.path.join(folder, 'c'))
        out = os.path.join(WORK, 'batch-out')
        r = run('batch', folder, '-o', out, '--force')
        self.assertEqual(r.returncode, 4, r.stderr)   # a.scp has unreadable sectors
        with open(os.path.join(out, 'summary.json'), encoding='utf-8') as f:
            rows = {row['image']: row for row in json.load(f)['images']}
        self.assertEqual(sorted(rows), ['a.scp', 'b.hfe', 'c'])
        self.assertEqual([rows[k]['container'] for k in sorted(rows)], ['scp', 'hfe', 'kryoflux'])
        self.assertEqual(rows['a.scp']['unreadable_sectors'], 2)
        self.assertEqual((rows['b.hfe']['unreadable_sectors'], rows['c']['unreadable_sectors']), (0, 0))


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)

#!/usr/bin/env python3
"""dravine-cli as a whole process, on the demo disk and on the test images, checked against what
mtools reads back from the same images.

usage: test_cli.py DRAVINE_CLI DEMO_DIR IMAGES_DIR WORK_DIR
"""
import csv
import json
import os
import re
import shutil
import subprocess
import sys
import unittest

from clitest import digest, mtools_env, read, run_cli
import clitest

CLI, DEMO, IMAGES, WORK = sys.argv[1:5]
CONTAINERS = os.path.join(os.path.dirname(IMAGES), 'containers')
IMG = os.path.join(DEMO, 'demo.img')
MAP = IMG + '.map'
ENV = mtools_env()


def run(*args, check_rc=None):
    # The tests write their outputs again and again into one work folder: they replace them.
    if args and args[0] in ('extract', 'sectors') and '--force' not in args:
        args = (*args, '--force')
    p = run_cli(CLI, *args)
    if check_rc is not None and p.returncode != check_rc:
        raise AssertionError(f'{args}: exit {p.returncode}, stderr: {p.stderr.decode(errors="replace")}')
    return p


def mdir_paths(img):
    """Every entry mtools lists (short names, lower case), as /DIR/SUB/name.ext."""
    out = subprocess.run(['mdir', '-/', '-a', '-i', img, '::'], capture_output=True, env=ENV, check=True).stdout
    paths, current = set(), None
    for line in out.decode('cp850').splitlines():
        if line.startswith('Directory for ::'):
            current = line[len('Directory for ::'):].rstrip('/')
            continue
        if current is None or len(line) < 13 or line[0] == ' ' or line.startswith(('.', '..', 'Total files')):
            continue
        name, ext = line[:8].strip(), line[9:12].strip()
        if not name:
            continue
        paths.add((current + '/' + name + ('.' + ext if ext else '')).lower())
    return paths


def mtype(img, path):
    return clitest.mtype(img, path, ENV)


def walk(node, prefix=''):
    """(path, node) for every file and directory below node, in tree order."""
    for d in node['dirs']:
        p = prefix + '/' + d['name']
        yield p, d
        yield from walk(d, p)
    for f in node['files']:
        yield prefix + '/' + f['name'], f


def plain_copy(name):
    """A copy of the demo image without its mapfile beside it, so nothing reads as unreadable."""
    os.makedirs(WORK, exist_ok=True)
    dst = os.path.join(WORK, name)
    shutil.copyfile(IMG, dst)
    return dst


class Arguments(unittest.TestCase):
    def test_help_and_version(self):
        self.assertIn(b'dravine-cli report', run('--help', check_rc=0).stdout)
        self.assertRegex(run('--version', check_rc=0).stdout.decode(), r'^dravine-cli \d+\.\d+\.\d+\n$')

    def test_bad_arguments_exit_2_with_one_line(self):
        os.makedirs(WORK, exist_ok=True)
        empty = os.path.join(WORK, 'empty.img')
        open(empty, 'wb').close()
        bad_map = os.path.join(WORK, 'bad.map')
        with open(bad_map, 'w') as f:
            f.write('# Mapfile\n0x0 +\n0x0 0x200 +\n0x200 zz +\n')
        cases = [
            (), ('frobnicate', IMG), ('report',), ('report', IMG, '--bogus'), ('tree', IMG, '--fat', '3'),
            ('report', os.path.join(WORK, 'missing.img')), ('report', WORK), ('report', empty),
            ('report', IMG, '--map', bad_map), ('extract', IMG, '--fat', '1', '-o', 'x'),
            ('sectors', IMG, '--list', '5-2', '-o', 'x'), ('sectors', IMG, '--list', '99999', '-o', 'x'),
            ('report', IMG, '--format', '13'), ('damaged',), ('damaged', IMG, '--fat', 'both'),
            ('tree', IMG, '--fat', 'fusion'),
        ]
        for args in cases:
            with self.subTest(args=args):
                p = run(*args)
                self.assertEqual(p.returncode, 2, p.stderr)
                self.assertEqual(p.stderr.count(b'\n'), 1, p.stderr)
        self.assertIn(b'ligne 4', run('report', IMG, '--map', bad_map).stderr)


class Report(unittest.TestCase):
    def test_rows_and_report_on_the_demo_disk(self):
        p = run('report', IMG, check_rc=0)
        out = p.stdout.decode()
        self.assertIn("Comparaison des FATs 1 et 2 : Erreur !", out)
        self.assertIn("Analyse de la FAT 1 : OK", out)
        self.assertIn("Création de l'arborescence des fichiers (FAT 2) : ", out)
        self.assertIn("Méthode de travail conseillée :", out)
        # the mapfile beside the image makes the last FAT 1 sector unreadable
        self.assertIn('secteur défectueux', p.stderr.decode())

    def test_unreadable_boot_sector_falls_back_with_a_warning(self):
        os.makedirs(WORK, exist_ok=True)
        m = os.path.join(WORK, 'noboot.map')
        size = os.path.getsize(IMG)
        with open(m, 'w') as f:
            f.write(f'0x0 +\n0x0 0x200 -\n0x200 {hex(size - 512)} +\n')
        p = run('report', IMG, '--map', m, check_rc=0)
        self.assertIn('format n° 10', p.stderr.decode())
        p = run('report', IMG, '--map', m, '--format', '9', check_rc=0)
        self.assertIn('format n° 9', p.stderr.decode())


def mkfs_image(name, kib, *options, files=()):
    """A FAT12 floppy made by mkfs.fat (options as given), with files copied in by mtools."""
    os.makedirs(WORK, exist_ok=True)
    img = os.path.join(WORK, name)
    if os.path.exists(img):
        os.remove(img)
    subprocess.run(['mkfs.fat', '-C', '-F', '12', '--invariant', *options, img, str(kib)], check=True,
                   capture_output=True)
    for src, dst in files:
        subprocess.run(['mcopy', '-i', img, src, '::' + dst], check=True, env=ENV)
    return img


def live_paths(tree):
    return {p.lower() for p, n in walk(tree['root']) if not n['name'].startswith('Õ') and not n['attr'] & 0x08}


class Identification(unittest.TestCase):
    def test_layouts_off_the_table_that_fit_the_image_are_read_as_they_say(self):
        lisez = os.path.join(DEMO, 'demo.img')  # any file will do as content
        cases = [
            # name, KiB, mkfs.fat options, a note expected (the values are off the table)
            ('dmf168.img', 1680, ('-g', '2/21', '-s', '4', '-r', '16', '-f', '2', '-M', '0xF0'), True),
            ('fmt172.img', 1722, ('-g', '2/21', '-s', '1', '-r', '224', '-f', '2', '-M', '0xF0'), True),
            ('mkfs288.img', 2880, (), False),
        ]
        for name, kib, options, note in cases:
            with self.subTest(image=name):
                img = mkfs_image(name, kib, *options, files=[(lisez, 'BIG.BIN'), (IMG + '.map', 'SMALL.MAP')])
                p = run('tree', img, check_rc=0)
                err = p.stderr.decode()
                self.assertNotIn('attention', err)
                self.assertEqual('note :' in err, note, err)
                self.assertLessEqual(err.count('\n'), 1, err)
                self.assertEqual(live_paths(json.loads(p.stdout)), mdir_paths(img))
                for path in ('/BIG.BIN', '/SMALL.MAP'):
                    out = os.path.join(WORK, 'x.bin')
                    run('extract', img, '--fat', '2', '--path', path, '-o', out, '--trim', check_rc=0)
                    self.assertEqual(read(out), mtype(img, path), path)
                self.assertIn('FAT 1 : correcte', run('report', img, check_rc=0).stdout.decode())

    def test_blank_boot_sector_takes_the_row_of_the_image_size(self):
        os.makedirs(WORK, exist_ok=True)
        rows = {9: '3"1/2 2D - 2 faces/720 Kb', 10: '3"1/2 HD - 2 faces/1.44 Mb', 1: '5"1/4 2D - 2 faces/320 Kb',
                4: '5"1/4 HD - 1 face/320 Kb', 5: '5"1/4 HD - 2 faces/640 Kb'}
        cases = [
            # name, made by mkfs.fat (KiB) or else zeros of this size with this first FAT byte, row
            ('blank720', 720, None, None, 9),
            ('blank144', 1440, None, None, 10),
            ('blank320_ff', None, 327680, 0xFF, 1),
            ('blank320_fa', None, 327680, 0xFA, 4),
            ('blank320_00', None, 327680, 0x00, 1),
            ('blank640_fb', None, 655360, 0xFB, 5),
        ]
        for name, kib, size, fat_byte, row in cases:
            with self.subTest(image=name):
                img = os.path.join(WORK, name + '.img')
                if kib:
                    mkfs_image(name + '.img', kib, files=[(IMG + '.map', 'SMALL.MAP')])
                    want = mdir_paths(img)
                    with open(img, 'r+b') as f:
                        f.write(bytes(512))
                else:
                    with open(img, 'wb') as f:
                        f.write(bytes(512) + bytes([fat_byte]) + bytes(size - 513))
                p = run('tree', img, check_rc=0)
                err = p.stderr.decode()
                self.assertIn(f'format n° {row} utilisé ({rows[row]})', err)
                self.assertEqual(err.count('\n'), 1, err)
                if kib:
                    self.assertEqual(live_paths(json.loads(p.stdout)), want)


def fat16_image(name, kib, *options, files=(), count=None, count32=False):
    """A FAT16 volume made by mkfs.fat, files copied in by mtools; count rewrites its sector
    count, count32 moves the count into the 32-bit field."""
    os.makedirs(WORK, exist_ok=True)
    img = os.path.join(WORK, name)
    if os.path.exists(img):
        os.remove(img)
    subprocess.run(['mkfs.fat', '-C', '-F', '16', '--invariant', *options, img, str(kib)], check=True,
                   capture_output=True)
    for src, dst in files:
        subprocess.run(['mcopy', '-i', img, src, '::' + dst], check=True, env=ENV)
    with open(img, 'r+b') as f:
        total = count if count is not None else int.from_bytes(f.read(0x22)[0x13:0x15], 'little') or None
        if count is not None:
            f.seek(0x13)
            f.write(count.to_bytes(2, 'little'))
        if count32:
            f.seek(0x13)
            f.write(bytes(2))
            f.seek(0x20)
            f.write(total.to_bytes(4, 'little'))
    return img


class Fat16Volumes(unittest.TestCase):
    def test_a_volume_of_partial_tracks_is_read_whole_as_fsck_and_mtools_read_it(self):
        # mkfs.fat's 64 heads of 32 sectors: 2 whole tracks of 2048 sectors and a partial third.
        files = [(IMG, 'DEMO.IMG'), (IMG + '.map', 'SMALL.MAP')]
        for name, count, count32, sectors in [
            ('f16.img', None, False, 4992),
            ('f16-5000.img', 5000, False, 5000),
            ('f16-32bits.img', None, True, 4992),
        ]:
            with self.subTest(image=name):
                img = fat16_image(name, 2500, '-s', '1', '-g', '64/32', files=files, count=count, count32=count32)
                self.assertEqual(subprocess.run(['fsck.fat', '-n', img], capture_output=True).returncode, 0)
                p = run('report', img, check_rc=0)
                out = p.stdout.decode()
                self.assertIn('FAT 1 : correcte.', out)
                self.assertNotIn('incohérent', out)
                self.assertIn(f'secteurs : {sectors},', p.stderr.decode())
                self.assertEqual(len(run('map', img, check_rc=0).stdout.splitlines()), sectors)
                self.assertEqual(live_paths(json.loads(run('tree', img, check_rc=0).stdout)), mdir_paths(img))
                for path in ('/DEMO.IMG', '/SMALL.MAP'):
                    got = os.path.join(WORK, 'x.bin')
                    run('extract', img, '--fat', '1', '--path', path, '-o', got, '--trim', check_rc=0)
                    self.assertEqual(read(got), mtype(img, path), path)

    def test_image_copies_a_volume_of_partial_tracks_up_to_its_own_count(self):
        # 4,992 sectors on 64 x 32 = 2,048 a cylinder: the third cylinder is partial. Counted
        # 4,900, the image holds more than the volume: the sectors past its count are not copied.
        for name, count, sectors in [('f16-image.img', None, 4992), ('f16-image-4900.img', 4900, 4900)]:
            with self.subTest(image=name):
                img = fat16_image(name, 2500, '-s', '1', '-g', '64/32', count=count)
                out = os.path.join(WORK, name + '.copy')
                p = run('image', img, out, '--force', check_rc=0)
                self.assertIn(f'Secteurs lus : {sectors} sur {sectors}\n', p.stdout.decode())
                self.assertEqual(read(out), read(img)[:sectors * 512])
                map_lines = [l for l in read(out + '.map').decode().splitlines() if l and l[0] != '#']
                self.assertEqual(map_lines[-1].split(), ['0x00000000', f'0x{sectors * 512:08X}', '+'])

    def test_volumes_the_program_does_not_analyse_are_refused_with_their_reason(self):
        big = fat16_image('f16-250mb.img', 256000)   # 512,000 sectors, the count in 32 bits
        past_map = fat16_image('f16-9376.img', 4688, '-s', '1', '-g', '64/32')
        fat32 = os.path.join(WORK, 'f32.img')
        if os.path.exists(fat32):
            os.remove(fat32)
        subprocess.run(['mkfs.fat', '-C', '-F', '32', '--invariant', fat32, '40000'], check=True, capture_output=True)
        for img, reason in [
            (big, 'Ce volume compte 512000 secteurs : le programme n\'analyse pas plus de 9360 secteurs.'),
            (past_map, 'Ce volume compte 9376 secteurs'),
            (fat32, 'Ce volume est formaté en FAT32 : le programme ne lit que les disquettes FAT12 et FAT16.'),
        ]:
            for command in ('report', 'tree', 'recover'):
                with self.subTest(image=os.path.basename(img), command=command):
                    args = ('-o', os.path.join(WORK, 'refused-out')) if command == 'recover' else ()
                    p = run(command, img, *args, '--format', '10')
                    self.assertEqual(p.returncode, 2, p.stderr)
                    self.assertIn(reason, p.stderr.decode())
                    self.assertEqual(p.stderr.count(b'\n'), 1, p.stderr)
                    self.assertNotIn(b'correcte', p.stdout)
        # As many sectors as the map holds is still a disk it reads, whole.
        at_map = fat16_image('f16-9360.img', 4680, '-s', '1', '-g', '64/32', count=9360)
        self.assertEqual(len(run('map', at_map, check_rc=0).stdout.splitlines()), 9360)


class FatCondition(unittest.TestCase):
    def test_first_fat_entry_and_the_blank_disk(self):
        advice = 'Méthode de travail conseillée :\n'
        blank = ('La disquette est vierge : secteur d\'amorçage, FATs et répertoire racine ne contiennent que des '
                 'zéros.')
        zeros = os.path.join(WORK, 'zeros144.img')
        with open(zeros, 'wb') as f:
            f.write(bytes(1474560))
        cases = [
            # name, patches (offset, bytes), FAT 1, FAT 2, blank line
            ('sound', [], 'correcte.', 'correcte.', False),
            ('FAT[1] flags', [(514, b'\x7f'), (512 + 9 * 512 + 2, b'\x7f')], 'correcte.', 'correcte.', False),
            ('FAT 1 first entry', [(512, b'\xf8')], 'endommagée.', 'correcte.', False),
            ('media byte F9', [(0x15, b'\xf9')], 'endommagée.', 'endommagée.', False),
        ]
        for name, patches, fat1, fat2, is_blank in cases + [('zeros', None, 'endommagée.', 'endommagée.', True)]:
            with self.subTest(image=name):
                if patches is None:
                    img = zeros
                else:
                    img = mkfs_image('fat0.img', 1440, files=[(IMG + '.map', 'SMALL.MAP')])
                    with open(img, 'r+b') as f:
                        for at, data in patches:
                            f.seek(at)
                            f.write(data)
                out = run('report', img, check_rc=0).stdout.decode()
                self.assertIn(f'FAT 1 : {fat1}\n', out)
                self.assertIn(f'FAT 2 : {fat2}\n', out)
                after_advice = out.split(advice, 1)[1].split('\n')[1:3]
                self.assertEqual(after_advice == ['', blank], is_blank, out)
                self.assertEqual(blank in out, is_blank)


class TreeAndExtract(unittest.TestCase):
    def test_tree_matches_mtools_and_every_trimmed_extract_matches_mtype(self):
        img = plain_copy('plain-demo.img')
        for fat in ('1', '2'):
            tree = json.loads(run('tree', img, '--fat', fat, check_rc=0).stdout)
            self.assertEqual(tree['fat'], int(fat))
            self.assertEqual(tree['root']['name'], '\\')
            entries = dict(walk(tree['root']))
            self.assertIn('/DOCS/LETTRES/lettre.txt', entries)
            self.assertIn('/lisezmoi.txt', entries)
            if fat == '1':
                live = {p.lower() for p, n in entries.items() if not n['name'].startswith('Õ') and not n['attr'] & 0x08}
                self.assertEqual(live, mdir_paths(img))
        # FAT 1 is the intact copy: every live file comes back as mtools reads it
        tree = json.loads(run('tree', img, '--fat', '1', check_rc=0).stdout)
        checked = 0
        for path, node in walk(tree['root']):
            # directories, labels, long-name pieces; and erased entries (0xE5 reads as 'Õ' in code page 850)
            if node['attr'] & 0x18 or node['name'].startswith('Õ'):
                continue
            out = os.path.join(WORK, 'x.bin')
            p = run('extract', img, '--fat', '1', '--path', path, '-o', out, '--trim')
            if p.returncode != 0:
                continue  # an erased entry
            self.assertEqual(read(out), mtype(img, path), path)
            checked += 1
        self.assertGreaterEqual(checked, 8)

    def test_untrimmed_extract_is_whole_sectors_and_empty_file_is_empty(self):
        img = plain_copy('plain-demo2.img')
        out = os.path.join(WORK, 'notes.bin')
        run('extract', img, '--fat', '1', '--path', 'DOCS/NOTES.TXT', '-o', out, check_rc=0)
        data = read(out)
        want = mtype(img, '/DOCS/NOTES.TXT')
        self.assertEqual(len(data) % 512, 0)
        self.assertEqual(data[:len(want)], want)
        self.assertLess(len(data) - len(want), 512)
        run('extract', img, '--fat', '1', '--path', '/vide.txt', '-o', out, check_rc=0)
        self.assertEqual(os.path.getsize(out), 0)

    def test_unreadable_sector_stop_and_keep(self):
        out = os.path.join(WORK, 'notes-bad.bin')
        p = run('extract', IMG, '--fat', '1', '--path', 'DOCS/NOTES.TXT', '-o', out, '--trim')
        self.assertEqual(p.returncode, 3, p.stderr)
        self.assertEqual(os.path.getsize(out), 2 * 512)  # the two sectors before the bad one
        # Kept, the unreadable sector makes a damaged file: exit 4, as recover's
        run('extract', IMG, '--fat', '1', '--path', 'DOCS/NOTES.TXT', '-o', out, '--trim', '--on-bad', 'keep',
            check_rc=4)
        data = read(out)
        want = mtype(IMG, '/DOCS/NOTES.TXT')
        self.assertEqual(len(data), len(want))
        self.assertEqual(data[:1024], want[:1024])
        self.assertEqual(data[1024:1536], bytes(512))  # nothing delivered: zeros, not the previous sector
        self.assertEqual(data[1536:], want[1536:])

    def test_merge_cuts_a_map_past_its_image_and_counts_one_sector_in_the_singular(self):
        img = plain_copy('merge-one.img')
        size = os.path.getsize(img)
        with open(img + '.map', 'w') as f:   # sector 0 bad, and two sectors past the image's end
            f.write(f'# m\n0x0 + 1\n0x0 0x200 -\n0x200 {hex(size - 0x200 + 0x400)} +\n')
        out = os.path.join(WORK, 'merged-one.img')
        for stale in (out, out + '.map'):
            if os.path.exists(stale):
                os.remove(stale)
        p = run('merge', img, '-o', out)
        self.assertEqual(p.returncode, 4, p.stderr)
        self.assertEqual(os.path.getsize(out), size)
        err = p.stderr.decode()
        self.assertIn('coupée', err)
        self.assertIn('1 secteur manque dans toutes les lectures', err)

    def test_trimmed_extract_of_a_cut_chain_says_how_much_is_missing(self):
        # FAT 2 of the demo disk cuts NOTES.TXT after nine sectors: the exit code is the write's (4: its
        # unreadable sector was kept), a note says the rest
        out = os.path.join(WORK, 'notes-cut.bin')
        p = run('extract', IMG, '--fat', '2', '--path', 'DOCS/NOTES.TXT', '-o', out, '--trim', '--on-bad', 'keep')
        self.assertEqual(p.returncode, 4, p.stderr)
        size = len(mtype(IMG, '/DOCS/NOTES.TXT'))
        self.assertEqual(os.path.getsize(out), 9 * 512)
        self.assertIn(f'{size - 9 * 512} des {size} octets', p.stderr.decode())
        self.assertEqual(p.stderr.decode().count('note :'), 1, p.stderr)
        p = run('extract', IMG, '--fat', '1', '--path', 'DOCS/NOTES.TXT', '-o', out, '--trim', '--on-bad', 'keep')
        self.assertNotIn('note :', p.stderr.decode())

    def test_sectors_list_and_never_onto_the_source(self):
        out = os.path.join(WORK, 'list.bin')
        run('sectors', IMG, '--list', '0,19-20,0', '-o', out, check_rc=0)
        raw = read(IMG)
        self.assertEqual(read(out), raw[:512] + raw[19 * 512:21 * 512] + raw[:512])
        before = digest(IMG)
        p = run('sectors', IMG, '--list', '0', '-o', IMG)
        self.assertEqual(p.returncode, 2, p.stderr)
        p = run('sectors', IMG, '--list', '0', '-o', MAP)
        self.assertEqual(p.returncode, 2, p.stderr)
        self.assertEqual(digest(IMG), before)


class LongNames(unittest.TestCase):
    def test_tree_gives_long_names_and_path_takes_either_name(self):
        img = os.path.join(IMAGES, 'long_names.img')
        tree = json.loads(run('tree', img, check_rc=0).stdout)
        names = {p: n['long_name'] for p, n in walk(tree['root'])}
        self.assertEqual(names['/DOSSIE~1/SOUS-D~1/fichie~1.txt'], 'Fichier numéro 1.txt')
        self.assertEqual(names['/rappor~1'], 'Rapport-2027a')
        self.assertIsNone(names['/readme.txt'])
        self.assertIsNone(tree['root']['long_name'])
        want = read(os.path.join(IMAGES, 'long_names.Dossier à part_Sous-dossier ç_Fichier numéro 1.txt.mtype'))
        out = os.path.join(WORK, 'long.bin')
        for path in ('Dossier à part/Sous-dossier ç/Fichier numéro 1.txt', 'DOSSIE~1/SOUS-DOSSIER ç/FICHIE~1.TXT',
                     '/dossier à part/SOUS-D~1/fichier numéro 1.txt',
                     # capitals of Latin-1 letters too, as mtools compares names
                     'DOSSIER À PART/SOUS-DOSSIER Ç/FICHIER NUMÉRO 1.TXT'):
            with self.subTest(path=path):
                os.makedirs(WORK, exist_ok=True)
                run('extract', img, '--fat', '1', '--path', path, '-o', out, '--trim', check_rc=0)
                self.assertEqual(read(out), want)
        # a broken set leaves the short name alone, and only it finds the file
        img = os.path.join(IMAGES, 'lfn_damaged.img')
        names = {p: n['long_name'] for p, n in walk(json.loads(run('tree', img, check_rc=0).stdout)['root'])}
        self.assertIsNone(names['/rappor~1'])
        self.assertEqual(run('extract', img, '--fat', '1', '--path', 'Rapport-2027a', '-o', out).returncode, 2)

    def test_display_name_is_the_name_recover_writes(self):
        for name in ('long_names', 'tree1440'):
            with self.subTest(image=name):
                img = os.path.join(IMAGES, name + '.img')
                tree = json.loads(run('tree', img, '--fat', '1', check_rc=0).stdout)
                shown = set()

                def paths(node, prefix):   # recover leaves the erased entries out
                    for d in (d for d in node['dirs'] if not d.get('deleted')):
                        shown.add(prefix + '/' + d['display_name'])
                        paths(d, prefix + '/' + d['display_name'])
                    for f in (f for f in node['files'] if not f.get('deleted')):
                        shown.add(prefix + '/' + f['display_name'])
                paths(tree['root'], '')
                out = os.path.join(WORK, 'display-' + name)
                shutil.rmtree(out, ignore_errors=True)
                run('recover', img, '--fat', '1', '-o', out, check_rc=0)
                written = {'/' + os.path.relpath(os.path.join(r, n), out)
                           for r, ds, fs in os.walk(out) for n in ds + fs}
                written -= {'/dravine-manifest.json', '/dravine-manifest.txt'}
                self.assertEqual(shown, written)
                long_names = {n['long_name']: n['display_name'] for _, n in walk(tree['root']) if n['long_name']}
                self.assertTrue(long_names)
                for long_name, display in long_names.items():
                    self.assertEqual(display, long_name)

    def test_demo_long_name_slots_are_not_nodes(self):
        tree = json.loads(run('tree', IMG, check_rc=0).stdout)
        nodes = dict(walk(tree['root']))
        self.assertFalse([p for p, n in nodes.items() if n['attr'] == 0x0F])
        self.assertEqual(nodes['/DOCS/budget~1.txt']['long_name'], 'budget-previsionnel-2027.txt')


def mapfile(name, size, bad):
    """A ddrescue mapfile: every 512-byte sector finished but the bad ones."""
    os.makedirs(WORK, exist_ok=True)
    path = os.path.join(WORK, name)
    lines, pos = ['# Mapfile', '0x0 + 1'], 0
    for s in sorted(bad):
        if s * 512 > pos:
            lines.append(f'{hex(pos)} {hex(s * 512 - pos)} +')
        lines.append(f'{hex(s * 512)} 0x200 -')
        pos = s * 512 + 512
    lines.append(f'{hex(pos)} {hex(size - pos)} +')
    with open(path, 'w') as f:
        f.write('\n'.join(lines) + '\n')
    return path


class Damaged(unittest.TestCase):
    def test_demo_disk_names_the_file_its_unreadable_sector_hits(self):
        # The demo's report advises browsing by hand: the merged copy, which gives the same damage here
        doc = json.loads(run('damaged', IMG, '--json', check_rc=0).stdout)
        self.assertEqual((doc['fat'], doc['fat_copy']), ('merged', 'merged'))
        self.assertEqual(doc['unreadable'], [9, 41])   # the two '-' areas of demo.img.map
        self.assertEqual([(e['path'], e['status'], e['sectors'], e['bytes_hit']) for e in doc['entries']],
                         [('/DOCS/notes.txt', 'damaged', [41], 512)])
        self.assertEqual(doc['unowned_unreadable'], [9])   # the last sector of FAT 1
        text = run('damaged', IMG, check_rc=0).stdout.decode().splitlines()
        # the path recover writes the file under
        self.assertEqual(text, ['/DOCS/NOTES.TXT\tendommagé\t41\t', 'secteurs illisibles sans fichier : 9'])
        self.assertEqual(run('damaged', plain_copy('plain-demo3.img'), check_rc=0).stdout, b'')

    def test_fat_merged_gives_back_what_each_copy_cuts(self):
        img = os.path.join(IMAGES, 'damage.img')
        m = mapfile('fats-apart.map', os.path.getsize(img), [1, 5])   # FAT 1's first sector, FAT 2's second
        for fat in ('1', '2'):
            doc = json.loads(run('damaged', img, '--map', m, '--fat', fat, '--json', check_rc=0).stdout)
            big = [e for e in doc['entries'] if e['path'] == '/big.bin']
            self.assertEqual(big[0]['status'], 'chain_cut', fat)
            self.assertTrue(big[0]['chain_cut_by_fat'])
        doc = json.loads(run('damaged', img, '--map', m, '--fat', 'merged', '--json', check_rc=0).stdout)
        self.assertEqual((doc['fat'], doc['entries']), ('merged', []))
        tree = json.loads(run('tree', img, '--map', m, '--fat', 'merged', check_rc=0).stdout)
        self.assertEqual((tree['fat'], tree['error']), ('merged', 0))
        out = os.path.join(WORK, 'big.bin')
        for name in ('BIG.BIN', 'SUBDIR/A.TXT'):
            run('extract', img, '--map', m, '--fat', 'merged', '--path', name, '-o', out, '--trim', check_rc=0)
            self.assertEqual(read(out), mtype(img, '/' + name), name)
        self.assertEqual(run('extract', img, '--map', m, '--fat', '2', '--path', 'BIG.BIN', '-o', out, '--trim').returncode, 0)
        self.assertLess(os.path.getsize(out), len(mtype(img, '/BIG.BIN')))
        rows = [json.loads(l) for l in run('map', img, '--map', m, '--fat', 'merged', '--json', check_rc=0).stdout.splitlines()]
        self.assertEqual(len(rows), 1440)
        self.assertIn('report', run('--help', check_rc=0).stdout.decode())

    def test_fatdiff_lists_the_cluster_fat2_cuts(self):
        img = os.path.join(IMAGES, 'fats_differ.img')
        doc = json.loads(run('fatdiff', img, '--json', check_rc=0).stdout)
        tree = json.loads(run('tree', img, check_rc=0).stdout)
        frag = dict(walk(tree['root']))['/frag.bin']
        self.assertEqual(len(doc['differences']), 1)
        d = doc['differences'][0]
        self.assertEqual((d['cluster'] - 2) + 33, frag['first_sector'])
        self.assertEqual((d['fat2'], d['owner1'], d['owner2']), (0xFFF, '/frag.bin', '/frag.bin'))
        self.assertEqual(run('fatdiff', os.path.join(IMAGES, 'tree1440.img'), '--json', check_rc=0).stdout,
                         b'{"differences":[],"unreadable_sectors":[]}\n')
        line = run('fatdiff', img, check_rc=0).stdout.decode()
        self.assertEqual(line, f"{d['cluster']}\t0x{d['fat1']:03X}\t0xFFF\t/frag.bin\t/frag.bin\n")


class Map(unittest.TestCase):
    def test_an_empty_file_keeps_its_first_sector_and_owns_none(self):
        empty = os.path.join(WORK, 'empty.txt')
        open(empty, 'wb').close()
        img = mkfs_image('empty-file.img', 1440, files=[(empty, 'EMPTY.TXT'), (IMG + '.map', 'SMALL.MAP')])
        owners = {line.split('\t')[3] for line in run('map', img, check_rc=0).stdout.decode().splitlines()}
        self.assertEqual(owners, {'-', '/small.map'})
        node = next(n for p, n in walk(json.loads(run('tree', img, check_rc=0).stdout)['root']) if p == '/empty.txt')
        self.assertEqual(node['first_sector'], 31)   # (0 - 2) x 1 + 33
        self.assertNotIn('/empty.txt', run('map', img, '--svg', check_rc=0).stdout.decode())

    def test_every_sector_has_a_line_and_json_lines_parse(self):
        text = run('map', IMG, check_rc=0).stdout.decode().splitlines()
        self.assertEqual(len(text), 2880)
        self.assertTrue(text[0].startswith('0\tAmorcage\t0\t'))
        rows = [json.loads(l) for l in run('map', IMG, '--json', '--fat', '2', check_rc=0).stdout.splitlines()]
        self.assertEqual(len(rows), 2880)
        self.assertEqual(rows[19]['usage_name'], 'Racine')
        owners = {r['owner'] for r in rows if r['owner']}
        self.assertIn('/DOCS/LETTRES/lettre.txt', owners)

    def test_svg_has_a_rect_per_sector_and_the_mapfiles_bad_ones_in_the_unreadable_colour(self):
        import xml.etree.ElementTree as ET
        ns = '{http://www.w3.org/2000/svg}'
        bad = set()
        for line in read(MAP).decode().splitlines():
            f = line.split()
            if len(f) == 3 and not line.startswith('#') and f[1].startswith('0x') and f[2] != '+':
                pos, size = int(f[0], 16), int(f[1], 16)
                bad.update(range(pos // 512, (pos + size + 511) // 512))
        self.assertEqual(len(bad), 2)
        root = ET.fromstring(run('map', IMG, '--svg', check_rc=0).stdout)
        cells = {}
        for g in root.iter(ns + 'g'):
            rect = g.find(ns + 'rect')
            if rect is not None and rect.get('data-sector') is not None:
                cells[int(rect.get('data-sector'))] = (g, rect)
        self.assertEqual(sorted(cells), list(range(2880)))
        self.assertEqual(len([r for r in root.iter(ns + 'rect') if r.get('data-sector')]), 2880)
        marked = {n for n, (g, rect) in cells.items() if rect.get('stroke') == '#ff8000'}
        self.assertEqual(marked, bad)
        for n in bad:
            g, rect = cells[n]
            self.assertEqual(g.find(ns + 'polygon').get('fill'), '#ff8000')
            self.assertTrue(g.find(ns + 'title').text.startswith(f'Secteur n° {n} ('))
            self.assertIn('illisible', g.find(ns + 'title').text)
        # Owners by their long names; free sectors green, the boot sector blue, as the window.
        titles = [g.find(ns + 'title').text for g, _ in cells.values()]
        self.assertTrue(any(t.endswith('/DOCS/budget-previsionnel-2027.txt') for t in titles))
        self.assertEqual(cells[0][1].get('fill'), '#000080')
        free = [rect.get('fill') for g, rect in cells.values() if ') : Secteur libre' in g.find(ns + 'title').text]
        self.assertGreater(len(free), 2000)
        self.assertEqual(set(free), {'#008000'})
        legend = [t.text for t in root.iter(ns + 'text') if t.text and ' : ' in t.text]
        self.assertIn('Secteur illisible : 2', legend)
        self.assertEqual(run('map', IMG, '--svg', '--json').returncode, 2)


class Containers(unittest.TestCase):
    def test_tree_and_every_trimmed_extract_are_those_of_the_raw_image(self):
        raw = os.path.join(IMAGES, 'tree1440.img')
        want_tree = run('tree', raw, check_rc=0).stdout
        files = [p for p, n in walk(json.loads(want_tree)['root']) if not n['attr'] & 0x18 and n['name'][0] != 'Õ']
        self.assertGreater(len(files), 40)
        os.makedirs(WORK, exist_ok=True)
        want = {}
        for path in files:
            out = os.path.join(WORK, 'raw.bin')
            run('extract', raw, '--fat', '1', '--path', path, '-o', out, '--trim', check_rc=0)
            want[path] = read(out)
        for name in ('tree1440.imd', 'tree1440.td0', 'tree1440.cqm', 'tree1440.dsk', 'tree1440.E01', 'tree1440.imz',
                     'imd_inside.zip'):
            with self.subTest(container=name):
                img = os.path.join(CONTAINERS, name)
                before = digest(img)
                self.assertEqual(run('tree', img, check_rc=0).stdout, want_tree)
                for path in files:
                    out = os.path.join(WORK, 'c.bin')
                    run('extract', img, '--fat', '1', '--path', path, '-o', out, '--trim', check_rc=0)
                    self.assertEqual(read(out), want[path], path)
                self.assertEqual(digest(img), before)

    def test_the_containers_geometry_proposes_the_format_when_the_boot_sector_is_gone(self):
        p = run('tree', os.path.join(CONTAINERS, 'boot_unavailable720.imd'), check_rc=0)
        self.assertIn('720 Kb', p.stderr.decode())
        # The same tree; only the container's unreadable boot sector is listed.
        mine, raw = json.loads(p.stdout), json.loads(run('tree', os.path.join(IMAGES, 'tree720.img'), check_rc=0).stdout)
        self.assertEqual((mine.pop('unreadable_sectors'), raw.pop('unreadable_sectors')), ([0], []))
        self.assertEqual(mine, raw)

    def test_info_lists_exactly_the_containers_unreadable_sectors(self):
        img = os.path.join(CONTAINERS, 'imd_damaged.imd')
        with open(os.path.join(CONTAINERS, 'imd_damaged.damage')) as f:
            want = sorted(int(n) for line in f for n in line.split('=', 1)[1].split())
        j = json.loads(run('info', img, '--json', check_rc=0).stdout)
        self.assertEqual(j['container'], 'imd')
        self.assertEqual(j['comment'], 'Disquette tree1440, lot 3')
        self.assertEqual(j['geometry'], {'cylinders': 80, 'heads': 2, 'sectors_per_track': 18, 'bytes_per_sector': 512})
        self.assertEqual([u['sector'] for u in j['unreadable']], want)
        self.assertEqual({u['sector']: u['status'] for u in j['unreadable']}[want[0]], 0x04)   # "unavailable"
        text = run('info', img, check_rc=0).stdout.decode()
        self.assertIn('Conteneur : ImageDisk (.IMD)', text)
        self.assertIn('Secteurs illisibles : %d' % len(want), text)
        z = json.loads(run('info', os.path.join(CONTAINERS, 'tree1440.imz'), '--json', check_rc=0).stdout)
        self.assertEqual((z['container'], z['member'], z['member_container'], z['unreadable']), ('zip', 'plain.img', 'raw', []))

    def test_filler_is_unreadable_counted_in_the_report_and_read_as_data_with_no_filler(self):
        img = os.path.join(CONTAINERS, 'filler.img')
        with open(os.path.join(CONTAINERS, 'filler.damage')) as f:
            want = sorted(int(n) for n in f.readline().split('=', 1)[1].split())
        j = json.loads(run('info', img, '--json', check_rc=0).stdout)
        self.assertEqual(([u['sector'] for u in j['unreadable']], j['filler_sectors']), (want, 2))
        j = json.loads(run('info', img, '--json', '--no-filler', check_rc=0).stdout)
        self.assertEqual(([u['sector'] for u in j['unreadable']], j['filler_sectors']), ([], 2))
        self.assertIn('2 secteurs « -=[BAD SECTOR]=- », comptés comme illisibles.',
                      run('report', img, check_rc=0).stdout.decode())
        self.assertIn('lus comme des données', run('report', img, '--no-filler', check_rc=0).stdout.decode())
        self.assertNotIn('BAD SECTOR', run('report', os.path.join(IMAGES, 'tree1440.img'), check_rc=0).stdout.decode())
        # FRAG.BIN holds one: stopped there, or its bytes as the image has them with --no-filler
        out = os.path.join(WORK, 'frag.bin')
        self.assertEqual(run('extract', img, '--fat', '1', '--path', 'FRAG.BIN', '-o', out, '--trim').returncode, 3)
        run('extract', img, '--fat', '1', '--path', 'FRAG.BIN', '-o', out, '--trim', '--no-filler', check_rc=0)
        self.assertIn(b'-=[BAD SECTOR]=-' * 32, read(out))

    def test_a_mapfile_named_like_the_image_is_used_or_left_aside_with_a_note(self):
        os.makedirs(WORK, exist_ok=True)
        img = os.path.join(WORK, 'guess.img')
        shutil.copyfile(os.path.join(IMAGES, 'tree1440.img'), img)
        guess = os.path.join(WORK, 'guess.map')
        for body, bad, note in (('0 + 1\n0 0x4200 +\n0x4200 0x200 -\n0x4400 0x163C00 +\n', [33], False),
                                ('0 + 1\n0 0x200 +\n', [], True)):
            with open(guess, 'w') as f:
                f.write(body)
            p = run('info', img, '--json', check_rc=0)
            j = json.loads(p.stdout)
            self.assertEqual([u['sector'] for u in j['unreadable']], bad)
            self.assertEqual(j['map'], None if note else guess)
            err = p.stderr.decode()
            self.assertEqual('guess.map' in err and 'ne couvre pas' in err, note, err)
        os.remove(guess)

    def test_an_unknown_or_broken_container_is_refused_in_one_line(self):
        os.makedirs(WORK, exist_ok=True)
        broken = os.path.join(WORK, 'broken.imd')
        with open(broken, 'wb') as f:
            f.write(b'IMD 1.18: 01/01/2000\r\n')  # cut before its comment ends
        scp = os.path.join(WORK, 'flux.scp')
        with open(scp, 'wb') as f:
            f.write(b'SCP' + bytes(600))
        for img, words in ((broken, 'ImageDisk'), (scp, 'SuperCard Pro'),
                           (os.path.join(CONTAINERS, 'two_files.zip'), 'plusieurs fichiers')):
            p = run('tree', img)
            self.assertEqual(p.returncode, 2, img)
            err = p.stderr.decode()
            self.assertEqual(err.count('\n'), 1, err)
            self.assertIn(words, err)

class DeletedAndLost(unittest.TestCase):
    """tree --deleted --lost, lost and recover --deleted --lost on images deleted with mdel and
    damaged by a patch (tests/data/make_images.sh), against what was written."""

    def image(self, name):
        return os.path.join(IMAGES, name + '.img')

    def expected(self, name):
        """path -> (guess, size) as make_images.sh wrote and deleted them."""
        out = {}
        with open(os.path.join(IMAGES, name + '.deleted'), encoding='utf-8') as f:
            for line in f.read().splitlines():
                guess, path, size = line.split('\t')
                out[path] = (guess, int(size))
        return out

    def test_tree_marks_deleted_nodes_and_gives_the_guess_only_when_asked(self):
        plain = json.loads(run('tree', self.image('deleted1440'), check_rc=0).stdout)
        deleted = [n for _, n in walk(plain['root']) if n.get('deleted')]
        self.assertGreaterEqual(len(deleted), 7)
        self.assertFalse(any('guess' in n for n in deleted))
        self.assertNotIn('<chaînes perdues>', [d['name'] for d in plain['root']['dirs']])

        tree = json.loads(run('tree', self.image('deleted1440'), '--deleted', '--lost', check_rc=0).stdout)
        lost = tree['root']['dirs'][-1]
        self.assertEqual((lost['name'], lost['lost'], lost['dirs'], lost['files']), ('<chaînes perdues>', True, [], []))
        known = {}
        for path, node in walk(tree['root']):
            if not node.get('deleted'):
                continue
            self.assertIn(node['guess'], ('contiguous', 'partial', 'overwritten'))
            parts = path.strip('/').split('/')
            parts[-1] = node['long_name'] or node['restored_name']
            known['/'.join(parts)] = node
        for path, (guess, size) in self.expected('deleted1440').items():
            leaf = path.split('/')[-1]
            match = [n for p, n in known.items()
                     if p.split('/')[-1] == leaf or (len(leaf) > 52 and leaf.startswith(p.split('/')[-1]))
                     or p.split('/')[-1].lower() == '_' + leaf[1:].lower()]
            self.assertEqual(len(match), 1, path)
            self.assertEqual(match[0]['guess'], guess, path)
            if not match[0]['attr'] & 0x10:   # a directory's size counts the sectors read
                self.assertEqual(match[0]['size'], size, path)
        # The first character comes back from the long name; without one it stays '_'.
        self.assertEqual(known['Relevé de comptes.txt']['restored_name'], 'relevÉ~1.txt')
        self.assertTrue(known['LONG/Un très long nom de fichier effacé puis réutilisé.tx']['long_name_partial'])
        self.assertIn('SUB/_ap.bin', known)

    def test_lost_lists_the_zeroed_directory_and_the_file_after_it(self):
        img = self.image('zeroed_dir')
        lines = run('lost', img, check_rc=0).stdout.decode().splitlines()
        self.assertEqual(lines[0].split('\t')[:2] + lines[0].split('\t')[4:5], ['PERDU0001', 'répertoire', '/DOCS'])
        self.assertIn('  x.txt', lines)
        self.assertIn('  SUB2/y.txt', lines)
        j = json.loads(run('lost', img, '--json', check_rc=0).stdout)
        self.assertEqual([(c['name'], c['directory']) for c in j['lost']], [('PERDU0001', True), ('PERDU0001.BIN', False)])
        damage = dict(l.split('=', 1) for l in read(os.path.join(IMAGES, 'zeroed_dir.damage')).decode().splitlines())
        self.assertEqual(j['lost'][0]['first_cluster'], int(damage['lost_directory']))
        zone = 33
        self.assertEqual(j['lost'][1]['sectors'], [zone + int(k) - 2 for k in damage['lost_file'].split()])
        # The ring in FAT 2 alone, which no chain head leads into.
        rings = json.loads(run('lost', self.image('lost_chain'), '--fat', '2', '--json', check_rc=0).stdout)['lost']
        self.assertEqual([c['first_cluster'] for c in rings], [2000, 2100])
        # The copies differ in no FAT sector that could not be read: the merge is FAT 1 there.
        merged = json.loads(run('lost', self.image('lost_chain'), '--fat', 'merged', '--json', check_rc=0).stdout)
        self.assertEqual(merged['fat'], 'merged')
        self.assertEqual([c['first_cluster'] for c in merged['lost']], [2000, 2200, 2201])
        self.assertEqual(json.loads(run('lost', self.image('tree1440'), '--json', check_rc=0).stdout)['lost'], [])

    def test_recover_takes_deleted_files_by_their_guess_and_the_lost_chains(self):
        dest = os.path.join(WORK, 'recover-deleted')
        shutil.rmtree(dest, ignore_errors=True)
        p = run('recover', self.image('deleted1440'), '-o', dest, '--deleted', '--lost')
        self.assertEqual(p.returncode, 4, p.stderr)   # a partial and an overwritten guess
        src = os.path.join(IMAGES, 'deleted1440.src')
        self.assertEqual(read(os.path.join(dest, 'Relevé de comptes.txt')), read(os.path.join(src, 'Relevé de comptes.txt')))
        self.assertEqual(read(os.path.join(dest, '_LD', 'Note perdue.txt')), read(os.path.join(src, 'Note perdue.txt')))
        manifest = json.loads(read(os.path.join(dest, 'dravine-manifest.json')))
        files = {f['path']: f for f in manifest['files']}
        self.assertEqual((files['FragD.bin']['guess'], files['FragD.bin']['status']), ('partial', 'chain_cut'))
        frag = read(os.path.join(dest, 'FragD.bin'))
        self.assertEqual(frag[:1024], read(os.path.join(src, 'FragD.bin'))[:1024])
        self.assertEqual((files['SUB/_AP.BIN']['guess'], files['SUB/_AP.BIN']['status']), ('overwritten', 'skipped'))
        self.assertFalse(os.path.exists(os.path.join(dest, 'SUB', '_AP.BIN')))
        self.assertNotIn('guess', files['WALL.BIN'])
        # Without --deleted, the same run leaves them out.
        plain = os.path.join(WORK, 'recover-plain')
        shutil.rmtree(plain, ignore_errors=True)
        run('recover', self.image('deleted1440'), '-o', plain, check_rc=0)
        self.assertFalse(os.path.exists(os.path.join(plain, 'Relevé de comptes.txt')))

        lost = os.path.join(WORK, 'recover-lost')
        shutil.rmtree(lost, ignore_errors=True)
        run('recover', self.image('zeroed_dir'), '-o', lost, '--lost', check_rc=0)
        below = os.path.join(lost, '<chaînes perdues>')
        self.assertEqual(read(os.path.join(below, 'PERDU0001', 'X.TXT')),
                         read(os.path.join(IMAGES, 'tree1440.DOCS_SUB1_X.TXT.mtype')))
        self.assertTrue(read(os.path.join(below, 'PERDU0001.BIN')).startswith(b'NOTE.TXT0000000\n'))


class SourceUnchanged(unittest.TestCase):
    def test_no_command_changes_the_image_or_its_map(self):
        before = (digest(IMG), digest(MAP))
        for args in (('report', IMG), ('tree', IMG), ('map', IMG, '--json'),
                     ('extract', IMG, '--fat', '2', '--path', 'SRC/PROG.C', '-o', os.path.join(WORK, 'p.c'))):
            run(*args)
        self.assertEqual((digest(IMG), digest(MAP)), before)


class AdvisedCopy(unittest.TestCase):
    """Without --fat, every command that reads files reads the copy the report advises, and names it."""
    # (image, unreadable sectors, the report's advice, the copy used)
    ROWS = [
        ('fats_differ', None, 'avec la FAT 1.', '1'),
        ('fat1_first_sector_zero', None, 'avec la FAT 2.', '2'),
        ('tree1440', None, 'avec la FAT 1 ou 2.', 'merged'),
        ('cross_link', None, 'Parcourir la disquette manuellement.', 'merged'),
        # FAT 1's first sector and FAT 2's second unreadable: only the merged copy gives big.bin whole
        ('damage', [1, 5], 'avec la FAT fusionnée.', 'merged'),
    ]
    LABEL = {'1': 'FAT 1', '2': 'FAT 2', 'merged': 'FAT fusionnée'}

    def source(self, name, bad):
        img = os.path.join(IMAGES, name + '.img')
        return [img] if bad is None else [img, '--map', mapfile(name + '-advised.map', os.path.getsize(img), bad)]

    def same_output(self, args, copy, strip=None):
        """The command without --fat gives what it gives with --fat COPY."""
        default, chosen = run(*args, check_rc=None), run(*args, '--fat', copy, check_rc=None)
        self.assertEqual(default.returncode, chosen.returncode, default.stderr)
        a, b = default.stdout, chosen.stdout
        if strip is not None:
            a, b = strip(a), strip(b)
        self.assertEqual(a, b, args)
        return default

    def test_every_command_reads_and_names_the_advised_copy(self):
        for name, bad, advice, copy in self.ROWS:
            with self.subTest(image=name):
                src = self.source(name, bad)
                report = run('report', *src).stdout.decode()
                self.assertIn(advice, report)
                tree = json.loads(self.same_output(('tree', *src), copy).stdout)
                self.assertEqual(tree['fat_copy'], copy)
                self.assertEqual(tree['fat'], 'merged' if copy == 'merged' else int(copy))
                self.assertEqual(json.loads(self.same_output(('damaged', *src, '--json'), copy).stdout)['fat_copy'], copy)
                self.assertEqual(json.loads(self.same_output(('lost', *src, '--json'), copy).stdout)['fat_copy'], copy)
                self.same_output(('bodyfile', *src), copy)
                start = re.compile(rb'<start_time>[^<]*</start_time>|<command_line>[^<]*</command_line>')
                dfxml = self.same_output(('dfxml', *src), copy, lambda b: start.sub(b'', b)).stdout.decode()
                self.assertEqual(set(re.findall(r'<dravine:copy>([^<]*)</dravine:copy>', dfxml)), {copy})

                dest = os.path.join(WORK, name + '-advised')
                shutil.rmtree(dest, ignore_errors=True)
                p = run('recover', *src, '-o', dest)
                self.assertIn(p.returncode, (0, 4), p.stderr)
                self.assertIn(f' fichiers ({self.LABEL[copy]}) : ', p.stdout.decode())
                with open(os.path.join(dest, 'dravine-manifest.json'), encoding='utf-8') as f:
                    manifest = json.load(f)
                self.assertEqual((manifest['fat'], manifest['fat_copy']), (copy, copy))

                first = next(f for f in tree['root']['files'] if f['size'] > 0)
                outs = [os.path.join(WORK, f'{name}-advised-{k}.bin') for k in ('default', 'chosen')]
                codes = [run('extract', *src, '--path', first['name'], '-o', outs[0]).returncode,
                         run('extract', *src, '--path', first['name'], '-o', outs[1], '--fat', copy).returncode]
                self.assertEqual(codes[0], codes[1])
                self.assertEqual(read(outs[0]), read(outs[1]))
                # dated as recover dates the same file
                written = next(e for e in manifest['files'] if e['name'] == first['name'])
                self.assertEqual(os.stat(outs[0]).st_mtime, os.stat(os.path.join(dest, written['path'])).st_mtime)

    def test_batch_reads_and_names_the_advised_copy_unless_told(self):
        folder, out = os.path.join(WORK, 'advised-batch'), os.path.join(WORK, 'advised-batch-out')
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, bad, _, _ in self.ROWS:
            shutil.copyfile(os.path.join(IMAGES, name + '.img'), os.path.join(folder, name + '.img'))
            if bad is not None:
                shutil.copyfile(self.source(name, bad)[2], os.path.join(folder, name + '.img.map'))
        for told, want in ((None, {n + '.img': c for n, _, _, c in self.ROWS}),
                           ('2', {n + '.img': '2' for n, _, _, _ in self.ROWS})):
            shutil.rmtree(out, ignore_errors=True)
            args = ('batch', folder, '-o', out, '--formats', 'json', '--recover') + (('--fat', told) if told else ())
            p = run(*args)
            self.assertIn(p.returncode, (0, 4), p.stderr)
            with open(os.path.join(out, 'summary.csv'), encoding='utf-8') as f:
                rows = list(csv.DictReader(f))
            self.assertEqual({r['image']: r['fat_copy'] for r in rows}, want)
            with open(os.path.join(out, 'summary.json'), encoding='utf-8') as f:
                self.assertEqual({r['image']: r['fat_copy'] for r in json.load(f)['images']}, want)
            for image, copy in want.items():
                with open(os.path.join(out, image, 'recovered', 'dravine-manifest.json'), encoding='utf-8') as f:
                    self.assertEqual(json.load(f)['fat_copy'], copy, image)


class OneSpelling(unittest.TestCase):
    """A name is spelt as recover writes it in every output: tree's display_name, dfxml, bodyfile, damaged."""

    def image(self):
        def erase(img):
            # DOCS/X.TXT, deleted by mdel, becomes the erased entry of "EFFACÉ.TXT" whose name the
            # entry records in lower case (byte 12), as Windows NT writes it; its first character is lost.
            subprocess.run(['mdel', '-i', img, '::DOCS/X.TXT'], check=True, env=ENV)
            with open(img, 'r+b') as f:
                data = bytearray(f.read())
                at = data.find(b'\xe5       TXT')
                self.assertGreater(at, 0)
                data[at:at + 11] = b'\xe5FFAC\x90  TXT'
                data[at + 12] = 0x18
                f.seek(0)
                f.write(data)
        files = [('DOCS/X.TXT', b'effac\xe9\n' * 100, '2024-03-01 10:00'), ('DOCS/LIVE.TXT', b'live\n', '2024-03-01 10:00')]
        return clitest.make_image(WORK, 'spelling', 1440, files, ENV, after_copy=erase)

    def test_a_deleted_entry_and_a_live_one_are_spelt_as_recover_writes_them(self):
        img = self.image()
        want = {'DOCS/_ffacé.txt', 'DOCS/LIVE.TXT'}
        dest = os.path.join(WORK, 'spelling-out')
        shutil.rmtree(dest, ignore_errors=True)
        run('recover', img, '-o', dest, '--deleted', check_rc=0)
        written = set()
        for top, _, names in os.walk(dest):
            written |= {os.path.relpath(os.path.join(top, n), dest) for n in names if not n.startswith('dravine-')}
        self.assertEqual(written, want)

        tree = json.loads(run('tree', img, '--deleted', check_rc=0).stdout)
        docs = next(d for d in tree['root']['dirs'] if d['name'] == 'DOCS')
        self.assertEqual(docs['display_name'], 'DOCS')
        self.assertEqual({'DOCS/' + f['display_name'] for f in docs['files']}, want)
        # the 8.3 name stays as the entry holds it
        self.assertIn('live.txt', [f['name'] for f in docs['files']])

        dfxml = run('dfxml', img, '--deleted', check_rc=0).stdout.decode()
        self.assertEqual(set(re.findall(r'<filename>(DOCS/[^<]*)</filename>', dfxml)), want)
        body = run('bodyfile', img, '--deleted', check_rc=0).stdout.decode().splitlines()
        self.assertEqual({l.split('|')[1][1:].replace(' (deleted)', '') for l in body if l.split('|')[1].startswith('/DOCS/')},
                         want)

    def test_damaged_gives_the_path_recover_writes(self):
        src = os.path.join(IMAGES, 'long_names.img')
        size = os.path.getsize(src)
        tree = json.loads(run('tree', src, '--fat', '1', check_rc=0).stdout)
        folder = next(d for d in tree['root']['dirs'] if d['long_name'] == 'Dossier à part')
        sector = folder['dirs'][0]['files'][0]['first_sector']   # "Fichier numéro 1.txt"
        m = mapfile('long-names-bad.map', size, [sector])
        dest = os.path.join(WORK, 'long-names-bad')
        shutil.rmtree(dest, ignore_errors=True)
        run('recover', src, '--map', m, '-o', dest, check_rc=4)
        with open(os.path.join(dest, 'dravine-manifest.json'), encoding='utf-8') as f:
            hit = [e['path'] for e in json.load(f)['files'] if e['status'] != 'intact']
        self.assertEqual(hit, ['Dossier à part/Sous-dossier ç/Fichier numéro 1.txt'])
        text = run('damaged', src, '--map', m, check_rc=0).stdout.decode().splitlines()
        self.assertEqual(text[0].split('\t')[0], '/' + hit[0])
        doc = json.loads(run('damaged', src, '--map', m, '--json', check_rc=0).stdout)
        self.assertEqual([(e['path'], e['recovered_path']) for e in doc['entries']],
                         [('/DOSSIE~1/SOUS-D~1/fichie~1.txt', '/' + hit[0])])


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])

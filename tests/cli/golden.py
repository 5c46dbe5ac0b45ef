#!/usr/bin/env python3
"""dravine-cli's output on the test images and the demo disk, compared byte for byte with
tests/data/golden/. A change of output on purpose is recorded with --update, and the diff of the
golden files shows it.

usage: golden.py DRAVINE_CLI DEMO_DIR IMAGES_DIR [--update]
"""
import difflib
import hashlib
import os
import re
import shutil
import sys

from clitest import run_cli

CLI, DEMO, IMAGES = sys.argv[1:4]
UPDATE = '--update' in sys.argv[4:]
GOLDEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'data', 'golden')
# Beside the test images, so that the golden files name it as IMAGES/..
RECOVERED = os.path.join(IMAGES, '..', 'golden-recovered')

# Outputs of a few hundred kilobytes are kept as a digest; the small disk keeps its maps in full,
# so the format itself stays visible in a review.
FULL_MAPS = {'tree160'}

# The messages' language comes from the locale: every run starts from none at all, and each case
# says the locale it runs under.
LOCALE_VARS = ('LC_ALL', 'LC_MESSAGES', 'LANG', 'LANGUAGE')
NO_LOCALE = {k: v for k, v in os.environ.items() if k not in LOCALE_VARS}

# French whatever the locale says, unless it says English: the French goldens hold under each of
# these (fr_FR.UTF-8 is not installed here, and a missing locale must not change a byte either).
FRENCH_LOCALES = ({}, {'LANG': 'C'}, {'LC_ALL': 'C.UTF-8'}, {'LANG': 'fr_FR.UTF-8'},
                  {'LC_MESSAGES': 'fr_FR.UTF-8', 'LANG': 'en_US.UTF-8'}, {'LANG': 'de_DE.UTF-8'})


def commands():
    """The commands as the whole help lists them: a command added there needs its help's golden."""
    usage = run_cli(CLI, '--help', env=NO_LOCALE).stdout.decode()
    return [m.group(1) for m in re.finditer(r'^  dravine-cli ([a-z]+) ', usage, re.M)]


def cases():
    yield 'help', ['--help'], True
    for command in commands():
        yield f'help_{command}', [command, '--help'], True
    yield from english_cases()
    sources = sorted(f[:-4] for f in os.listdir(IMAGES) if f.endswith('.img'))
    for name in sources:
        img = os.path.join(IMAGES, name + '.img')
        yield f'{name}.report', ['report', img], True
        yield f'{name}.tree1', ['tree', img, '--fat', '1'], True
        yield f'{name}.tree2', ['tree', img, '--fat', '2'], True
        yield f'{name}.map1', ['map', img, '--json'], name in FULL_MAPS
        yield f'{name}.map2', ['map', img, '--json', '--fat', '2'], name in FULL_MAPS
    demo = os.path.join(DEMO, 'demo.img')   # with its mapfile beside it: unreadable sectors
    yield 'demo.report', ['report', demo], True
    yield 'demo.tree1', ['tree', demo, '--fat', '1'], True
    yield 'demo.map1', ['map', demo, '--json'], False
    # What the unreadable sectors and the two FATs' differences touch, on the disks that have some.
    for name in ('demo', 'fats_differ', 'cross_link', 'fat1_first_sector_zero'):
        img = demo if name == 'demo' else os.path.join(IMAGES, name + '.img')
        yield f'{name}.damaged1', ['damaged', img, '--fat', '1'], True
        yield f'{name}.damaged_merged', ['damaged', img, '--fat', 'merged', '--json'], True
        yield f'{name}.fatdiff', ['fatdiff', img], True


def english_cases():
    """The English goldens: the whole help, each command's help, and the report of each test image
    and of the demo disk, by --lang (before the command or after it)."""
    yield 'en/help', ['--lang', 'en', '--help'], True
    for command in commands():
        yield f'en/help_{command}', [command, '--help', '--lang=en'], True
    for name in sorted(f[:-4] for f in os.listdir(IMAGES) if f.endswith('.img')):
        yield f'en/{name}.report', ['report', os.path.join(IMAGES, name + '.img'), '--lang', 'en'], True
    yield 'en/demo.report', ['--lang=en', 'report', os.path.join(DEMO, 'demo.img')], True
    # The text outputs whose sentences are made from patterns and counts.
    demo = os.path.join(DEMO, 'demo.img')
    yield 'en/demo.info', ['--lang', 'en', 'info', demo], True
    yield 'en/demo.damaged1', ['--lang', 'en', 'damaged', demo, '--fat', '1'], True
    yield 'en/demo.search', ['--lang', 'en', 'search', demo, 'TXT', '--from', '0'], True
    yield 'en/cross_link.ls', ['--lang', 'en', 'ls', os.path.join(IMAGES, 'cross_link.img'), '-l'], True
    yield 'en/lost_chain.lost', ['--lang', 'en', 'lost', os.path.join(IMAGES, 'lost_chain.img')], True
    # Into a folder made anew each time: a folder holding a manifest would be gone on from.
    yield 'en/demo.recover', ['--lang', 'en', 'recover', demo, '-o', RECOVERED, '--on-bad', 'mark'], True
    yield 'en/demo.merge', ['--lang', 'en', 'merge', demo, '-o', RECOVERED + '.img', '--force'], True


def locale_cases():
    """The same goldens again, the language given by the locale rather than by --lang."""
    for name, args, full in cases():
        if os.path.basename(name).startswith('help') or name.endswith('.report'):
            if name.startswith('en/'):
                args = [a for a in args if a not in ('--lang', 'en', '--lang=en')]
                for env in ({'LANG': 'en_GB.UTF-8'}, {'LC_ALL': 'en', 'LANG': 'fr_FR.UTF-8'},
                            {'LC_MESSAGES': 'en_US.UTF-8', 'LANG': 'C'}):
                    yield name, args, full, env
            else:
                for env in FRENCH_LOCALES:
                    yield name, args, full, env


def record(args, full, env=None):
    if RECOVERED in args:
        shutil.rmtree(RECOVERED, ignore_errors=True)
    p = run_cli(CLI, *args, env=dict(NO_LOCALE, **(env or {})))
    # Paths of the build tree vary from one machine to the next; the golden files name none.
    err = p.stderr.replace(IMAGES.encode(), b'IMAGES').replace(DEMO.encode(), b'DEMO')
    out = p.stdout
    if full:   # info names the image it reads
        out = out.replace(IMAGES.encode(), b'IMAGES').replace(DEMO.encode(), b'DEMO')
    else:
        out = b'sha256 %s, %d lines\n' % (hashlib.sha256(out).hexdigest().encode(), out.count(b'\n'))
    return b'exit %d\n--- stderr\n%s--- stdout\n%s' % (p.returncode, err, out)


def main():
    os.makedirs(os.path.join(GOLDEN, 'en'), exist_ok=True)
    failures = 0
    for name, args, full in cases():
        path = os.path.join(GOLDEN, name + '.txt')
        got = record(args, full)
        if UPDATE:
            with open(path, 'wb') as f:
                f.write(got)
            continue
        try:
            with open(path, 'rb') as f:
                want = f.read()
        except FileNotFoundError:
            print(f'{name}: no golden file {path} (run with --update)')
            failures += 1
            continue
        if got != want:
            failures += 1
            diff = difflib.unified_diff(want.decode(errors='replace').splitlines(),
                                        got.decode(errors='replace').splitlines(),
                                        'golden/' + name, 'dravine-cli ' + ' '.join(args), lineterm='', n=1)
            print('\n'.join(list(diff)[:40]))
    if not UPDATE:
        for name, args, full, env in locale_cases():
            try:
                with open(os.path.join(GOLDEN, name + '.txt'), 'rb') as f:
                    want = f.read()
            except FileNotFoundError:
                continue   # already counted above
            if record(args, full, env) != want:
                failures += 1
                print(f'{name}: differs under the locale {env}')
    if failures:
        print(f'{failures} output(s) differ from tests/data/golden/')
        return 1
    return 0


sys.exit(main())

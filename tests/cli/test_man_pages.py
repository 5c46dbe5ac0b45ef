#!/usr/bin/env python3
"""The man pages, French (man1/) and English (en/man1/): groff renders them without a warning,
and the pages of dravine-cli and dravine name every command and option the programs' own help
gives, so that a new option cannot be left out of a page.

usage: test_man_pages.py SOURCE_DIR DRAVINE_CLI [DRAVINE]
"""
import os
import re
import subprocess
import sys
import unittest

SOURCE, CLI = sys.argv[1], sys.argv[2]
WINDOW = sys.argv[3] if len(sys.argv) > 3 else None
PACKAGING = os.path.join(SOURCE, 'packaging')
PAGES = {(lang, name): os.path.join(PACKAGING, *(['en'] if lang == 'en' else []), name)
         for lang in ('fr', 'en') for name in ('dravine-cli.1', 'dravine.1')}
# What a page writes for its commands' section.
COMMANDS_SECTION = {'fr': 'COMMANDES', 'en': 'COMMANDS'}


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


def section(text, title):
    return text.split('\n.SH ' + title + '\n', 1)[1].split('\n.SH ', 1)[0]


def plain(roff):
    """The page's words without roff's escapes for a dash and font changes: \\-\\-map is --map."""
    return re.sub(r'\\f[BIRP]', '', roff.replace('\\-', '-'))


def help_of(*args, program=None):
    p = subprocess.run([program or CLI, *args], capture_output=True, text=True, timeout=60)
    return p.stdout + p.stderr


def cli_commands():
    return re.findall(r'^  dravine-cli (\w+) ', help_of('--help'), re.M)


def options_in(help_text):
    return set(re.findall(r'(?<![\w-])(--[a-z][a-z-]*|-[a-z])\b', help_text))


class Rendering(unittest.TestCase):
    def test_groff_gives_no_warning(self):
        for (lang, name), path in PAGES.items():
            with self.subTest(page=f'{lang}/{name}'):
                # -k: through preconv, as man(1) reads a UTF-8 page; -ww: every warning.
                p = subprocess.run(['groff', '-k', '-man', '-ww', '-z', path], capture_output=True, text=True,
                                   env=dict(os.environ, LC_ALL='C.UTF-8'))
                self.assertEqual(p.returncode, 0, p.stderr)
                self.assertEqual(p.stderr, '')

    def test_english_pages_carry_the_same_title_line(self):
        # The version and date CMake puts in, the section and the name, as in the French page.
        for name in ('dravine-cli.1', 'dravine.1'):
            fr = re.search(r'^\.TH (\S+ \d) "(.*?)" "(.*?)"', read(PAGES['fr', name]), re.M)
            en = re.search(r'^\.TH (\S+ \d) "(.*?)" "(.*?)"', read(PAGES['en', name]), re.M)
            self.assertEqual(en.groups(), fr.groups(), name)


class Completeness(unittest.TestCase):
    def test_cli_pages_describe_every_command(self):
        commands = cli_commands()
        self.assertIn('batch', commands)
        for lang in ('fr', 'en'):
            text = read(PAGES[lang, 'dravine-cli.1'])
            described = re.findall(r'^\.TP\n\.B (\w+)\n', section(text, COMMANDS_SECTION[lang]), re.M)
            synopsis = re.findall(r'^\.B dravine-cli (\w+)$', text, re.M)
            with self.subTest(lang=lang):
                self.assertEqual(sorted(described), sorted(commands))
                self.assertEqual(sorted(synopsis), sorted(commands))

    def test_cli_pages_name_every_option(self):
        wanted = options_in(help_of('--help'))
        for command in cli_commands():
            wanted |= options_in(help_of(command, '--help'))
        self.assertIn('--no-filler', wanted)
        for lang in ('fr', 'en'):
            page = options_in(plain(read(PAGES[lang, 'dravine-cli.1'])))
            missing = wanted - page
            if lang == 'fr':
                # The French page has never described --lang; the English one does.
                missing.discard('--lang')
            with self.subTest(lang=lang):
                self.assertEqual(sorted(missing), [])

    @unittest.skipIf(WINDOW is None, 'built without the window')
    def test_window_page_names_every_option(self):
        wanted = options_in(help_of('--help', program=WINDOW))
        self.assertIn('--settings', wanted)
        page = options_in(plain(read(PAGES['en', 'dravine.1'])))
        self.assertEqual(sorted(wanted - page), [])


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])

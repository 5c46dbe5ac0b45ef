#!/usr/bin/env python3
"""The documents beside the program, in both languages.

The man pages, French (man1/) and English (en/man1/): groff renders them without a warning, and
the pages of dravine-cli and dravine name every command and option the programs' own help gives,
so that a new option cannot be left out of a page. The user guide: the English page names the
menus and buttons as the English window shows them.

usage: test_documentation.py SOURCE_DIR DRAVINE_CLI [DRAVINE]
"""
import glob
import html
import html.parser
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
            with self.subTest(lang=lang):
                self.assertEqual(sorted(missing), [])

    @unittest.skipIf(WINDOW is None, 'built without the window')
    def test_window_page_names_every_option(self):
        wanted = options_in(help_of('--help', program=WINDOW))
        self.assertIn('--settings', wanted)
        page = options_in(plain(read(PAGES['en', 'dravine.1'])))
        self.assertEqual(sorted(wanted - page), [])


GUIDE = os.path.join(SOURCE, 'resources', 'guide')


class _BoldTexts(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.texts, self._text = [], None

    def handle_starttag(self, tag, attrs):
        if tag == 'b':
            self._text = ''

    def handle_endtag(self, tag):
        if tag == 'b' and self._text is not None:
            self.texts.append(re.sub(r'\s+', ' ', self._text).strip())
            self._text = None

    def handle_data(self, data):
        if self._text is not None:
            self._text += data


def bold_texts(path):
    p = _BoldTexts()
    p.feed(read(path))
    return p.texts


def label(text):
    """A menu item, button or box as the guide writes it and as the window does: no '&' mark, no
    shortcut (after a tab in a menu, in brackets in the guide), no closing colon, any case."""
    text = text.split('\t', 1)[0].replace('&&', '\0').replace('&', '').replace('\0', '&')
    text = re.sub(r'\s*\((?:Ctrl|Alt|Maj|Shift|F\d)[^)]*\)$', '', text.strip())
    return re.sub(r'\s*:$', '', text).strip().casefold()


def window_english():
    """French label -> the English labels the catalogs give it (a label may be in several places)."""
    sys.path.insert(0, os.path.join(SOURCE, 'tests', 'tools'))
    import check_catalog
    out = {}
    for path in glob.glob(os.path.join(SOURCE, 'po', 'en', '*.po')):
        for e in check_catalog.entries(path):
            english = e['msgstr'].get(0, '')
            if e['msgid'] and english and 'msgid_plural' not in e:
                out.setdefault(label(e['msgid']), set()).add(label(english))
    return out


class Guide(unittest.TestCase):
    def test_same_emphasis_in_both_pages(self):
        # One bold text for one: the pages keep one structure, which the check below relies on.
        fr = bold_texts(os.path.join(GUIDE, 'user-guide.html'))
        en = bold_texts(os.path.join(GUIDE, 'user-guide.en.html'))
        self.assertEqual(len(en), len(fr), list(zip(fr, en)))

    def test_english_names_what_the_window_shows(self):
        # Each bold French name the window has ("Fichier, Ouvrir une image... (Ctrl + O)", a menu
        # path) is written in the English page as the English window writes it.
        english = window_english()
        fr = bold_texts(os.path.join(GUIDE, 'user-guide.html'))
        en = bold_texts(os.path.join(GUIDE, 'user-guide.en.html'))
        for f, e in zip(fr, en):
            f_parts, e_parts = f.split(', '), e.split(', ')
            if len(f_parts) != len(e_parts):
                f_parts, e_parts = [f], [e]
            for fp, ep in zip(f_parts, e_parts):
                if label(fp) in english:
                    with self.subTest(french=fp):
                        self.assertIn(label(ep), english[label(fp)])


if __name__ == '__main__':
    unittest.main(argv=[sys.argv[0], '-v'])

#!/usr/bin/env python3
"""An estimate of the texts not yet marked for translation, by folder: the string literals of the
sources that read as words (two words with a blank between them, or an accented letter), on lines
that call none of base/Translate.h's functions. Keys, paths and formats of one word are left out,
and a text cut over several literals counts once per literal, so it is a guide to split the work,
not a list: the catalog's test is what says a text is marked.

usage: scripts/count-unmarked.py [--list FOLDER]
"""
import os
import re
import signal
import sys

TOP = os.path.join(os.path.dirname(os.path.abspath(__file__)), '..')
FOLDERS = ['base', 'disk', 'analysis', 'settings', 'recovery', 'search', 'interaction', 'cli', 'ui', 'ui/recovery',
           'ui/tools']
LITERAL = re.compile(r'"((?:[^"\\]|\\.)*)"')
MARKED = re.compile(r'\b(?:tr|trNoop|trn|count|translate)\(')
WORDS = re.compile(r"[^\W\d_]{2,}[^\"]* [^\"]*[^\W\d_]{2,}|[éèêëàâçùûôîïœÉÈÀÇ]")


def unmarked(folder):
    where = os.path.join(TOP, folder)
    for name in sorted(os.listdir(where)):
        if not name.endswith(('.cpp', '.h')):
            continue
        with open(os.path.join(where, name), encoding='utf-8') as f:
            # A marked text cut over several lines goes on while each line ends with a literal
            # (or the call opens at the end of the line) and the next one starts with one.
            marked = False
            for n, line in enumerate(f, 1):
                text = line.strip()
                if marked and text.startswith('"'):
                    marked = text.endswith('"')
                    continue
                marked = False
                if text.startswith(('//', '#include', 'extern "C"')):
                    continue
                if MARKED.search(line):
                    marked = text.endswith(('"', '('))
                    continue
                for text in LITERAL.findall(line):
                    if WORDS.search(text):
                        yield f'{folder}/{name}:{n}: "{text}"'


def main():
    signal.signal(signal.SIGPIPE, signal.SIG_DFL)   # | head
    if sys.argv[1:2] == ['--list']:
        for hit in unmarked(sys.argv[2]):
            print(hit)
        return
    for folder in FOLDERS:
        print(f'{folder:14} {sum(1 for _ in unmarked(folder))}')


main()

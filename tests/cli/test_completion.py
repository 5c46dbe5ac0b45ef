#!/usr/bin/env python3
"""The bash completion installed with dravine-cli, run by bash itself: the commands, each
command's own options (and not another's) and the values of an option; each command's help; and
the language of the help and of the command line's errors.

usage: test_completion.py COMPLETION_FILE DRAVINE_CLI
"""
import os
import shutil
import subprocess
import sys
import unittest

SCRIPT, CLI = sys.argv[1:3]

NO_LOCALE = {k: v for k, v in os.environ.items() if k not in ('LC_ALL', 'LC_MESSAGES', 'LANG', 'LANGUAGE')}


def run(*args, **env):
    """dravine-cli ARGS under no locale but the variables given."""
    return subprocess.run([CLI, *args], capture_output=True, text=True, timeout=20, env=dict(NO_LOCALE, **env))


def complete(*words):
    """What bash offers for the last word of `dravine-cli WORDS...`."""
    line = ' '.join(("'%s'" % w) for w in ('dravine-cli',) + words)
    program = ('source "$1"; COMP_WORDS=(%s); COMP_CWORD=%d; _dravine_cli; printf "%%s\\n" "${COMPREPLY[@]}"'
               % (line, len(words)))
    p = subprocess.run(['bash', '-c', program, 'bash', SCRIPT], capture_output=True, text=True, timeout=20)
    if p.returncode != 0:
        raise AssertionError(p.stderr)
    return sorted(filter(None, p.stdout.splitlines()))


@unittest.skipIf(shutil.which('bash') is None, 'no bash')
class Completion(unittest.TestCase):
    def test_commands_options_and_values(self):
        self.assertEqual(complete('re'), ['recover', 'report'])
        self.assertEqual(complete('report', 'a.img', '--'), ['--format', '--help', '--lang', '--map', '--no-filler'])
        extract = complete('extract', 'a.img', '-')
        for option in ('--fat', '--path', '-o', '--output', '--trim', '--on-bad', '--force'):
            self.assertIn(option, extract)
        for foreign in ('--list', '--json', '--deleted', '--svg'):
            self.assertNotIn(foreign, extract)
        self.assertEqual(complete('tree', 'a.img', '--fat', ''), ['1', '2', 'merged'])
        self.assertEqual(complete('recover', 'a.img', '--on-bad', ''), ['keep', 'mark', 'skip'])
        self.assertEqual(complete('sectors', 'a.img', '--on-bad', ''), ['keep', 'stop'])
        self.assertEqual(complete('batch', 'd', '--formats', 'j'), ['json'])
        self.assertEqual(complete('image', 'a', 'b', '--passes', ''), [])

    def test_lang_anywhere_on_the_line(self):
        """--lang is offered with fr and en before the command and after it, and a --lang before
        the command leaves the command's own completion as it was."""
        for words in (('--lang', ''), ('--lang', '=', ''), ('report', 'a.img', '--lang', ''),
                      ('--lang', 'en', 'recover', 'a.img', '--lang', '')):
            with self.subTest(words=words):
                self.assertEqual(complete(*words), ['en', 'fr'])
        self.assertEqual(complete('--lang', 'en', 're'), ['recover', 'report'])
        self.assertIn('--lang', complete('--'))
        self.assertEqual(complete('--lang=en', 'tree', 'a.img', '--fat', ''), ['1', '2', 'merged'])
        self.assertEqual(complete('--lang', '=', 'en', 'sectors', 'a.img', '--on-bad', ''), ['keep', 'stop'])
        self.assertEqual(complete('--lang', 'en', 'extract', 'a.img', '--o'), ['--on-bad', '--output'])
        for command in filter(lambda c: not c.startswith('-'), complete('')):
            with self.subTest(command=command):
                self.assertIn('--lang', complete(command, 'x', '--l'))

    def test_every_option_offered_is_taken(self):
        """Each option the completion offers parses: none names an option the command refuses."""
        for command in complete(''):
            if command.startswith('--'):
                continue
            for option in complete(command, 'x', '-'):
                with self.subTest(command=command, option=option):
                    p = subprocess.run([CLI, command, option], capture_output=True, text=True, timeout=20)
                    self.assertNotIn('option inconnue', p.stderr)


class CommandHelp(unittest.TestCase):
    def test_a_command_s_help_is_its_own_in_french(self):
        for args in (['extract', '--help'], ['extract', 'a.img', '-h'], ['batch', 'd', '--help']):
            with self.subTest(args=args):
                p = subprocess.run([CLI, *args], capture_output=True, text=True, timeout=20)
                self.assertEqual((p.returncode, p.stderr), (0, ''))
                self.assertTrue(p.stdout.startswith('Usage : dravine-cli %s ' % args[0]), p.stdout)
                self.assertIn('cette aide', p.stdout)
                self.assertNotIn('dravine-cli report  IMAGE', p.stdout)   # a line of the whole help
        whole = subprocess.run([CLI, '--help'], capture_output=True, text=True, timeout=20)
        self.assertIn('dravine-cli report  IMAGE', whole.stdout)


class Language(unittest.TestCase):
    def test_command_line_errors_in_english(self):
        cases = [
            (['--lang', 'en'], 'no command'),
            (['--lang', 'en', 'nope'], 'unknown command: nope'),
            (['report', 'a.img', '--bogus', '--lang=en'], 'unknown option: --bogus'),
            (['report', 'a.img', 'b', '--lang', 'en'], 'extra argument: b'),
        ]
        for args, error in cases:
            with self.subTest(args=args):
                p = run(*args)
                self.assertEqual((p.returncode, p.stderr, p.stdout),
                                 (2, 'dravine-cli: %s (see dravine-cli --help)\n' % error, ''))

    def test_a_bad_lang_is_told_in_the_language_the_line_would_have_had(self):
        """The language --lang names is unknown: the error is in an earlier --lang's language,
        else the locale's, French by default byte for byte."""
        french = 'dravine-cli: --lang attend fr ou en : %s (voir dravine-cli --help)\n'
        english = 'dravine-cli: --lang takes fr or en: %s (see dravine-cli --help)\n'
        cases = [
            (['--lang', 'de', 'report', 'a.img'], {}, french % 'de'),
            (['report', 'a.img', '--lang=EN'], {'LANG': 'C'}, french % 'EN'),
            (['report', '--lang'], {}, 'dravine-cli: --lang attend fr ou en (voir dravine-cli --help)\n'),
            (['--lang', 'de', 'report', 'a.img'], {'LANG': 'en_GB.UTF-8'}, english % 'de'),
            (['--lang', 'en', 'report', '--lang', 'xx'], {}, english % 'xx'),
            (['--lang', 'fr', '--lang='], {'LC_ALL': 'en_US.UTF-8'},
             'dravine-cli: --lang attend fr ou en (voir dravine-cli --help)\n'),
            (['--lang'], {'LC_MESSAGES': 'en'}, 'dravine-cli: --lang takes fr or en (see dravine-cli --help)\n'),
        ]
        for args, env, error in cases:
            with self.subTest(args=args, env=env):
                p = run(*args, **env)
                self.assertEqual((p.returncode, p.stderr, p.stdout), (2, error, ''))

    def test_the_help_fits_in_both_languages(self):
        """The whole help's texts are cut into lines by hand in each language: each fits in 100
        columns (the commands' synopsis aside), and each command's help in 80."""
        for lang in ('fr', 'en'):
            whole = run('--help', '--lang', lang).stdout.splitlines()
            self.assertGreater(len(whole), 50)
            for line in whole:
                if not line.startswith('  dravine-cli '):
                    self.assertLessEqual(len(line), 100, f'--lang {lang}: {line}')
            for command in filter(lambda c: not c.startswith('-'), complete('')):
                for line in run(command, '--help', '--lang', lang).stdout.splitlines():
                    self.assertLessEqual(len(line), 80, f'{command} --lang {lang}: {line}')


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)

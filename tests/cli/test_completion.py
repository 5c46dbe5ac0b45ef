#!/usr/bin/env python3
"""The bash completion installed with dravine-cli, run by bash itself: the commands, each
command's own options (and not another's) and the values of an option; and each command's help.

usage: test_completion.py COMPLETION_FILE DRAVINE_CLI
"""
import shutil
import subprocess
import sys
import unittest

SCRIPT, CLI = sys.argv[1:3]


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
        self.assertEqual(complete('report', 'a.img', '--'), ['--format', '--help', '--map', '--no-filler'])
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


if __name__ == '__main__':
    unittest.main(argv=sys.argv[:1], verbosity=2)

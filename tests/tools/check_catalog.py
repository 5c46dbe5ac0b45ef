#!/usr/bin/env python3
"""The English catalogs against themselves and against the sources.

po/en/AREA.po, one per source folder: msgfmt --check accepts it; every text has its English, none
empty, fuzzy or left in French (except the few listed below that read the same in both languages,
and the texts whose source comment says they are written in English already); the placeholders of
each translation are those of its French text; a plural entry has both English forms. Then the
sources: every text marked in the folder (scripts/update-catalog.sh --pot AREA) is in its catalog,
the catalog holds none that the folder no longer marks, and a text marked in two folders has one
English text.

usage: check_catalog.py SOURCE_DIR
"""
import os
import re
import subprocess
import sys
import tempfile

TOP = sys.argv[1]
CATALOGS = os.path.join(TOP, 'po', 'en')
UPDATE = os.path.join(TOP, 'scripts', 'update-catalog.sh')

# Texts that English writes as French does: a translation equal to its French text is an
# oversight anywhere else.
SAME_IN_BOTH = {'OK', 'FAT 1', 'FAT 2', '%1 intact'}
# A few texts of dravine-cli's usage were written in English from the start and French keeps them
# byte for byte; their source says so with this comment, and their English may then be the same.
ALREADY_ENGLISH = 'TRANSLATORS: already English'

# %1 ... %9 (base::format), {} and printf's conversions. Numbered ones may move in a translation;
# the others are taken in their order.
NUMBERED = re.compile(r'%[1-9]')
ORDERED = re.compile(r'\{\}|%(?!%)[-+ #0]*\d*(?:\.\d+)?(?:hh|h|ll|l|z|j|t)?[diouxXeEfgGcsp]')


def unquote(s):
    return bytes(s[1:-1], 'utf-8').decode('unicode_escape').encode('latin-1').decode('utf-8')


def entries(path):
    """The catalog's entries: dicts of msgid, msgid_plural, msgstr (list), flags, line."""
    out, cur, key, flags = [], None, None, set()
    with open(path, encoding='utf-8') as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip('\n')
            if line.startswith('#~'):
                raise SystemExit(f'{path}:{n}: an obsolete entry (#~): delete it')
            if not line.strip():
                key = None
                continue
            if line.startswith('#,'):
                flags |= {x.strip() for x in line[2:].split(',')}
                continue
            if line.startswith('#.') and ALREADY_ENGLISH in line:
                flags.add('already-english')
                continue
            if line.startswith('#'):
                continue
            m = re.match(r'(msgid_plural|msgid|msgstr(?:\[(\d)\])?)\s+(".*")$', line)
            if m:
                word, index, text = m.group(1), m.group(2), unquote(m.group(3))
                if word == 'msgid':
                    cur = {'line': n, 'flags': flags, 'msgstr': {}, 'msgid': text}
                    out.append(cur)
                    flags = set()
                    key = ('msgid',)
                elif word == 'msgid_plural':
                    cur['msgid_plural'] = text
                    key = ('msgid_plural',)
                else:
                    i = int(index) if index is not None else 0
                    cur['msgstr'][i] = text
                    key = ('msgstr', i)
            elif line.startswith('"') and key is not None:
                if key[0] == 'msgstr':
                    cur['msgstr'][key[1]] += unquote(line)
                else:
                    cur[key[0]] += unquote(line)
            else:
                raise SystemExit(f'{path}:{n}: unreadable line: {line}')
    return [e for e in out if e.get('msgid')]   # the header has an empty msgid


def placeholders(text):
    return sorted(NUMBERED.findall(text)), ORDERED.findall(text)


def check_catalog(name, items):
    faults = []
    for e in items:
        where = f'{name}:{e["line"]}: {e["msgid"][:60]!r}'
        if 'fuzzy' in e['flags']:
            faults.append(f'{where}: marked fuzzy')
        forms = [e['msgid']] + ([e['msgid_plural']] if 'msgid_plural' in e else [])
        if sorted(e['msgstr']) != list(range(len(forms))):
            faults.append(f'{where}: English forms {sorted(e["msgstr"])}, wanted {len(forms)}')
            continue
        for i, english in sorted(e['msgstr'].items()):
            french = forms[min(i, len(forms) - 1)]
            if not english:
                faults.append(f'{where}: no English text')
            elif english == french and french not in SAME_IN_BOTH and 'already-english' not in e['flags']:
                faults.append(f'{where}: left in French')
            if placeholders(english) != placeholders(french):
                faults.append(f'{where}: placeholders {placeholders(english)} for {placeholders(french)}')
    return faults


def check_sources(area, name, items):
    with tempfile.TemporaryDirectory() as tmp:
        pot = os.path.join(tmp, 'dravine.pot')
        subprocess.run(['bash', UPDATE, '--pot', area, pot], check=True, stderr=subprocess.DEVNULL)
        marked = entries(pot)
    have = {e['msgid']: e for e in items}
    faults = []
    for e in marked:
        got = have.get(e['msgid'])
        if got is None:
            faults.append(f'not in {name}: {e["msgid"]!r} (run scripts/update-catalog.sh {area} and write its English)')
        elif got.get('msgid_plural') != e.get('msgid_plural'):
            faults.append(f'{name}: {e["msgid"]!r} has the plural {got.get("msgid_plural")!r}, '
                          f'the sources {e.get("msgid_plural")!r}')
    for stale in sorted(set(have) - {e['msgid'] for e in marked}):
        faults.append(f'{name}: {stale!r} is marked nowhere in {area} any more')
    return faults


def check_agreement(catalogs):
    """A text marked in two folders reads the same in English wherever it is shown."""
    seen, faults = {}, []
    for name, items in catalogs:
        for e in items:
            key = (e['msgid'], e.get('msgid_plural'))
            if key in seen and seen[key][1] != e['msgstr']:
                faults.append(f'{name}:{e["line"]}: {e["msgid"][:60]!r} reads otherwise in {seen[key][0]}')
            seen.setdefault(key, (name, e['msgstr']))
    return faults


def main():
    areas = subprocess.run(['bash', UPDATE, '--areas'], check=True, capture_output=True,
                           text=True).stdout.split()
    faults, catalogs, total = [], [], 0
    for area in areas:
        path = os.path.join(CATALOGS, area + '.po')
        name = f'po/en/{area}.po'
        if not os.path.exists(path):
            faults.append(f'{name} is missing (run scripts/update-catalog.sh {area})')
            continue
        if subprocess.run(['msgfmt', '--check', '-o', os.devnull, path]).returncode != 0:
            faults.append(f'msgfmt --check refuses {name}')
            continue
        items = entries(path)
        catalogs.append((name, items))
        total += len(items)
        faults += check_catalog(name, items) + check_sources(area, name, items)
    extra = sorted(set(os.listdir(CATALOGS)) - {a + '.po' for a in areas})
    faults += [f'po/en/{x}: no source folder of that name' for x in extra]
    faults += check_agreement(catalogs)
    for fault in faults:
        print(fault)
    print(f'{total} texts in {len(catalogs)} catalogs, {len(faults)} fault(s)')
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Every #include of ours in every layer folder, read against the table of the layers.

Usage: check_includes.py SOURCE_DIR LAYER=FOLDER,FOLDER,... [LAYER=...]

A layer's files (its folder, sub-folders included) may include only headers of the folders its
entry names; an include of one of our folders outside that list runs back up the layers (or
sideways, between recovery and search). Relative paths ("../") are refused too: they would
reach round the include roots the build gives each layer. Prints each offence as
FILE:LINE: LAYER includes HEADER and exits 1 when there is one.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    top = argv[1]
    table = {}
    for entry in argv[2:]:
        layer, _, folders = entry.partition("=")
        table[layer] = set(f for f in folders.split(",") if f)
    ours = set(table)
    offences = []
    scanned = 0
    for layer, allowed in table.items():
        for root, _, files in os.walk(os.path.join(top, layer)):
            for name in sorted(files):
                if not name.endswith((".h", ".cpp", ".h.in")):
                    continue
                path = os.path.join(root, name)
                scanned += 1
                with open(path, encoding="utf-8") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if m is None:
                            continue
                        header = m.group(2)
                        first = header.split("/", 1)[0]
                        if ".." in header.split("/") or (first in ours and first not in allowed) or \
                                (m.group(1) == '"' and "/" not in header):
                            offences.append(f"{os.path.relpath(path, top)}:{number}: {layer} includes {header}")
    for o in offences:
        print(o)
    print(f"{scanned} files of {len(table)} layers read, {len(offences)} includes out of their layer")
    return 1 if offences else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

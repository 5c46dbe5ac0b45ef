#!/usr/bin/env python3
"""Builds each breach target (must fail: its header not found) and its reach twin (must build).

Usage: check_breaches.py CMAKE BUILD_DIR BREACH:REACH:HEADER ...
"""
import subprocess
import sys


def build(cmake, tree, target):
    r = subprocess.run([cmake, "--build", tree, "--target", target], capture_output=True, text=True)
    return r.returncode, r.stdout + r.stderr


def main(argv):
    cmake, tree = argv[1], argv[2]
    failures = 0
    for case in argv[3:]:
        breach, reach, header = case.split(":")
        code, out = build(cmake, tree, reach)
        if code != 0:
            print(f"{reach}: {header} does not build from its own layer:\n{out}")
            failures += 1
            continue
        code, out = build(cmake, tree, breach)
        missing = header in out and ("No such file" in out or "file not found" in out)
        if code == 0 or not missing:
            print(f"{breach}: including {header} from below {'built' if code == 0 else 'failed otherwise'}:\n{out}")
            failures += 1
            continue
        print(f"{breach}: {header} out of reach, as it should be")
    print(f"{len(argv) - 3} breaches tried, {failures} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

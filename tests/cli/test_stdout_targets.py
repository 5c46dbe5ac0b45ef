#!/usr/bin/env python3
"""Outputs that cannot go to standard output: `image SRC -`, `recover -o -` and `batch -o -` are
refused (exit 2, with the reason) and create nothing named "-"; batch's results folder, made
under umask 000, is capped at 0755 as every folder the program makes.

usage: test_stdout_targets.py DRAVINE_CLI IMAGES_DIR WORK_DIR
"""
import os
import shutil
import stat
import subprocess
import sys

CLI, IMAGES, WORK = sys.argv[1:4]
SOURCE = os.path.join(IMAGES, "tree1440.img")
failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def main():
    shutil.rmtree(WORK, ignore_errors=True)
    images = os.path.join(WORK, "images")
    os.makedirs(images)
    shutil.copy(SOURCE, images)
    for args in (["image", SOURCE, "-"], ["image", SOURCE, "out.img", "--out-map", "-"],
                 ["recover", SOURCE, "-o", "-"], ["batch", images, "-o", "-"]):
        r = subprocess.run([CLI] + args, cwd=WORK, capture_output=True, text=True, timeout=60)
        check(r.returncode == 2 and "sortie standard" in r.stderr,
              "%s: refused, exit 2 (got %d: %s)" % (" ".join(args[:1] + args[2:]), r.returncode, r.stderr.strip()))
        made = sorted(f for f in os.listdir(WORK) if f.startswith("-") or f.startswith("out.img"))
        check(made == [], "  and nothing made: %s" % made)

    out = os.path.join(WORK, "results", "inner")
    r = subprocess.run([CLI, "batch", images, "-o", out], capture_output=True, text=True, timeout=120,
                       preexec_fn=lambda: os.umask(0))
    check(r.returncode in (0, 4), "batch under umask 000 runs (exit %d: %s)" % (r.returncode, r.stderr.strip()))
    for folder in (os.path.join(WORK, "results"), out):
        mode = stat.S_IMODE(os.stat(folder).st_mode)
        check(mode & 0o022 == 0, "%s is %o, never writable by others" % (os.path.relpath(folder, WORK), mode))
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""dravine-cli recover stopped by Ctrl-C (SIGINT) while it reads a slow disk: exit 130, no
partial file under a real name, a manifest that says the run did not end; the same command then
goes on and the result is what mcopy -s reads from the image.

The slow disk is tests/support/failing_disk.py's (FUSE) with a delay on every read. Exits 77 (skipped)
with the reason when FUSE cannot be mounted here.

usage: test_recover_sigint.py DRAVINE_CLI IMAGES_DIR WORK_DIR
"""
import json
import os
import shutil
import signal
import subprocess
import sys
import time

from clitest import mtools_env, run_cli

CLI, IMAGES, WORK = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import failing_disk  # noqa: E402
SOURCE = os.path.join(IMAGES, "tree1440.img")
ENV = mtools_env()


def skip(why):
    print("SKIP: " + why)
    sys.exit(77)


failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def snapshot(root):
    out = {}
    for base, _, files in os.walk(root):
        for f in files:
            rel = os.path.relpath(os.path.join(base, f), root)
            if not rel.startswith("dravine-manifest"):
                with open(os.path.join(base, f), "rb") as h:
                    out[rel] = h.read()
    return out


def main():
    why = failing_disk.unavailable()
    if why:
        skip(why)
    shutil.rmtree(WORK, ignore_errors=True)
    slow = failing_disk.FailingDisk(SOURCE, os.path.join(WORK, "mnt"), delay_ms=40)
    try:
        slow.mount()
    except failing_disk.NotMounted as e:
        skip("FUSE could not be mounted here: " + str(e))
    try:
        disk = slow.path
        dest = os.path.join(WORK, "out")
        manifest = os.path.join(dest, "dravine-manifest.json")

        # The first manifest is written once the analysis is over, before the first file: stop then.
        p = subprocess.Popen([CLI, "recover", disk, "-o", dest], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        deadline = time.time() + 60
        while not os.path.exists(manifest) and p.poll() is None and time.time() < deadline:
            time.sleep(0.005)
        p.send_signal(signal.SIGINT)
        out, err = p.communicate(timeout=60)
        check(p.returncode == 130, "exit 130 after SIGINT (got %d: %s)" % (p.returncode, err.decode(errors="replace")))
        m = json.load(open(manifest))
        check(m["complete"] is False, "the manifest says the run did not end")
        check(m.get("stopped") == "interrompue par l'utilisateur", "and why: " + str(m.get("stopped")))
        partial = [f for _, _, files in os.walk(dest) for f in files if "partiel" in f]
        check(partial == [], "no temporary file left: " + ", ".join(partial))
        check("récupération interrompue" in err.decode(), "stderr says it was interrupted")

        p = run_cli(CLI, "recover", disk, "-o", dest, timeout=120)
        check(p.returncode == 0, "the same command goes on and ends (exit %d)" % p.returncode)
        check(json.load(open(manifest))["complete"] is True, "the manifest now says complete")
        mcopy = os.path.join(WORK, "mcopy")
        os.makedirs(mcopy)
        subprocess.run(["mcopy", "-s", "-n", "-i", SOURCE, "::*", mcopy], check=True, env=ENV, capture_output=True)
        check(snapshot(dest) == snapshot(mcopy), "the same files and bytes as mcopy -s")
    finally:
        slow.unmount()
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()

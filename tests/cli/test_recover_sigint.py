#!/usr/bin/env python3
"""dravine-cli recover stopped by Ctrl-C (SIGINT) while it reads a slow disk: exit 130, no
partial file under a real name, a manifest that says the run did not end; the same command then
goes on and the result is what mcopy -s reads from the image.

The slow disk is tests/data/failing_fs.py (FUSE) with a delay on every read. Exits 77 (skipped)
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
FS = os.path.join(HERE, "..", "data", "failing_fs.py")
PY = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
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
    if not os.path.exists("/dev/fuse"):
        skip("no /dev/fuse")
    if subprocess.call([PY, "-c", "import sys; sys.path.append('/usr/lib/python3/dist-packages'); import fusepy"],
                       stderr=subprocess.DEVNULL) != 0:
        skip("python3-fusepy is not installed")
    shutil.rmtree(WORK, ignore_errors=True)
    mnt = os.path.join(WORK, "mnt")
    os.makedirs(mnt)
    fs = subprocess.Popen([PY, FS, SOURCE, mnt, "--delay-ms", "40"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        for _ in range(100):
            if os.path.ismount(mnt) or fs.poll() is not None:
                break
            time.sleep(0.05)
        if not os.path.ismount(mnt):
            skip("FUSE could not be mounted here")
        disk = os.path.join(mnt, "disk.img")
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
        if os.path.ismount(mnt):
            for cmd in (["fusermount", "-u", mnt], ["fusermount3", "-u", mnt], ["umount", mnt]):
                if shutil.which(cmd[0]) and subprocess.call(cmd, stderr=subprocess.DEVNULL) == 0:
                    break
        try:
            fs.wait(timeout=10)
        except subprocess.TimeoutExpired:
            fs.kill()
    if failures:
        sys.exit(1)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""dravine-cli recover and image stopped by SIGINT, SIGTERM or SIGKILL at several points while they
read a slow failing disk (tests/data/failing_fs.py through FUSE), then run again the same way:
each ends with what one uninterrupted run gives, byte for byte (the recovered files and both
manifests; the image and its mapfile's areas), with no temporary file left. Then an imaging
stopped on one disk and run again with another: refused, exit 2, nothing touched; --force starts
it afresh from the other disk alone.

usage: test_interruptions.py DRAVINE_CLI IMAGES_DIR WORK_DIR

Exits 77 (skipped) with the reason when FUSE cannot be mounted here.
"""
import os
import shutil
import signal
import subprocess
import sys
import time

CLI, IMAGES, WORK = sys.argv[1:4]
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import failing_disk  # noqa: E402
SOURCE = os.path.join(IMAGES, "tree1440.img")
OTHER = os.path.join(IMAGES, "deleted1440.img")   # another disk of the same format
# Bad in two files (readme.txt, DOCS/SUB1/x.txt), in track 0 and further on.
BAD = [3, 34, 44, 400, 401, 1500]
SIGNALS = [("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM), ("SIGKILL", signal.SIGKILL)]
failures = []


def skip(why):
    print("SKIP: " + why)
    sys.exit(77)


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def snapshot(root):
    """Every file below root, by relative path: its bytes."""
    out = {}
    for base, _, files in os.walk(root):
        for f in files:
            full = os.path.join(base, f)
            out[os.path.relpath(full, root)] = read(full)
    return out


def map_body(path):
    return [l for l in open(path).read().splitlines() if l.strip() and not l.lstrip().startswith("#")]


def leftovers(folder):
    return sorted(f for _, _, files in os.walk(folder) for f in files if ".partiel-" in f)


class SlowDisk(failing_disk.FailingDisk):
    """The source, bad where BAD says and slow by delay_ms a read, skipping where FUSE cannot mount."""

    def __init__(self, delay_ms):
        super().__init__(SOURCE, os.path.join(WORK, "mnt"), bad=BAD, delay_ms=delay_ms)

    def __enter__(self):
        try:
            return self.mount()
        except failing_disk.NotMounted as e:
            skip("FUSE could not be mounted here: " + str(e))


def interrupted(args, sig, ready, delay):
    """Starts the command, waits until ready() then delay seconds more, sends sig; the exit code."""
    p = subprocess.Popen([CLI] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.time() + 60
    while not ready() and p.poll() is None and time.time() < deadline:
        time.sleep(0.002)
    time.sleep(delay)
    if p.poll() is None:
        p.send_signal(sig)
    return p.wait(timeout=60)


def rerun(args):
    return subprocess.run([CLI] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True, timeout=120)


def recover_table(disk):
    dest = os.path.join(WORK, "rec")
    manifest = os.path.join(dest, "dravine-manifest.json")
    args = ["recover", disk.path, "-o", dest]
    shutil.rmtree(dest, ignore_errors=True)
    start = time.time()
    p = subprocess.Popen([CLI] + args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    while not os.path.exists(manifest) and p.poll() is None:
        time.sleep(0.002)
    first = time.time() - start
    check(p.wait(timeout=120) == 4, "recover of the failing disk exits 4 (damaged files)")
    span = time.time() - start - first
    reference = snapshot(dest)
    check('"status": "damaged"' in reference["dravine-manifest.json"].decode(), "the reference run has damaged files")
    # From the first manifest (written before the first file) to the end of the run.
    for name, sig in SIGNALS:
        for fraction in (0.0, 0.3, 0.7):
            what = "recover, %s at %d%% of the files" % (name, fraction * 100)
            shutil.rmtree(dest, ignore_errors=True)
            code = interrupted(args, sig, lambda: os.path.exists(manifest), fraction * span)
            r = rerun(args)
            check(r.returncode == 4, "%s (exit %d), then the same command ends (exit %d)" % (what, code, r.returncode)
                  + ("" if r.returncode == 4 else ": " + r.stderr.strip()[-300:]))
            got = snapshot(dest)
            check(got == reference, what + ": the same files and manifests as one whole run" +
                  ("" if got == reference else " (differ: %s)" % sorted(
                      k for k in set(got) | set(reference) if got.get(k) != reference.get(k))[:5]))
            check(leftovers(dest) == [], what + ": no temporary file left")


def image_table(disk):
    out = os.path.join(WORK, "img", "out.img")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    args = ["image", disk.path, out]

    def clean():
        for f in os.listdir(os.path.dirname(out)):
            os.remove(os.path.join(os.path.dirname(out), f))

    clean()
    start = time.time()
    check(rerun(args).returncode == 4, "image of the failing disk exits 4 (bad sectors)")
    span = time.time() - start
    ref_image, ref_map = read(out), map_body(out + ".map")
    for name, sig in SIGNALS:
        for fraction in (0.1, 0.4, 0.8):
            what = "image, %s at %d%% of the run" % (name, fraction * 100)
            clean()
            code = interrupted(args, sig, lambda: True, fraction * span)
            r = rerun(args)
            check(r.returncode == 4, "%s (exit %d), then the same command ends (exit %d)" % (what, code, r.returncode)
                  + ("" if r.returncode == 4 else ": " + r.stderr.strip()[-300:]))
            check(read(out) == ref_image, what + ": the same image as one whole run")
            check(map_body(out + ".map") == ref_map, what + ": the same mapfile areas")
            check(leftovers(os.path.dirname(out)) == [], what + ": no out.img.map.partiel-* left")
            check(subprocess.call(["ddrescuelog", "-t", out + ".map"], stdout=subprocess.DEVNULL) == 0,
                  what + ": ddrescuelog reads the mapfile")


def another_disk(disk):
    out = os.path.join(WORK, "mixed.img")
    for f in (out, out + ".map"):
        if os.path.exists(f):
            os.remove(f)
    code = interrupted(["image", disk.path, out], signal.SIGINT, lambda: os.path.exists(out + ".map"), 0.3)
    check(code == 130, "imaging of disk A stopped by Ctrl-C (exit %d)" % code)
    image_before, map_before = read(out), read(out + ".map")
    check(b"# Track 0 SHA-256: 0=" in map_before, "the mapfile records the sums of track 0")
    r = rerun(["image", OTHER, out])
    check(r.returncode == 2 and "n'est pas celle de l'image" in r.stderr,
          "going on with disk B is refused (exit %d: %s)" % (r.returncode, r.stderr.strip()))
    check(read(out) == image_before and read(out + ".map") == map_before, "and touches neither file")
    r = rerun(["image", OTHER, out, "--force"])
    check(r.returncode == 0 and read(out) == read(OTHER),
          "--force starts afresh: the image is disk B alone (exit %d: %s)" % (r.returncode, r.stderr.strip()))


def main():
    why = failing_disk.unavailable()
    if why:
        skip(why)
    if not shutil.which("ddrescuelog"):
        skip("ddrescuelog is not installed (Debian gddrescue)")
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    with SlowDisk(delay_ms=25) as disk:
        recover_table(disk)
    with SlowDisk(delay_ms=3) as disk:
        image_table(disk)
        another_disk(disk)
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()

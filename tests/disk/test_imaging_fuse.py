#!/usr/bin/env python3
"""dravine-cli image and merge on a real failing source: a file served through FUSE whose chosen
sectors answer EIO (tests/data/failing_fs.py). GNU ddrescue images the same source as the oracle.

    test_imaging_fuse.py DRAVINE_CLI IMAGES_DIR WORK_DIR

Exits 77 (skipped) with the reason when FUSE cannot be mounted here (no /dev/fuse, no fusepy, no
right to mount) or GNU ddrescue is missing.
"""
import os
import shutil
import signal
import subprocess
import sys
import time

CLI, IMAGES, WORK = sys.argv[1], sys.argv[2], sys.argv[3]
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
import failing_disk  # noqa: E402
SOURCE = os.path.join(IMAGES, "tree1440.img")
SECTOR = 512
TEN_BAD = [3, 17, 400, 401, 1000, 1010, 1500, 1517, 2870, 2879]   # two on each of five tracks
failures = []


def skip(why):
    print("SKIP: " + why)
    sys.exit(77)


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what)
    if not ok:
        failures.append(what)


class FailingDisk(failing_disk.FailingDisk):
    """The failing disk on its own mount point, skipping the test where FUSE cannot mount."""
    count = 0

    def __init__(self, **kw):
        FailingDisk.count += 1
        super().__init__(SOURCE, os.path.join(WORK, "mnt%d" % FailingDisk.count), **kw)

    def __enter__(self):
        try:
            return self.mount()
        except failing_disk.NotMounted as e:
            skip("FUSE could not be mounted here: " + str(e))


def run(args, **kw):
    return subprocess.run([CLI] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, **kw)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def map_body(path):
    return [l for l in open(path).read().splitlines() if l.strip() and not l.startswith("#")]


def bad_blocks(mapfile):
    out = subprocess.run(["ddrescuelog", "-b%d" % SECTOR, "-l-", mapfile], stdout=subprocess.PIPE, text=True, check=True)
    return [int(x) for x in out.stdout.split()]


def finished_areas(mapfile):
    areas = []
    for line in map_body(mapfile)[1:]:
        pos, size, status = line.split()
        if status == "+":
            areas.append((int(pos, 0), int(pos, 0) + int(size, 0)))
    return areas


def fresh(name):
    for suffix in ("", ".map"):
        if os.path.exists(os.path.join(WORK, name + suffix)):
            os.remove(os.path.join(WORK, name + suffix))
    return os.path.join(WORK, name)


def main():
    why = failing_disk.unavailable()
    if why:
        skip(why)
    for tool in ("ddrescue", "ddrescuelog"):
        if not shutil.which(tool):
            skip(tool + " is not installed (Debian gddrescue)")
    shutil.rmtree(WORK, ignore_errors=True)
    os.makedirs(WORK)
    source = read(SOURCE)

    # 1. The same bad areas as GNU ddrescue, the same good bytes; ddrescuelog reads our mapfile.
    with FailingDisk(bad=TEN_BAD) as disk:
        dd_img, dd_map = fresh("dd.img"), os.path.join(WORK, "dd.map")
        subprocess.run(["ddrescue", "-d", "-b%d" % SECTOR, "-r3", disk.path, dd_img, dd_map],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        ours = fresh("ours.img")
        r = run(["image", disk.path, ours])
        check(r.returncode == 4, "image of a disk with bad sectors exits 4 (got %d: %s)" % (r.returncode, r.stderr.strip()))
        check(bad_blocks(ours + ".map") == bad_blocks(dd_map) == TEN_BAD,
              "the same bad sectors as ddrescue: %s / %s" % (bad_blocks(ours + ".map"), bad_blocks(dd_map)))
        a, b = read(ours), read(dd_img)
        check(len(a) == len(source) and a[:len(b)] == b and a[len(b):] == bytes(len(a) - len(b)),
              "the same bytes as ddrescue's image, zeros in the bad sectors")
        good = all(a[n * SECTOR:(n + 1) * SECTOR] == source[n * SECTOR:(n + 1) * SECTOR]
                   for n in range(len(source) // SECTOR) if n not in TEN_BAD)
        check(good, "every good sector holds the source's bytes")
        check("Secteurs illisibles : 10" in r.stdout, "the summary counts the bad sectors")

    # 2. Interrupted (SIGINT), then the same command again: the same files as one whole run, and
    #    no finished sector read again but those of track 0.
    whole = fresh("whole.img")
    with FailingDisk(bad=TEN_BAD, delay_ms=2) as disk:
        r = run(["image", disk.path, whole])
        check(r.returncode == 4, "uninterrupted run exits 4")
    for delay in (0.15, 0.6):
        log = os.path.join(WORK, "reads.log")
        part = fresh("part.img")
        with FailingDisk(bad=TEN_BAD, delay_ms=2, log=log) as disk:
            p = subprocess.Popen([CLI, "image", disk.path, part], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            time.sleep(delay)
            p.send_signal(signal.SIGINT)
            p.communicate(timeout=60)
            check(p.returncode == 130, "Ctrl-C after %.2f s exits 130 (got %d)" % (delay, p.returncode))
            check(subprocess.call(["ddrescuelog", "-t", part + ".map"], stdout=subprocess.DEVNULL) == 0,
                  "the interrupted mapfile is whole (ddrescuelog reads it)")
            done = finished_areas(part + ".map")
            open(log, "w").close()
            r = run(["image", disk.path, part])
            check(r.returncode == 4, "the same command goes on and exits 4 (got %d: %s)" % (r.returncode, r.stderr.strip()))
            again = []
            probes = 0
            for line in open(log):
                off, size, _ = line.split()
                off, size = int(off), int(size)
                # Opening a file looks once at its first bytes, to tell a container from a raw
                # image; that is no sector read.
                if off == 0 and size < SECTOR and probes == 0:
                    probes += 1
                    continue
                # Track 0 is read again first, to tell that the disk is the one the mapfile records.
                if off + size <= 18 * SECTOR:
                    continue
                again += [(off, size) for s, e in done if off < e and s < off + size]
            check(not again, "no finished sector read again (%d reads did: %s)" % (len(again), again[:3]))
        check(read(part) == read(whole), "the resumed image equals the uninterrupted one")
        check(map_body(part + ".map") == map_body(whole + ".map"), "the resumed mapfile equals the uninterrupted one")

    # 3. A weak sector (fails twice, then reads) is recovered by a later pass.
    with FailingDisk(weak={700: 2}) as disk:
        weak = fresh("weak.img")
        r = run(["image", disk.path, weak])
        check(r.returncode == 0 and read(weak) == source, "a weak sector is read by a later pass (exit %d)" % r.returncode)
    with FailingDisk(weak={700: 2}) as disk:
        once = fresh("once.img")
        r = run(["image", disk.path, once, "--passes", "1"])
        check(r.returncode == 4, "with one pass it stays bad (exit %d)" % r.returncode)

    # 4. Merge: two reads with different bad sectors make a complete image; a conflict is listed.
    reads = []
    for name, bad in (("a.img", [100, 101, 1200]), ("b.img", [2000, 2001])):
        with FailingDisk(bad=bad) as disk:
            path = fresh(name)
            check(run(["image", disk.path, path]).returncode == 4, "read %s has bad sectors" % name)
            reads.append(path)
    merged = fresh("merged.img")
    r = run(["merge"] + reads + ["-o", merged])
    check(r.returncode == 0 and read(merged) == source, "two reads merge into the whole disk (exit %d %s)" % (r.returncode, r.stderr.strip()))
    check(subprocess.call(["ddrescuelog", "-t", merged + ".map"], stdout=subprocess.DEVNULL) == 0, "ddrescuelog reads the merged mapfile")
    with open(reads[1], "r+b") as f:   # the second read got sector 50 otherwise
        f.seek(50 * SECTOR + 7)
        byte = f.read(1)
        f.seek(50 * SECTOR + 7)
        f.write(bytes([byte[0] ^ 0xFF]))
    conflict = fresh("conflict.img")
    r = run(["merge"] + reads + ["-o", conflict])
    check(r.returncode == 4 and "Conflit : secteur 50 " in r.stdout, "a conflict is listed and exits 4 (%d: %s)" % (r.returncode, r.stdout.strip()))
    check(read(conflict)[50 * SECTOR:51 * SECTOR] == source[50 * SECTOR:51 * SECTOR], "the first read's bytes are kept")
    r = run(["merge"] + reads + ["-o", conflict])
    check(r.returncode == 2, "an existing output needs --force (exit %d)" % r.returncode)

    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)


main()

#!/usr/bin/python3
"""A failing disk for the imaging tests: serves one read-only file, disk.img, with the bytes of an
image, through FUSE (fusepy), where chosen sectors fail the way a worn floppy does.

    failing_fs.py IMAGE MOUNTPOINT [--bad 3,17,400-401] [--weak 700:2,...] [--delay-ms N]
                  [--log FILE] [--sector-size 512]

--bad: these sectors always give EIO. --weak N:K: sector N gives EIO to its first K reads, then
reads. A read that touches a failing sector fails whole, as a drive's request does. --delay-ms:
each read waits that long first. --log: each read appends "offset size ok|eio" to FILE.
Runs in the foreground until unmounted (fusermount -u, umount) or SIGTERM.
"""
import argparse
import errno
import os
import stat
import sys
import threading
import time

try:
    import fusepy as fuse
except ImportError:
    try:
        import fuse
    except ImportError:
        sys.path.append("/usr/lib/python3/dist-packages")
        import fusepy as fuse


def sector_list(text):
    out = set()
    for item in filter(None, text.split(",")):
        a, _, b = item.partition("-")
        out.update(range(int(a), int(b or a) + 1))
    return out


class FailingDisk(fuse.Operations):
    def __init__(self, image, bad, weak, delay, log, sector):
        with open(image, "rb") as f:
            self.data = f.read()
        self.bad, self.weak, self.delay, self.sector = bad, dict(weak), delay, sector
        self.log = open(log, "a", buffering=1) if log else None
        self.mutex = threading.Lock()

    def getattr(self, path, fh=None):
        now = time.time()
        if path == "/":
            return {"st_mode": stat.S_IFDIR | 0o555, "st_nlink": 2, "st_ctime": now, "st_mtime": now, "st_atime": now}
        if path == "/disk.img":
            return {"st_mode": stat.S_IFREG | 0o444, "st_nlink": 1, "st_size": len(self.data),
                    "st_ctime": now, "st_mtime": now, "st_atime": now}
        raise fuse.FuseOSError(errno.ENOENT)

    def readdir(self, path, fh):
        return [".", "..", "disk.img"]

    def open(self, path, flags):
        if path != "/disk.img":
            raise fuse.FuseOSError(errno.ENOENT)
        if flags & (os.O_WRONLY | os.O_RDWR):
            raise fuse.FuseOSError(errno.EROFS)
        return 0

    def read(self, path, size, offset, fh):
        if self.delay:
            time.sleep(self.delay)
        with self.mutex:
            end = min(offset + size, len(self.data))
            failed = False
            for n in range(offset // self.sector, (max(end, offset + 1) - 1) // self.sector + 1):
                if n in self.bad:
                    failed = True
                elif self.weak.get(n, 0) > 0:
                    self.weak[n] -= 1
                    failed = True
            if self.log:
                self.log.write("%d %d %s\n" % (offset, size, "eio" if failed else "ok"))
            if failed:
                raise fuse.FuseOSError(errno.EIO)
            return self.data[offset:end]


def main():
    p = argparse.ArgumentParser()
    p.add_argument("image")
    p.add_argument("mountpoint")
    p.add_argument("--bad", default="")
    p.add_argument("--weak", default="")
    p.add_argument("--delay-ms", type=float, default=0)
    p.add_argument("--log")
    p.add_argument("--sector-size", type=int, default=512)
    a = p.parse_args()
    weak = {}
    for item in filter(None, a.weak.split(",")):
        n, _, k = item.partition(":")
        weak[int(n)] = int(k or 1)
    ops = FailingDisk(a.image, sector_list(a.bad), weak, a.delay_ms / 1000.0, a.log, a.sector_size)
    # direct_io: every read reaches us at the size asked, with no page cache or read-ahead
    # between, so a sector read once is read once and a failure is never hidden by the cache.
    fuse.FUSE(ops, a.mountpoint, foreground=True, nothreads=True, ro=True, direct_io=True)


if __name__ == "__main__":
    main()

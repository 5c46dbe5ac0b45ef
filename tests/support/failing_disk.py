"""A disk image served through FUSE by tests/data/failing_fs.py, whose reads of chosen sectors
fail with EIO as a failing drive's do (or slowly, as a worn one's), mounted for the time of a
with block. Mounting needs FUSE, which a machine may lack: NotMounted says why, and the test
then skips."""
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
FS = os.path.join(HERE, "..", "data", "failing_fs.py")
# fusepy is Debian's package: the system's interpreter has it where another one may not.
PY = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


class NotMounted(Exception):
    pass


def unavailable():
    """Why no failing disk can be mounted on this machine, or None when FUSE and fusepy are there."""
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse"
    if subprocess.call([PY, "-c", "import sys; sys.path.append('/usr/lib/python3/dist-packages'); import fusepy"],
                       stderr=subprocess.DEVNULL) != 0:
        return "python3-fusepy is not installed"
    return None


class FailingDisk:
    def __init__(self, source, mnt, bad=(), weak=None, delay_ms=0, log=None):
        os.makedirs(mnt, exist_ok=True)
        self.mnt = mnt
        self.args = [PY, FS, source, mnt, "--bad", ",".join(map(str, bad)), "--delay-ms", str(delay_ms)]
        if weak:
            self.args += ["--weak", ",".join("%d:%d" % kv for kv in weak.items())]
        if log:
            self.args += ["--log", log]
        self.path = os.path.join(mnt, "disk.img")
        self.proc = None

    def mount(self):
        self.proc = subprocess.Popen(self.args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        for _ in range(100):
            if os.path.ismount(self.mnt):
                return self
            if self.proc.poll() is not None:
                break
            time.sleep(0.05)
        err = self.proc.stderr.read().decode(errors="replace") if self.proc.poll() is not None else ""
        self.unmount()
        raise NotMounted((err.strip().splitlines() or ["no mount after 5 s"])[-1])

    def unmount(self):
        if os.path.ismount(self.mnt):
            for cmd in (["fusermount", "-u", self.mnt], ["fusermount3", "-u", self.mnt], ["umount", self.mnt]):
                if shutil.which(cmd[0]) and subprocess.call(cmd, stderr=subprocess.DEVNULL) == 0:
                    break
        if self.proc is None:
            return
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()

    def __enter__(self):
        return self.mount()

    def __exit__(self, *exc):
        self.unmount()

"""What the whole-process tests of dravine-cli share: running the program, the mtools
environment, reading files back, and a floppy image made by mkfs.fat and filled by mcopy."""
import hashlib
import os
import shutil
import subprocess


def mtools_env(**extra):
    """The environment for mtools (and for the program, so that both read the same dates)."""
    return dict(os.environ, MTOOLS_SKIP_CHECK='1', **extra)


def run_cli(cli, *args, timeout=60, **kw):
    return subprocess.run([cli, *args], capture_output=True, timeout=timeout, **kw)


def digest(path):
    with open(path, 'rb') as f:
        return hashlib.sha256(f.read()).hexdigest()


def read(path):
    with open(path, 'rb') as f:
        return f.read()


def mtype(img, path, env):
    return subprocess.run(['mtype', '-i', img, '::' + path], capture_output=True, env=env, check=True).stdout


def make_image(work, name, kilobytes, files, env, before_copy=None, after_copy=None):
    """WORK/NAME.img: a floppy of KILOBYTES made by mkfs.fat, filled by mcopy -s -m from a folder
    of files given as (path, bytes, mtime as touch -d takes it). before_copy and after_copy get
    the image's path, to place or remove more entries around the copy."""
    src = os.path.join(work, name + '-src')
    shutil.rmtree(src, ignore_errors=True)
    for path, data, when in files:
        full = os.path.join(src, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'wb') as f:
            f.write(data)
        subprocess.run(['touch', '-d', when, full], check=True, env=env)
    img = os.path.join(work, name + '.img')
    if os.path.exists(img):
        os.remove(img)
    subprocess.run(['mkfs.fat', '-C', '-n', 'TEST', '--invariant', img, str(kilobytes)], check=True,
                   capture_output=True, env=env)
    if before_copy:
        before_copy(img)
    subprocess.run(['mcopy', '-s', '-m', '-i', img, *[os.path.join(src, e) for e in sorted(os.listdir(src))], '::'],
                   check=True, env=env)
    if after_copy:
        after_copy(img)
    return img

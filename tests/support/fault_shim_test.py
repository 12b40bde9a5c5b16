#!/usr/bin/env python3
"""Checks the fault library (fault_shim.c) from outside: each case runs a
small Python program under LD_PRELOAD with KV_FAULT rules in a temporary
folder and looks at what the calls returned.

Usage: fault_shim_test.py PATH/TO/libkv_fault_shim.so
"""

import os
import subprocess
import sys
import tempfile
import textwrap

# The child program: makes the calls of its script and prints one word per
# call, "ok" or the errno name.
PRELUDE = textwrap.dedent("""\
    import errno, os, sys, time
    def call(f, *args, **kwargs):
        try:
            f(*args, **kwargs)
            print("ok")
        except OSError as e:
            print(errno.errorcode[e.errno])
    os.chdir(sys.argv[1])
    """)

# (name, KV_FAULT, script after the prelude, expected words)
CASES = [
    ("open fails on a matching path only", "open:a.txt:EACCES",
     "call(os.open, 'a.txt', os.O_RDONLY)\ncall(os.open, '.', os.O_RDONLY)",
     ["EACCES", "ok"]),
    ("relative paths and openat are made absolute", "open:/sub/b:ENOENT:1:1",
     "os.mkdir('sub'); open('sub/b', 'w').close(); d = os.open('sub', os.O_RDONLY)\n"
     "call(os.open, 'b', os.O_RDONLY, 0, dir_fd=d)",
     ["ENOENT"]),
    ("read and pread by the path the descriptor was opened with", "read:a.txt:EIO",
     "fd = os.open('a.txt', os.O_RDONLY)\ncall(os.read, fd, 5)\ncall(os.pread, fd, 5, 0)",
     ["EIO", "EIO"]),
    ("write and pwrite", "write:a.txt:ENOSPC",
     "fd = os.open('a.txt', os.O_WRONLY)\ncall(os.write, fd, b'x')\ncall(os.pwrite, fd, b'x', 0)",
     ["ENOSPC", "ENOSPC"]),
    ("a descriptor not opened through the library is found in /proc", "read:a.txt:EIO",
     "fd = os.open('a.txt', os.O_RDONLY)\nfd2 = os.dup(fd)\ncall(os.read, fd2, 5)",
     ["EIO"]),
    ("COUNT and SKIP", "read:a.txt:EIO:2:1",
     "fd = os.open('a.txt', os.O_RDONLY)\n" + "call(os.pread, fd, 1, 0)\n" * 4,
     ["ok", "EIO", "EIO", "ok"]),
    ("fsync, fdatasync", "fsync:a.txt:EIO;fdatasync:a.txt:EROFS",
     "fd = os.open('a.txt', os.O_RDWR)\ncall(os.fsync, fd)\ncall(os.fdatasync, fd)",
     ["EIO", "EROFS"]),
    ("a failed close closes all the same", "close:a.txt:EIO",
     "fd = os.open('a.txt', os.O_RDONLY)\ncall(os.close, fd)\ncall(os.close, fd)",
     ["EIO", "EBADF"]),
    ("copy_file_range by its source or its target",
     "copy_file_range_in:a.txt:EIO:1;copy_file_range_out:c.txt:EXDEV:1",
     "i = os.open('a.txt', os.O_RDONLY)\no = os.open('c.txt', os.O_WRONLY | os.O_CREAT)\n"
     "call(os.copy_file_range, i, o, 5)\ncall(os.copy_file_range, i, o, 5)\n"
     "call(os.copy_file_range, i, o, 5)",
     ["EIO", "EXDEV", "ok"]),
    ("copy_file_range by either side", "copy_file_range:c.txt:EIO",
     "a = os.open('a.txt', os.O_RDONLY)\nc = os.open('c.txt', os.O_RDWR | os.O_CREAT)\n"
     "d = os.open('d.txt', os.O_RDWR | os.O_CREAT)\ncall(os.copy_file_range, a, c, 5)\n"
     "call(os.copy_file_range, c, d, 5)\ncall(os.copy_file_range, a, d, 5)",
     ["EIO", "EIO", "ok"]),
    ("sendfile reads its source and writes its target", "read:a.txt:EIO:1;write:c.txt:ENOSPC:1",
     "i = os.open('a.txt', os.O_RDONLY)\no = os.open('c.txt', os.O_WRONLY | os.O_CREAT)\n"
     "call(os.sendfile, o, i, None, 5)\ncall(os.sendfile, o, i, None, 5)\n"
     "call(os.sendfile, o, i, None, 5)",
     ["EIO", "ENOSPC", "ok"]),
    ("rename by either name, unlink, mkdir", "rename:d.txt:EXDEV;unlink:a.txt:EPERM;mkdir:new:EROFS",
     "call(os.rename, 'a.txt', 'd.txt')\ncall(os.unlink, 'a.txt')\ncall(os.mkdir, 'new')\n"
     "call(os.rename, 'a.txt', 'e.txt')",
     ["EXDEV", "EPERM", "EROFS", "ok"]),
    ("delay holds the call up, then makes it", "read:a.txt:delay300000",
     "fd = os.open('a.txt', os.O_RDONLY)\nt = time.monotonic()\ncall(os.read, fd, 5)\n"
     "print('slow' if time.monotonic() - t >= 0.3 else 'fast')",
     ["ok", "slow"]),
    ("recreate makes an O_TRUNC open a new file", "open:a.txt:recreate",
     "before = os.stat('a.txt').st_ino\nos.link('a.txt', 'keep.txt')\n"
     "fd = os.open('a.txt', os.O_WRONLY | os.O_CREAT | os.O_TRUNC)\n"
     "print('new' if os.fstat(fd).st_ino != before else 'same')\n"
     "print(open('keep.txt', 'rb').read().decode())",
     ["new", "hello"]),
    ("a bad rule is reported and ignored", "read:a.txt:EWHAT;bogus:a.txt:EIO",
     "fd = os.open('a.txt', os.O_RDONLY)\ncall(os.read, fd, 5)",
     ["ok"]),
]


def main(argv):
    if len(argv) != 2:
        print("usage: fault_shim_test.py PATH/TO/libkv_fault_shim.so", file=sys.stderr)
        return 2
    shim = os.path.abspath(argv[1])
    failed = 0
    for name, rules, script, expected in CASES:
        with tempfile.TemporaryDirectory(prefix="kv-fault-") as folder:
            with open(os.path.join(folder, "a.txt"), "wb") as f:
                f.write(b"hello")
            env = dict(os.environ, LD_PRELOAD=shim, KV_FAULT=rules)
            env.pop("KV_FAULT_LOG", None)
            p = subprocess.run([sys.executable, "-c", PRELUDE + script, folder], env=env,
                               capture_output=True, text=True, timeout=60)
            got = p.stdout.split()
            if p.returncode != 0 or got != expected:
                failed += 1
                print(f"FAIL {name}: expected {expected}, got {got} (exit {p.returncode})"
                      f"\n{p.stderr.strip()}")
            else:
                print(f"ok   {name}")
    print(f"{len(CASES) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

#!/usr/bin/env python3
"""Run by hand: the install-path finder swfind over a generated home of 200,000 entries, beside
`find -L` with the same pruning and first-match test.

    python3 bench/swfind_tree.py BUILD_DIR [ROUNDS]

The program is BUILD_DIR/src/tools/swfind. In a temporary folder it lays out a home of
ENTRIES entries (folders of 50 files, three levels deep, some named lib* and doc* that the search
passes over, one symbolic link back to the home) and a password file whose account "oracle" has
that home. swfind runs in a mount namespace of its own (`unshare -m`) with that file bound over
/etc/passwd, so the real program reads it. Two cases: nothing to find (the whole home is walked,
"ORACLE|NULL") and bin/tnsping in the last folder laid out. Each is timed ROUNDS times (default
5) for swfind and for find; the median wall time in ms and the ratio are printed, and the
openat calls of one swfind run (strace -c) beside the number of files it did not open.
Build without sanitizers: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

ENTRIES = 200000
PRUNE = ["doc", "man", "help", "include", "manual", "locale", "samples", "udataobj", "cobinclude", "lib"]


def lay(home):
    """Folders a/b/c of 50 files each until ENTRIES entries exist; returns (folders, files)."""
    count = folders = files = 0
    i = 0
    while count < ENTRIES:
        name = ("lib%d" if i % 97 == 0 else "doc%d" if i % 89 == 0 else "d%d") % i
        leaf = os.path.join(home, "top%d" % (i // 400), "mid%d" % (i // 20), name)
        os.makedirs(leaf, exist_ok=True)
        for k in range(50):
            with open(os.path.join(leaf, "f%d.dat" % k), "w"):
                pass
        count += 51
        folders += 1
        files += 50
        i += 1
    os.symlink("../..", os.path.join(home, "top0", "mid0", "loop"))
    return folders, files, leaf


def median_ms(cmd, rounds):
    times = []
    out = b""
    for _ in range(rounds):
        t = time.monotonic()
        out = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
        times.append((time.monotonic() - t) * 1000.0)
    return statistics.median(times), out.decode().strip()


def main():
    build = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    program = os.path.join(os.path.abspath(build), "src/tools/swfind")
    with tempfile.TemporaryDirectory() as tmp:
        home = os.path.join(tmp, "home", "oracle")
        folders, files, last = lay(home)
        passwd = os.path.join(tmp, "passwd")
        with open(passwd, "w") as f:
            f.write("root:x:0:0:root:/root:/bin/sh\noracle:x:500:500::%s:/bin/sh\n" % home)
        ours = ["unshare", "-m", "sh", "-c", "mount --bind '%s' /etc/passwd && exec '%s'" % (passwd, program)]
        prune = []
        for p in PRUNE:
            prune += (["-o"] if prune else []) + ["-name", p + "*"]
        theirs = ["find", "-L", home, "("] + prune + [")", "-prune", "-o", "-path", "*bin/tnsping*", "-print", "-quit"]
        print("home: %d folders, %d files" % (folders, files))
        for case in ("nothing to find", "tnsping in the last folder"):
            if case != "nothing to find":
                os.makedirs(os.path.join(last, "bin"))
                open(os.path.join(last, "bin", "tnsping"), "w").close()
            a, out_a = median_ms(ours, rounds)
            b, out_b = median_ms(theirs, rounds)
            if case == "nothing to find":
                trace = subprocess.run(["strace", "-f", "-c", "-e", "trace=openat,open"] + ours,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.PIPE).stderr.decode()
                calls = [l for l in trace.splitlines() if l.strip().endswith("openat")]
                print("openat of one whole walk: %s (files not opened: %d)" %
                      (calls[0].split()[3] if calls else "?", files))
            print("%-28s swfind %8.1f ms  find %8.1f ms  ratio %.2f  [%s] [%s]" % (case, a, b, a / b, out_a, out_b))


if __name__ == "__main__":
    main()

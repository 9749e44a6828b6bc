#!/usr/bin/env python3
"""Run by hand: the configuration setter beside `sed -i`, the terminal runner beside `script`.

    python3 bench/install_tools.py BUILD_DIR [RUNS]

The programs are taken from BUILD_DIR/src/tools (confset, ptyrun). In a temporary folder it
measures, as the median wall time of RUNS runs (default 5) each:
  - Confset setting the key on line 50,000 of a 100,000-line file, beside
    sed -i 's/^\\([ \\t]*\\)KEY=.*/\\1KEY=VALUE/' on the same file (both replace it whole);
  - ptyrun relaying 100 MB (cat of a 100 MB text file) to a file, beside
    script -qc CMD /dev/null doing the same.
Build without sanitizers: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time


def median_time(argv, runs, **kw):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        subprocess.run(argv, check=True, **kw)
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    confset = os.path.join(build, "src/tools/confset")
    ptyrun = os.path.join(build, "src/tools/ptyrun")
    with tempfile.TemporaryDirectory() as tmp:
        conf = os.path.join(tmp, "big.conf")
        with open(conf, "w") as f:
            for i in range(100000):
                f.write("KEY%d=value %d of the settings file\n" % (i, i))
        ours = median_time([confset, "KEY50000=changed", conf], runs, stdout=subprocess.DEVNULL)
        theirs = median_time(["sed", "-i", r"s/^\([ \t]*\)KEY50000=.*/\1KEY50000=changed/", conf], runs)
        print("confset 100,000 lines: %.1f ms   sed -i: %.1f ms   ratio %.2f" % (ours * 1e3, theirs * 1e3, ours / theirs))

        big = os.path.join(tmp, "big.txt")
        line = b"0123456789abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ012345678901234567\n"
        with open(big, "wb") as f:
            for _ in range(100 * 1000 * 1000 // len(line)):
                f.write(line)
        out = os.path.join(tmp, "out")
        with open(out, "wb") as sink:
            ours = median_time([ptyrun, "cat", big], runs, stdout=sink, stdin=subprocess.DEVNULL)
            theirs = median_time(["script", "-qc", "cat " + big, "/dev/null"], runs, stdout=sink,
                                 stdin=subprocess.DEVNULL, env=dict(os.environ, SHELL="/bin/sh"))
        print("ptyrun 100 MB: %.0f ms   script -qc: %.0f ms   ratio %.2f" % (ours * 1e3, theirs * 1e3, ours / theirs))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Run by hand: utils/ETC/hosts_update.sh against `grep -c` over the same hosts file, in CPU time.

    python3 bench/hosts_update_cpu.py [--runs 40] [--lines 0,10000,40000] [SCRIPT...]

For each size N a hosts file of N lines "10.x.y.z<TAB>host-i host-i.example" is laid out in a
temporary root (ORV_HOST_ROOT), and each SCRIPT (default: the shipped hosts_update.sh) is run
RUNS times as `SCRIPT 192.0.2.80 "web-01 web-01.example"`, the file put back before every run,
then `grep -c host` over the same file RUNS times. Each run is timed by the CPU time (user +
system) of the children that ended, from getrusage(RUSAGE_CHILDREN) before and after it, so the
figures hold on a loaded machine where wall time is mostly waiting. Prints the median per
script and per size, and its ratio to grep's median. Several SCRIPTs compare forms in one run.
"""
import argparse
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
SHIPPED = os.path.join(HERE, "..", "dist", "tree", "utils", "ETC", "hosts_update.sh")


def children_ms():
    r = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (r.ru_utime + r.ru_stime) * 1000.0


def timed(argv, env, before=None, ok=(0,)):
    """Median CPU ms of the children over the runs of argv; before() runs ahead of each; an exit
    status outside ok ends the bench."""
    times = []
    for _ in range(RUNS):
        if before is not None:
            before()
        t0 = children_ms()
        r = subprocess.run(argv, env=env, stdout=subprocess.DEVNULL)
        times.append(children_ms() - t0)
        if r.returncode not in ok:
            raise SystemExit("%s ended with %d" % (argv[0], r.returncode))
    return statistics.median(times)


def lay(path, lines):
    with open(path, "w") as f:
        for i in range(lines):
            f.write("10.%d.%d.%d\thost-%d host-%d.example\n" % (i >> 16 & 255, i >> 8 & 255, i & 255, i, i))


def main():
    global RUNS
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--runs", type=int, default=40)
    parser.add_argument("--lines", default="0,10000,40000")
    parser.add_argument("scripts", nargs="*", default=[SHIPPED])
    args = parser.parse_args()
    RUNS = args.runs
    work = tempfile.mkdtemp(prefix="orv-hosts-")
    try:
        os.makedirs(os.path.join(work, "etc"))
        hosts = os.path.join(work, "etc", "hosts")
        fixture = os.path.join(work, "hosts.fixture")
        env = dict(os.environ, ORV_HOST_ROOT=work)
        print("%-8s %-40s %10s %10s %6s" % ("lines", "script", "script ms", "grep ms", "ratio"))
        for lines in (int(n) for n in args.lines.split(",")):
            lay(fixture, lines)
            restore = lambda: shutil.copyfile(fixture, hosts)  # noqa: E731
            restore()
            grep = timed(["grep", "-c", "host", hosts], env, ok=(0, 1))  # 1: no line counted
            for script in args.scripts:
                ms = timed([script, "192.0.2.80", "web-01 web-01.example"], env, restore)
                print("%-8d %-40s %10.2f %10.2f %6.1f" % (lines, os.path.basename(script)[:40], ms, grep,
                                                          ms / grep if grep > 0 else 0.0))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


RUNS = 40

if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A manager's command run on the host through the master agent ("2.4"), timed by hand.

Run by hand (not a test), on a Release build without sanitizers:

    python3 bench/cmdaction.py --build build-rel [--runs 15] [--jobs 100] [--seconds 20] [--gap 0]

Installs the build into a temporary tree, starts both agents and opens one manager session to
the master (process id 2). Then:
- latency: RUNS SETs of the command `true` (time-out 10 s, exit code asked), one after another,
  each timed from the SET to the master's unasked answer (no SET response comes for an accepted
  SET); prints p50, p90 and max against the goal: p50 within the runner's 1 s pause + 300 ms;
- load: JOBS SETs of `sleep 30` (time-out 60 s) at once; a SET that finds every slot busy is
  answered at once with the ordinary SET response and counts as refused. Once the jobs run, the
  master's CPU (utime + stime of all its threads, from /proc) over SECONDS, as a share of one
  core, against the goal: under 1% of a core; the same over IDLE_SECONDS without jobs before,
  for comparison. Every job's answer is then awaited.

The load of the machine (/proc/loadavg) is printed at the start and around each measurement.
Commands left running in the tree at the end (found by their working folder) are killed by pid.
"""
import argparse
import os
import random
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "latency"))
import latency  # noqa: E402
import qap_client  # noqa: E402
from qap_peer import HEADER, binding, packet, parse_bindings, value_bytes  # noqa: E402  (path set by pipeline)

FLOOR_S = 1.0  # the runner's own pause before it reports a command's end
LATENCY_GOAL_S = FLOOR_S + 0.3
CPU_GOAL = 0.01  # share of one core


def load():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Tree(qap_client.AgentTree):
    """The agent tree, installed by running a copy of the build's install script whose install
    list is written into the temporary folder: the build folder is only read."""

    def install(self):
        top = os.path.join(self.build, "cmake_install.cmake")
        if not os.path.exists(top):
            return False
        with open(top) as f:
            text = f.read()
        work = os.path.dirname(self.root)
        manifest = 'file(WRITE "%s/${CMAKE_INSTALL_MANIFEST}"' % self.build
        if text.count(manifest) != 1:
            return False
        text = text.replace(manifest, 'file(WRITE "%s/${CMAKE_INSTALL_MANIFEST}"' % work)
        script = os.path.join(work, "install.cmake")
        with open(script, "w") as f:
            f.write(text)
        r = subprocess.run(["cmake", "-DCMAKE_INSTALL_PREFIX=" + self.root, "-P", script],
                           stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
        if r.returncode != 0:
            return False
        if not all(os.path.exists(self.program(p)) for p in ("Orvane", "TAVAgent")):
            return False
        self._configure()
        return True


class Manager:
    """One manager session to the master, blocking reads; alive checks are sent back."""

    def __init__(self, port, key):
        self.client = qap_client.QapClient("127.0.0.1", port, key, "2.4.1.0", pid=2)
        self.buf = bytearray()

    def connect(self, seconds):
        deadline = time.time() + seconds
        while True:
            try:
                self.client.connect()
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.2)
        self.sock = self.client.sock
        self.sock.setblocking(True)

    def set(self, req, command, timeout, exit_code=False):
        body = binding("2.4.1.0", 4, command.encode()) + binding("2.4.2.0", 66, value_bytes(66, str(timeout)))
        if exit_code:
            body += binding("2.4.3.0", 2, b"\0")
        self.sock.sendall(packet(1, 2, 8, req, bindings=body))

    def read(self, deadline):
        """The next message other than an alive check as (request id, error status, bindings),
        or None at the deadline."""
        while True:
            while len(self.buf) < HEADER or len(self.buf) < int.from_bytes(self.buf[1:5], "big"):
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.sock.settimeout(left)
                try:
                    chunk = self.sock.recv(1 << 16)
                except TimeoutError:
                    return None
                if not chunk:
                    raise OSError("the master agent closed the session")
                self.buf += chunk
            total = int.from_bytes(self.buf[1:5], "big")
            raw = bytes(self.buf[:total])
            del self.buf[:total]
            if raw[10] == 1:
                if raw[9] != 1:
                    self.sock.sendall(raw)
                continue
            return int.from_bytes(raw[11:15], "big"), raw[15], parse_bindings(raw[HEADER:])


def is_answer(vbs, bin_folder):
    """True for a job's answer (its first binding is the script path under Orvane/bin), false
    for a SET response (which repeats the SET's command)."""
    return bool(vbs) and vbs[0][2].startswith((bin_folder + "zv_cmd_").encode())


def commands_in(root):
    """Pids of the processes whose working folder lies in the tree, but for the agents."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            cwd = os.readlink("/proc/%s/cwd" % name)
        except OSError:
            continue
        if cwd == root or cwd.startswith(root + "/"):
            found.append(int(name))
    return found


def cmdline(pid):
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            return f.read().split(b"\0")[:-1]
    except OSError:
        return []


def percentile(xs, q):
    xs = sorted(xs)
    return xs[min(len(xs) - 1, max(0, int(round(q * len(xs) + 0.5)) - 1))]


def latency_part(mgr, runs, gap, bin_folder):
    times = []
    for n in range(runs):
        req = 1000 + n
        if gap > 0:
            time.sleep(random.uniform(0, gap))
        t0 = time.monotonic()
        mgr.set(req, "true", 10, exit_code=True)
        while True:
            got = mgr.read(t0 + 30)
            if got is None:
                raise SystemExit("no answer to the SET of `true` %d within 30 s" % req)
            if got[0] != req:
                continue
            if not is_answer(got[2], bin_folder):
                raise SystemExit("SET %d got a SET response (error status %d) instead of an answer" % (req, got[1]))
            break
        times.append(time.monotonic() - t0)
        vbs = got[2]
        if len(vbs) != 4 or int.from_bytes(vbs[2][2], "big") != 0 or vbs[3][2] != b"":
            raise SystemExit("answer %d: not exit code 0 and no output: %r" % (req, vbs))
    p50 = statistics.median(times)
    print("latency: %d SETs of `true`%s, SET to answer: p50 %.0f ms, p90 %.0f ms, max %.0f ms (min %.0f ms)"
          % (runs, " (a pause of 0-%.1f s before each)" % gap if gap > 0 else "", p50 * 1e3, percentile(times, 0.9) * 1e3, max(times) * 1e3, min(times) * 1e3))
    print("  goal: p50 within %.0f ms (the runner's %.0f s pause + 300 ms): %s"
          % (LATENCY_GOAL_S * 1e3, FLOOR_S, "met" if p50 <= LATENCY_GOAL_S else "NOT met"), flush=True)
    return p50


def load_part(mgr, tree, jobs, seconds, idle, bin_folder):
    master = tree.procs["Orvane"].pid
    if idle > 0:
        c0, t0 = latency.cpu_seconds([master]), time.monotonic()
        while mgr.read(t0 + idle) is not None:
            pass
        used, wall = latency.cpu_seconds([master]) - c0, time.monotonic() - t0
        print("load: master CPU over %.1f s without jobs: %.2f s, %.3f%% of a core" % (wall, used, 100 * used / wall))
    base = 5000
    for n in range(jobs):
        mgr.set(base + n, "sleep 30", 60)
    sent = time.monotonic()
    refused, answered = set(), set()
    # Accepted SETs get nothing now; refused ones get their SET response at once.
    sleeping = []
    deadline = sent + 15
    while time.monotonic() < deadline:
        got = mgr.read(time.monotonic() + 0.5)
        if got is not None and base <= got[0] < base + jobs:
            (answered if is_answer(got[2], bin_folder) else refused).add(got[0])
        sleeping = [p for p in commands_in(tree.root) if cmdline(p) == [b"sleep", b"30"]]
        if len(sleeping) + len(refused) >= jobs:
            break
    accepted = jobs - len(refused)
    print("load: %d SETs of `sleep 30` sent at once: %d accepted, %d refused as every slot was busy; "
          "%d commands running %.1f s after the SETs" % (jobs, accepted, len(refused), len(sleeping),
                                                         time.monotonic() - sent))
    time.sleep(1)
    print("  load average before the CPU window: %s" % load())
    c0, t0 = latency.cpu_seconds([master]), time.monotonic()
    while time.monotonic() - t0 < seconds:
        got = mgr.read(t0 + seconds)
        if got is not None and base <= got[0] < base + jobs:
            (answered if is_answer(got[2], bin_folder) else refused).add(got[0])
    used, wall = latency.cpu_seconds([master]) - c0, time.monotonic() - t0
    still = [p for p in commands_in(tree.root) if cmdline(p) == [b"sleep", b"30"]]
    share = used / wall
    print("  master CPU over %.1f s with the jobs waiting: %.2f s, %.3f%% of a core "
          "(%d commands still running at its end, %d answered early)"
          % (wall, used, 100 * share, len(still), len(answered)))
    print("  load average after: %s" % load())
    print("  goal: under %.0f%% of a core: %s" % (100 * CPU_GOAL, "met" if share < CPU_GOAL else "NOT met"),
          flush=True)
    deadline = time.monotonic() + 45
    while len(answered) < accepted and time.monotonic() < deadline:
        got = mgr.read(deadline)
        if got is None:
            break
        if base <= got[0] < base + jobs and is_answer(got[2], bin_folder):
            answered.add(got[0])
    print("  answers to the accepted jobs: %d of %d, the last %.1f s after the SETs"
          % (len(answered), accepted, time.monotonic() - sent))
    return share


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build-rel"), help="Release build folder")
    parser.add_argument("--runs", type=int, default=15, help="SETs of `true`, one after another")
    parser.add_argument("--jobs", type=int, default=100, help="SETs of `sleep 30` at once (0: no load part)")
    parser.add_argument("--seconds", type=float, default=20, help="CPU window with the jobs running")
    parser.add_argument("--gap", type=float, default=0,
                        help="a random pause of 0 to GAP seconds before each SET of `true` (default none)")
    parser.add_argument("--idle-seconds", type=float, default=10,
                        help="CPU window without jobs before the load, for comparison (0: none)")
    parser.add_argument("--manager-key", default="bench-manager-key")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    print("load average at the start: %s (%d CPUs)" % (load(), os.cpu_count()), flush=True)

    work = tempfile.mkdtemp(prefix="orv-cmdaction-")
    tree = Tree(work, os.path.abspath(args.build), args.manager_key)
    try:
        if not tree.install():
            print("could not install the agents from %s (not built, or no install script there)" % args.build)
            return 1
        tree.start()
        mgr = Manager(tree.port, args.manager_key)
        mgr.connect(30)
        bin_folder = os.path.join(tree.root, "Orvane", "bin") + "/"
        slots = re.search(r"^MAX_JOB_COUNT=(\d+)", open(os.path.join(tree.root, "Orvane", "conf",
                                                                     "MasterAgent.conf")).read(), re.M)
        print("master pid %d; the labor's slots: %s" % (tree.procs["Orvane"].pid,
                                                        slots.group(1) if slots else "100 (MAX_JOB_COUNT unset)"))
        latency_part(mgr, args.runs, args.gap, bin_folder)
        if args.jobs > 0:
            load_part(mgr, tree, args.jobs, args.seconds, args.idle_seconds, bin_folder)
        mgr.client.close()
    finally:
        tree.stop()
        for agent, proc in tree.procs.items():
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        left = commands_in(tree.root)
        for pid in left:
            try:
                os.kill(pid, signal.SIGKILL)
            except OSError:
                pass
        if left:
            print("killed %d commands left in the tree" % len(left))
        if args.keep:
            print("kept %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Idle cost of the agents beside snmpd and zabbix_agentd, on 127.0.0.1.

Run by hand (not a test), on a Release build without sanitizers, as for latency.py:

    python3 bench/latency/idle.py --build build-rel [--seconds 120] [--master-setting KEY=VALUE ...]

Both agents run in a temporary tree with one manager session to the master agent that stays
open and idle (one GET first, to know the relay is up); snmpd and zabbix_agentd run as
latency.py starts them, without requests. After a settling pause, over the same seconds for all:
- CPU: utime + stime from /proc, as a share of one core;
- wake-ups per second: the voluntary context switches of every thread (each is a sleep that
  ended), from /proc/PID/task/*/status.
With --threads, each thread of the two agents on a line of its own (wake-ups per second and CPU
from /proc/PID/task/TID/schedstat), and with --stacks each thread's stack at the end (gdb), to
tell which code a thread that still wakes runs.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import latency  # noqa: E402
import qap_client  # noqa: E402


def wakeups(pid):
    """Voluntary context switches of every thread of the process (0 when it is gone)."""
    total = 0
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return 0
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
        except (OSError, ValueError):
            pass
    return total


def thread_counts(pid):
    """{tid: (voluntary switches, CPU nanoseconds)} of every thread of the process."""
    out = {}
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return out
    for task in tasks:
        try:
            woke = 0
            with open("/proc/%d/task/%s/status" % (pid, task)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        woke = int(line.split()[1])
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                ns = int(f.read().split()[0])
            out[int(task)] = (woke, ns)
        except (OSError, ValueError, IndexError):
            pass
    return out


def print_threads(name, pid, before, after, wall):
    rows = []
    for tid, (woke, ns) in after.items():
        w0, n0 = before.get(tid, (0, 0))
        rows.append((tid, (woke - w0) / wall, (ns - n0) / 1e6))
    rows.sort(key=lambda r: -r[1])
    for tid, rate, ms in rows:
        print("  %-8s thread %7d%s: wake-ups %6.2f/s  CPU %8.2f ms"
              % (name, tid, " (main)" if tid == pid else "", rate, ms))


def print_stacks(pid):
    r = subprocess.run(["gdb", "-p", str(pid), "-batch", "-ex", "thread apply all bt 25"],
                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    print(r.stdout)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(latency.TOP, "build-rel"), help="Release build folder")
    parser.add_argument("--seconds", type=float, default=120)
    parser.add_argument("--settle", type=float, default=15, help="seconds left to the start-up before measuring")
    parser.add_argument("--oid", default="4.3.10.0")
    parser.add_argument("--manager-key", default="bench-manager-key")
    parser.add_argument("--log-mode", default="ERROR")
    parser.add_argument("--cpu-str-gather", type=int, default=None)
    parser.add_argument("--master-setting", action="append", default=[], metavar="KEY=VALUE",
                        help="a further line of the master agent's settings file (repeatable), e.g. "
                             "SERVER_HEALTH_CHECK=1,1,1,1")
    parser.add_argument("--snmp-oid", default="1.3.6.1.4.1.2021.10.1.3.1")
    parser.add_argument("--zabbix-key", default="system.cpu.load")
    parser.add_argument("--zabbix-agents", type=int, default=3)
    parser.add_argument("--threads", action="store_true", help="wake-ups and CPU of each agent thread")
    parser.add_argument("--stacks", action="store_true", help="each agent thread's stack at the end (gdb)")
    args = parser.parse_args()

    root = tempfile.mkdtemp(prefix="orv-idle-")
    watched = []  # (name, pid)
    cleanup = []
    try:
        work = os.path.join(root, "ours")
        os.makedirs(work)
        tree = qap_client.AgentTree(work, os.path.abspath(args.build), args.manager_key, args.log_mode,
                                    args.cpu_str_gather, args.master_setting)
        if tree.install():
            tree.start()
            cleanup.append(tree.stop)
            client = qap_client.QapClient("127.0.0.1", tree.port, args.manager_key, args.oid)
            if client.wait_ready(30):
                cleanup.append(client.close)
                for agent in ("Orvane", "TAVAgent"):
                    watched.append((agent, tree.procs[agent].pid))
            else:
                print("the agents did not answer a relayed GET: skipped")
        else:
            print("the agents are not built in %s: skipped" % args.build)
        for name, starter in (("snmpd", latency.run_snmpd), ("zabbix", latency.run_zabbix)):
            work = os.path.join(root, name)
            os.makedirs(work)
            started = starter(work, args)
            if started is None:
                continue
            proc, client, pids_of = started
            client.close()
            cleanup.append(lambda p=proc: latency.stop(p))
            for pid in pids_of():
                watched.append((name, pid))
        time.sleep(args.settle)
        names = sorted(set(n for n, _ in watched), key=[n for n, _ in watched].index)
        before = {n: (latency.cpu_seconds([p for m, p in watched if m == n]),
                      sum(wakeups(p) for m, p in watched if m == n)) for n in names}
        ours = [(n, p) for n, p in watched if n in ("Orvane", "TAVAgent")]
        threads_before = {p: thread_counts(p) for _, p in ours}
        t0 = time.monotonic()
        time.sleep(args.seconds)
        wall = time.monotonic() - t0
        threads_after = {p: thread_counts(p) for _, p in ours}
        cpu = {}
        for n in names:
            pids = [p for m, p in watched if m == n]
            used = latency.cpu_seconds(pids) - before[n][0]
            woke = sum(wakeups(p) for p in pids) - before[n][1]
            cpu[n] = used
            print("%-8s idle %3.0f s: CPU %6.3f%% of a core (%.2f s)  wake-ups %7.2f/s"
                  % (n, wall, 100 * used / wall, used, woke / wall), flush=True)
        if "Orvane" in cpu and "TAVAgent" in cpu:
            both = cpu["Orvane"] + cpu["TAVAgent"]
            print("both agents: CPU %6.3f%% of a core" % (100 * both / wall))
            for other in ("zabbix", "snmpd"):
                if other in cpu and cpu[other] > 0:
                    print("  both agents / %s: %5.2fx" % (other, both / cpu[other]))
        if args.threads:
            for n, p in ours:
                print_threads(n, p, threads_before[p], threads_after[p], wall)
        if args.stacks:
            for n, p in ours:
                print("== %s (%d)" % (n, p))
                print_stacks(p)
    finally:
        for step in reversed(cleanup):
            try:
                step()
            except Exception:  # noqa: BLE001  (the rest still stops)
                pass
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

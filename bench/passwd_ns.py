#!/usr/bin/env python3
"""Run by hand, as root, inside the namespace runner (its /etc is an overlay of its own):

    tests/support/nsrun.sh python3 bench/passwd_ns.py --build build [--runs 20]

A password SET ("2.13") through the master agent against `chpasswd` alone on the same account.
Adds the account "orvbench" (useradd), installs the build into a temporary tree, starts the
agents, connects one manager session and times RUNS SETs of user and password to the master
(process id 2), each to its answer, then RUNS runs of `chpasswd` fed "orvbench:password" on its
standard input. Prints the median and mean of both and the SET's overhead.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "latency"))
import qap_client  # noqa: E402
from qap_peer import binding, packet  # noqa: E402  (path set by pipeline)
from relay_memory import read_message  # noqa: E402

USER = "orvbench"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"), help="build folder")
    parser.add_argument("--runs", type=int, default=20)
    parser.add_argument("--manager-key", default="bench-manager-key")
    args = parser.parse_args()
    if not os.environ.get("ORV_NS_DIR"):
        print("run this under tests/support/nsrun.sh: it changes /etc")
        return 1
    subprocess.run(["useradd", "-M", USER], check=True)
    work = tempfile.mkdtemp(prefix="orv-passwd-")
    tree = qap_client.AgentTree(work, os.path.abspath(args.build), args.manager_key)
    try:
        if not tree.install():
            print("the agents are not built in %s" % args.build)
            return 1
        tree.start()
        client = qap_client.QapClient("127.0.0.1", tree.port, args.manager_key, "4.3.10.0")
        deadline = time.time() + 30
        while True:
            try:
                client.connect()
                break
            except OSError:
                if time.time() > deadline:
                    print("no session with the master (logs under %s)" % work)
                    return 1
                time.sleep(0.2)
        sock = client.sock
        sock.setblocking(True)
        set_times = []
        for n in range(args.runs):
            password = "Bench pw;%d$" % n
            request = packet(1, 2, 8, 5000 + n, bindings=binding("2.13.1.0", 4, USER.encode()) +
                             binding("2.13.2.0", 4, password.encode()))
            t0 = time.perf_counter()
            sock.sendall(request)
            answer = read_message(sock, time.time() + 70)
            set_times.append(time.perf_counter() - t0)
            if answer[15] != 0:
                print("SET %d answered with error status %d" % (n, answer[15]))
                return 1
        tool_times = []
        for n in range(args.runs):
            t0 = time.perf_counter()
            subprocess.run(["chpasswd"], input=("%s:Tool pw;%d$\n" % (USER, n)).encode(), check=True)
            tool_times.append(time.perf_counter() - t0)
        ms = lambda xs, f: f(xs) * 1000.0  # noqa: E731
        print("runs %d" % args.runs)
        print("SET through the master: median %.1f ms, mean %.1f ms" % (ms(set_times, statistics.median),
                                                                       ms(set_times, statistics.mean)))
        print("chpasswd alone:         median %.1f ms, mean %.1f ms" % (ms(tool_times, statistics.median),
                                                                       ms(tool_times, statistics.mean)))
        print("overhead (medians):     %.1f ms" % (ms(set_times, statistics.median) - ms(tool_times,
                                                                                          statistics.median)))
        sock.close()
    finally:
        tree.stop()
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

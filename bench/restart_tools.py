#!/usr/bin/env python3
"""Run by hand: the restart programs' own cost.

    python3 bench/restart_tools.py BUILD_DIR [RUNS]

Restartall (BUILD_DIR/src/tools/restartall): RUNS (default 10) passes at once, each in its own
temporary install tree with no-op stand-ins of orvanectl and brontaletavchk.sh, started from the
monitoring agent's bin folder as the watchdog starts it; a pass's time runs from the start until
its last log line ("OV_START[...]") is there. Its own time is that less the 12 s of waits; the
same four stand-in runs timed alone are printed beside it.

Keypost (BUILD_DIR/src/tools/keypost): RUNS * 5 runs against a listener on 127.0.0.1 that reads
each connection to its end, alternating with a minimal C program (the floor) that connects,
sends the same bytes and closes; the medians and their ratio are printed.
Build without sanitizers: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
"""
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from benchutil import write

FLOOR_C = r"""
#include <arpa/inet.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>
int main(int argc, char** argv) {
  struct sockaddr_in a;
  memset(&a, 0, sizeof(a));
  a.sin_family = AF_INET;
  a.sin_port = htons((unsigned short)atoi(argv[1]));
  inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (connect(fd, (struct sockaddr*)&a, sizeof(a)) != 0) return 255;
  send(fd, argv[2], strlen(argv[2]), 0);
  close(fd);
  return 1;
}
"""


def restart_tree(top, name):
    root = os.path.join(top, name) + "/"
    write(root + "Orvane/conf/MasterAgent.conf",
          "MASTER_AGENT_HOME_PATH=%sOrvane/\nPROCNAME=ORV_BENCH_%s\nMODULE1_AGENT_ID=4\n" % (root, name))
    write(root + "TAVAgent/conf/TAVAgent.conf", "PROCNAME=TAV_BENCH_%s\n" % name)
    write(root + "Orvane/bin/orvanectl", "#!/bin/sh\nexit 0\n", 0o755)
    write(root + "utils/ETC/brontaletavchk.sh", "#!/bin/sh\nexit 0\n", 0o755)
    os.makedirs(root + "TAVAgent/bin", exist_ok=True)
    return root


def bench_restartall(build, runs, top):
    program = os.path.join(build, "src/tools/restartall")
    trees = [restart_tree(top, "r%d" % i) for i in range(runs)]
    starts = []
    for root in trees:
        starts.append(time.monotonic())
        subprocess.run([program, root + "TAVAgent/"], cwd=root + "TAVAgent/bin", check=True)
    took = [None] * runs
    deadline = time.monotonic() + 60
    while None in took and time.monotonic() < deadline:
        for i, root in enumerate(trees):
            if took[i] is None:
                try:
                    with open(root + "TAVAgent/bin/Restartall.log") as f:
                        if "OV_START[" in f.read():
                            took[i] = time.monotonic() - starts[i]
                except OSError:
                    pass
        time.sleep(0.001)
    own = [t - 12.0 for t in took if t is not None]
    # The stand-ins alone: orvanectl twice and the name script twice, as one pass runs them.
    root = trees[0]
    alone = []
    for _ in range(runs):
        t0 = time.monotonic()
        subprocess.run(["./orvanectl", "-stop"], cwd=root + "Orvane/bin")
        for n in ("A", "B"):
            subprocess.run(["../../utils/ETC/brontaletavchk.sh", n], cwd=root + "TAVAgent/bin")
        subprocess.run(["./orvanectl", "-start"], cwd=root + "Orvane/bin")
        alone.append(time.monotonic() - t0)
    print("Restartall: %d passes, own time beyond the 12 s of waits: median %.1f ms, max %.1f ms; "
          "the four stand-in runs alone: median %.1f ms"
          % (len(own), statistics.median(own) * 1000, max(own) * 1000, statistics.median(alone) * 1000))


def bench_keypost(build, runs, top):
    program = os.path.join(build, "src/tools/keypost")
    floor = os.path.join(top, "floor")
    src = floor + ".c"
    write(src, FLOOR_C)
    subprocess.run(["cc", "-O2", "-o", floor, src], check=True)
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    port = listener.getsockname()[1]

    def serve():
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            while conn.recv(4096):
                pass
            conn.close()

    threading.Thread(target=serve, daemon=True).start()
    key = "bench-key-0123456789"
    conf = os.path.join(top, "MasterAgent.conf")
    write(conf, "AUTO_UPGRADE_IP=127.0.0.1\nAUTO_UPGRADE_PORT=%d\nMASTER_AGENT_KEY=%s\n" % (port, key))
    ours, base = [], []
    for _ in range(runs):
        t0 = time.monotonic()
        rc = subprocess.run([program, conf]).returncode
        ours.append(time.monotonic() - t0)
        assert rc == 1, rc
        t0 = time.monotonic()
        subprocess.run([floor, str(port), key + " AGENT"])
        base.append(time.monotonic() - t0)
    listener.close()
    a, b = statistics.median(ours), statistics.median(base)
    print("Keypost: %d runs each, median %.2f ms, floor %.2f ms, ratio %.2f" % (runs, a * 1000, b * 1000, a / b))


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    with tempfile.TemporaryDirectory() as top:
        bench_restartall(build, runs, top)
        bench_keypost(build, runs * 5, top)


if __name__ == "__main__":
    main()

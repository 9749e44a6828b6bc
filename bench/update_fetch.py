#!/usr/bin/env python3
"""Run by hand: a 200 MB package fetched by Renewer3 beside `curl -o`, from the tests' update
server (tests/tools/update_server.py) on 127.0.0.1.

    python3 bench/update_fetch.py BUILD_DIR [RUNS] [MEGABYTES]

Renewer3 (BUILD_DIR/src/tools/renewer/Renewer3) runs in a temporary install root whose
orvanectl and process-name script are stand-ins; its update list names one package of the tool
itself (id 99) of MEGABYTES (default 200) random bytes. A fetch is timed from the log line
"download(...)" to "update ..gogo ->starting down", which follows the stored file's check; the
run is then ended (its 15-second wait is of no interest here). curl fetches the same file with
an HTTP/1.0 POST into a file of the same folder. RUNS (default 5) of each, alternating; the
medians and their ratio are printed.
Build without sanitizers: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
"""
import ctypes
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from benchutil import write, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))


def own_children():
    me = str(os.getpid())
    pids = []
    for d in os.listdir("/proc"):
        if d.isdigit():
            try:
                with open("/proc/%s/stat" % d) as f:
                    stat = f.read()
            except OSError:
                continue
            if stat[stat.rfind(")") + 2:].split()[1] == me:
                pids.append(int(d))
    return pids


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    mb = int(sys.argv[3]) if len(sys.argv) > 3 else 200
    renewer3 = os.path.abspath(os.path.join(build, "src/tools/renewer/Renewer3"))
    # The tool's worker outlives the program: it comes back here so it can be ended.
    ctypes.CDLL(None).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "tree") + "/"
        www = os.path.join(tmp, "www")
        os.makedirs(www + "/renewer")
        with open(www + "/renewer/big.bin", "wb") as f:
            for _ in range(mb):
                f.write(os.urandom(1 << 20))
        write(www + "/renewer/update_list.txt", "[LINUX_ALL]\nT|99|1.0|big.bin|\n")
        for d in ("Orvane/bin", "Orvane/conf", "utils/ETC", "utils/RENEWER"):
            os.makedirs(root + d, exist_ok=True)
        write(root + "Orvane/bin/orvanectl", "#!/bin/sh\nexit 0\n", 0o755)
        write(root + "utils/ETC/brontaletavchk.sh", "#!/bin/sh\nexit 0\n", 0o755)
        port_file = os.path.join(tmp, "port")
        server = subprocess.Popen(
            [sys.executable, os.path.join(HERE, "../tests/tools/update_server.py"), "--root", www,
             "--port-file", port_file, "--requests", os.path.join(tmp, "req.log"), "--up",
             os.path.join(tmp, "up.log")])
        port = int(wait_for(lambda: os.path.exists(port_file) and open(port_file).read(), 20, 0.0005))
        conf = root + "Orvane/conf/MasterAgent.conf"
        write(conf, "AUTO_UPGRADE_IP=127.0.0.1\nAUTO_UPGRADE_PORT=%d\nMASTER_AGENT_HOME_PATH=%sOrvane/\n"
                    "MASTER_AGENT_KEY=bench\nMODULE1_AGENT_ID=4\nMODULE1_AGENT_HOME_PATH=%sTAVAgent/\n"
                    % (port, root, root))
        log = root + "utils/RENEWER/update.log"
        ours, theirs = [], []
        try:
            for _ in range(runs):
                if os.path.exists(log):
                    os.unlink(log)
                subprocess.run([renewer3, conf], cwd=root + "Orvane/bin", check=True)
                wait_for(lambda: os.path.exists(log) and "download(" in open(log).read(), 30, 0.0005)
                start = time.monotonic()
                wait_for(lambda: "starting down" in open(log).read(), 300, 0.0005)
                ours.append(time.monotonic() - start)
                for pid in own_children():
                    if pid != server.pid:
                        os.kill(pid, signal.SIGKILL)
                        os.waitpid(pid, 0)
                os.unlink(root + "utils/RENEWER/big.bin")
                start = time.monotonic()
                subprocess.run(["curl", "-s", "-0", "-X", "POST", "-o", root + "utils/RENEWER/curl.bin",
                                "http://127.0.0.1:%d/renewer/big.bin" % port], check=True)
                theirs.append(time.monotonic() - start)
                os.unlink(root + "utils/RENEWER/curl.bin")
        finally:
            server.kill()
            server.wait()
        a, b = statistics.median(ours), statistics.median(theirs)
        print("%d MB, %d runs: Renewer3 median %.3f s (%s), curl -o median %.3f s (%s), ratio %.2f"
              % (mb, runs, a, " ".join("%.3f" % x for x in ours), b, " ".join("%.3f" % x for x in theirs), a / b))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Run by hand: wall time of one Confpull run against the tests' update server
(tests/tools/update_server.py) on 127.0.0.1, beside curl posting the same request.

    python3 bench/confpull_run.py BUILD_DIR [RUNS]

Confpull (BUILD_DIR/src/tools/confpull) runs from the master agent's bin folder of a temporary
install root with the shipped timed runner and identity script (utils/ETC/Runto,
utils/INSTALL/connect_mac_info.sh), asks /agent/hagent.jsp and stores the canned answer of
tests/fixtures/update/config-answers. curl then posts the request Confpull sent (taken from the
server's request log) with an HTTP/1.0 POST into a file of the same folder. RUNS (default 21) of
each, alternating, process start included; the medians and their ratio are printed.
Build without sanitizers: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from benchutil import write, wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.dirname(HERE)


def timed(argv, cwd):
    start = time.monotonic()
    subprocess.run(argv, cwd=cwd, check=True)
    return time.monotonic() - start


def main():
    build = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 21
    confpull = os.path.abspath(os.path.join(build, "src/tools/confpull"))
    with tempfile.TemporaryDirectory() as tmp:
        root = os.path.join(tmp, "tree") + "/"
        www = os.path.join(tmp, "www")
        shutil.copytree(os.path.join(TOP, "tests/fixtures/update/config-answers"), www)
        for d in ("Orvane/bin", "Orvane/conf", "Orvane/aproc/shell", "utils/ETC", "utils/INSTALL",
                  "utils/RENEWER"):
            os.makedirs(root + d, exist_ok=True)
        shutil.copy(os.path.join(TOP, "dist/tree/utils/ETC/Runto"), root + "utils/ETC/Runto")
        shutil.copy(os.path.join(TOP, "dist/tree/utils/INSTALL/connect_mac_info.sh"),
                    root + "utils/INSTALL/connect_mac_info.sh")
        port_file = os.path.join(tmp, "port")
        requests = os.path.join(tmp, "req.log")
        server = subprocess.Popen(
            [sys.executable, os.path.join(TOP, "tests/tools/update_server.py"), "--root", www,
             "--port-file", port_file, "--requests", requests, "--up", os.path.join(tmp, "up.log")])
        try:
            port = int(wait_for(lambda: os.path.exists(port_file) and open(port_file).read(), 20, 0.001))
            conf = root + "Orvane/conf/MasterAgent.conf"
            write(conf, "AUTO_UPGRADE_IP=127.0.0.1\nAUTO_UPGRADE_PORT=%d\nMASTER_AGENT_HOME_PATH=%sOrvane/\n"
                        "MASTER_AGENT_KEY=bench-key\nMASTER_AGENT_LISTEN_PORT=7610\n" % (port, root))
            bin_dir = root + "Orvane/bin"
            answer = root + "utils/RENEWER/config_info.txt"
            argv = [confpull, conf, "PM", "LINUX"]
            timed(argv, bin_dir)
            line = [l for l in open(requests).read().splitlines() if l.startswith("POST /agent/")][0]
            target = line.split()[1]
            curl = ["curl", "-s", "-0", "-X", "POST", "-H", "HOST:127.0.0.1", "-o", root + "utils/RENEWER/curl.txt",
                    "http://127.0.0.1:%d%s" % (port, target)]
            ours, theirs = [], []
            for _ in range(runs):
                os.unlink(answer)
                ours.append(timed(argv, bin_dir))
                if not os.path.exists(answer):
                    raise SystemExit("Confpull stored no answer")
                theirs.append(timed(curl, bin_dir))
        finally:
            server.kill()
            server.wait()
        a, b = statistics.median(ours), statistics.median(theirs)
        print("%d runs: Confpull median %.4f s (min %.4f), curl median %.4f s (min %.4f), ratio %.2f"
              % (runs, a, min(ours), b, min(theirs), a / b))


if __name__ == "__main__":
    main()

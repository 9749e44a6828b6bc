#!/usr/bin/env python3
"""Run by hand: a 1 GiB upload by ftpship beside `curl -T`, both to the tests' FTP server
(tests/tools/ftp_peer.py, pyftpdlib) on 127.0.0.1.

    python3 bench/ftp_upload.py BUILD_DIR [RUNS] [MEGABYTES]

ftpship (BUILD_DIR/src/tools/ftpship) runs in a temporary folder with an ftpinfo.conf that names
a file of MEGABYTES (default 1024) random bytes, uncompressed (GZIP_ON=0); it is timed from its
start to its end, connect and login included, and must leave 3 in ./ftpstatus. curl stores the
same file under another name with the same user. RUNS (default 3) of each, alternating which
goes first; the medians and their ratio are printed, with the clients' own CPU time (user +
system), which the shared machine's load disturbs less. Every upload is checked for its size.
Build without sanitizers: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
"""
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

from benchutil import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "..", "tests", "tools", "ftp_peer.py")
USER, PASSWORD = "orvtest", "bench-pw-1"


def timed(argv, cwd, cpu):
    """Runs argv; returns its wall time and exit code, and appends its user + system time to cpu."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    rc = subprocess.run(argv, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    took = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu.append(after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime)
    return took, rc


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    ftpship = os.path.abspath(os.path.join(sys.argv[1], "src", "tools", "ftpship"))
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    size = (int(sys.argv[3]) if len(sys.argv) > 3 else 1024) << 20
    work = tempfile.mkdtemp(prefix="ftpbench.")
    peer = None
    try:
        home = os.path.join(work, "home")
        ship = os.path.join(work, "ftp")
        os.makedirs(home)
        os.makedirs(os.path.join(ship, "log"))
        data = os.path.join(work, "app.log")
        with open(data, "wb") as f:
            block = os.urandom(1 << 20)
            for _ in range(size >> 20):
                f.write(block)
        port_file = os.path.join(work, "port")
        peer = subprocess.Popen(["/usr/bin/python3", PEER, "--home", home, "--port-file", port_file,
                                 "--user", USER, "--password", PASSWORD])
        wait_for(lambda: os.path.exists(port_file), 10, 0.01)
        with open(port_file) as f:
            port = int(f.read())
        with open(os.path.join(ship, "ftpinfo.conf"), "w") as f:
            f.write("LOG_MODE=ERROR\nLOG_PATH=%s/log/\nLOG_VALIDDAY=3\nID=%s\nPASSWD=%s\n"
                    "IP_PORT=127.0.0.1:%d\nGZIP_ON=0\nORIGINAL_FILENAME=%s\nDESTINATION_DIR=/\n"
                    % (ship, USER, PASSWORD, port, data))
        ours, theirs, our_cpu, their_cpu = [], [], [], []
        def ours_once():
            took, rc = timed([ftpship, "ftpinfo.conf"], ship, our_cpu)
            with open(os.path.join(ship, "ftpstatus")) as f:
                status = f.read()
            if rc != 1 or status != "3" or os.path.getsize(os.path.join(home, "app.log")) != size:
                raise SystemExit("ftpship failed: exit %d, status %r" % (rc, status))
            ours.append(took)

        def theirs_once():
            took, rc = timed(["curl", "-s", "-T", data, "ftp://%s:%s@127.0.0.1:%d/curl.log" % (USER, PASSWORD, port)],
                             work, their_cpu)
            if rc != 0 or os.path.getsize(os.path.join(home, "curl.log")) != size:
                raise SystemExit("curl failed: exit %d" % rc)
            theirs.append(took)

        # Which of the two goes first alternates: the one after an upload meets its write-back.
        for run in range(runs):
            for once in ((ours_once, theirs_once) if run % 2 == 0 else (theirs_once, ours_once)):
                once()
        a, b = statistics.median(ours), statistics.median(theirs)
        mib = size / (1 << 20)
        print("ftpship  median %.2f s (%.0f MiB/s) of %s" % (a, mib / a, ["%.2f" % t for t in ours]))
        print("curl -T  median %.2f s (%.0f MiB/s) of %s" % (b, mib / b, ["%.2f" % t for t in theirs]))
        print("ratio ftpship / curl: %.2f" % (a / b))
        print("client CPU (user + system) medians: ftpship %.2f s, curl %.2f s"
              % (statistics.median(our_cpu), statistics.median(their_cpu)))
    finally:
        if peer is not None:
            peer.kill()
            peer.wait()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Run by hand: 1 GiB through xfersend and through xferrecv (transfer size 65535, no pacing)
beside a plain C send loop into a receive loop, and evsend runs per second against the tests'
user-event receiver beside as many runs of `true`.

    python3 bench/xfer_bench.py BUILD_DIR [RUNS] [MEGABYTES] [EVENTS]

The peer bench/xfer_peer.c is compiled with cc into the temporary folder. Each transfer is
timed from the client's start to the peer's end and checked for its size; RUNS (default 3) of
each, medians printed with their ratio to the plain loop. EVENTS (default 200) evsend runs, one
after the other, against tests/tools/ev_receiver.py, and as many runs of /bin/true.
Build without sanitizers: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
"""
import os
import statistics
import subprocess
import sys
import tempfile
import time

from benchutil import wait_for

HERE = os.path.dirname(os.path.abspath(__file__))
RECEIVER = os.path.join(HERE, "..", "tests", "tools", "ev_receiver.py")


def port_of(path):
    return int(wait_for(lambda: os.path.exists(path) and open(path).read().strip(), 30, 0.005))


def timed_pair(peer_args, client_args, port_file, cwd, out):
    """Starts the peer, then the client (port filled in); seconds until both ended. The output
    file is removed first, so that no run pays for truncating the one before."""
    for path in (port_file, out):
        if os.path.exists(path):
            os.unlink(path)
    start = time.monotonic()
    peer = subprocess.Popen(peer_args)
    port = port_of(port_file)
    args = [a.replace("{port}", str(port)) for a in client_args]
    client = subprocess.run(args, cwd=cwd)
    if peer.wait() != 0:
        raise SystemExit("peer failed")
    del client
    return time.monotonic() - start


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    mb = int(sys.argv[3]) if len(sys.argv) > 3 else 1024
    events = int(sys.argv[4]) if len(sys.argv) > 4 else 200
    tmp = tempfile.mkdtemp(prefix="xfer_bench.")
    peer = os.path.join(tmp, "xfer_peer")
    subprocess.run(["cc", "-O2", "-o", peer, os.path.join(HERE, "xfer_peer.c")], check=True)
    src = os.path.join(tmp, "src.bin")
    with open(src, "wb") as f:
        for _ in range(mb):
            f.write(os.urandom(1 << 20))
    size = os.path.getsize(src)
    binary = os.path.join(tmp, "TAVAgent", "bin")
    os.makedirs(os.path.join(binary, "file"))
    os.makedirs(os.path.join(tmp, "TAVAgent", "conf"))
    out = os.path.join(tmp, "out.bin")
    pf = os.path.join(tmp, "port")
    xfersend = os.path.join(build, "src", "tools", "xfersend")
    xferrecv = os.path.join(build, "src", "tools", "xferrecv")
    times = {"plain": [], "xfersend": [], "xferrecv": []}
    for _ in range(runs):
        times["plain"].append(timed_pair([peer, "sink", pf, out], [peer, "plain", "{port}", src], pf, tmp, out))
        assert os.path.getsize(out) == size
        times["xfersend"].append(timed_pair([peer, "sink", pf, out],
                                            [xfersend, "127.0.0.1", "{port}", "0", "0", "1", "65535", src], pf, binary, out))
        assert os.path.getsize(out) >= size
        times["xferrecv"].append(timed_pair([peer, "serve", pf, src],
                                            [xferrecv, "127.0.0.1", "{port}", "0", "0", "1", "65535", str(size), out, "0"],
                                            pf, binary, out))
        assert os.path.getsize(out) == size
    base = statistics.median(times["plain"])
    for name, values in times.items():
        m = statistics.median(values)
        print("%-9s %6.3f s  %7.1f MiB/s  x%.2f" % (name, m, mb / m, m / base))

    # evsend against the receiver, beside /bin/true.
    rpf = os.path.join(tmp, "evport")
    receiver = subprocess.Popen([sys.executable, RECEIVER, "--port-file", rpf, "--record", os.path.join(tmp, "ev.rec")])
    port = port_of(rpf)
    evsend = os.path.join(build, "src", "tools", "evsend")
    start = time.monotonic()
    for _ in range(events):
        if subprocess.run([evsend, "-port", str(port), "bench", "1", "message"], stderr=subprocess.DEVNULL).returncode != 1:
            raise SystemExit("evsend failed")
    ev = time.monotonic() - start
    start = time.monotonic()
    for _ in range(events):
        subprocess.run(["/bin/true"])
    true = time.monotonic() - start
    receiver.terminate()
    receiver.wait()
    print("evsend    %7.1f runs/s   true %7.1f runs/s   x%.2f" % (events / ev, events / true, ev / true))
    subprocess.run(["rm", "-rf", tmp])


if __name__ == "__main__":
    main()

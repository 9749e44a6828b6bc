#!/usr/bin/env python3
"""Run by hand: time and memory of large GETs relayed manager -> Orvane -> TAVAgent and back.

    cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
    cmake --build build-rel -j2
    python3 bench/relay_memory.py --build build-rel [--sizes 1000000,14979662,14979672,20971512]

Installs the build into a temporary tree (the latency bench's tree: master on a free port, the
monitoring agent as module agent 4), connects one manager session and, for each size, sends one
GET made of 10-byte NULL bindings of "4.3.10.0" filling that many bytes, addressed to the
monitoring agent. For each it prints the time to the answer, the answer's size and error
status, and for both agents the resident memory before (idle), the peak during (VmHWM, reset
through /proc/PID/clear_refs before each GET) and the resident memory 2 s after the answer.
The peak is also given as a multiple of the message size above the idle figure.

The answer is 1.4 times the request (each 10-byte binding comes back with a 4-byte value), so
14,979,662 bytes is the largest GET whose answer (20,971,518 bytes) fits the 20 MiB message
limit. The monitoring agent refuses a larger answer before its first byte and answers the GET
with error status 2 and the request's own bindings instead (the "answer" column then shows
the request's size and "err" 2); its session stays up for the next GET.
"""
import argparse
import os
import shutil
import struct
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "latency"))
import qap_client  # noqa: E402
from qap_peer import HEADER, binding, packet  # noqa: E402  (path set by pipeline)

BINDING = binding("4.3.10.0", 5, b"")  # 10 bytes


def kib(pid, field):
    """A VmXXX figure of /proc/PID/status in KiB (0 when the process is gone)."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def reset_peak(pid):
    try:
        with open("/proc/%d/clear_refs" % pid, "w") as f:
            f.write("5")
    except OSError:
        pass


def read_message(sock, deadline):
    """The next whole message other than an alive check (answered unchanged)."""
    buf = bytearray()  # grows in place: each chunk is copied once, however large the message
    while True:
        while len(buf) < HEADER or len(buf) < struct.unpack(">I", buf[1:5])[0]:
            sock.settimeout(max(0.1, deadline - time.time()))
            chunk = sock.recv(1 << 20)
            if not chunk:
                raise OSError("the master agent closed the session")
            buf += chunk
        total = struct.unpack(">I", buf[1:5])[0]
        raw = bytes(buf[:total])
        del buf[:total]
        if raw[10] == 1:
            if raw[9] != 1:
                sock.sendall(raw)
            continue
        return raw


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build-rel"), help="Release build folder")
    parser.add_argument("--sizes", default="1000000,10000000,14900000", help="message sizes in bytes")
    parser.add_argument("--manager-key", default="bench-manager-key")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()

    work = tempfile.mkdtemp(prefix="orv-relaymem-")
    tree = qap_client.AgentTree(work, os.path.abspath(args.build), args.manager_key)
    try:
        if not tree.install():
            print("the agents are not built in %s" % args.build)
            return 1
        tree.start()
        client = qap_client.QapClient("127.0.0.1", tree.port, args.manager_key, "4.3.10.0")
        if not client.wait_ready(30):
            print("the agents did not answer a relayed GET (logs under %s)" % work)
            return 1
        pids = {name: proc.pid for name, proc in tree.procs.items()}
        sock = client.sock  # the manager session, now read and written here
        sock.setblocking(True)
        print("%10s %9s %10s %4s | %-44s | %-44s" % ("bytes", "seconds", "answer", "err", "Orvane RSS MiB: idle / peak / after (x size)",
                                                     "TAVAgent RSS MiB: idle / peak / after (x size)"))
        for n, size in enumerate(int(s) for s in args.sizes.split(",")):
            count = (size - HEADER) // len(BINDING)
            request = packet(1, 4, 3, 1000 + n, bindings=BINDING * count)
            idle = {name: kib(pid, "VmRSS") for name, pid in pids.items()}
            for pid in pids.values():
                reset_peak(pid)
            t0 = time.perf_counter()
            sock.sendall(request)
            answer = read_message(sock, time.time() + 300)
            seconds = time.perf_counter() - t0
            peak = {name: kib(pid, "VmHWM") for name, pid in pids.items()}
            time.sleep(2)
            after = {name: kib(pid, "VmRSS") for name, pid in pids.items()}
            cells = []
            for name in ("Orvane", "TAVAgent"):
                ratio = (peak[name] - idle[name]) * 1024.0 / len(request)
                cells.append("%6.1f / %7.1f / %6.1f (%4.1fx)" % (idle[name] / 1024.0, peak[name] / 1024.0,
                                                                  after[name] / 1024.0, ratio))
            print("%10d %9.2f %10d %4d | %-44s | %-44s" % (len(request), seconds, len(answer), answer[15], cells[0],
                                                          cells[1]), flush=True)
        sock.close()
    finally:
        tree.stop()
        if args.keep:
            print("folder kept:", work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

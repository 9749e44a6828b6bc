#!/usr/bin/env python3
"""Run by hand: the data buffer's delivery rate and its idle cost.

    python3 bench/databuffer_run.py PATH/TO/TAVAgent [delivery|idle|both] [IDLE_SECONDS]

delivery: for a 1 MiB and a 10 MiB buffer, lays out a run-time tree as bench/tavagent_run.py
  does with DATABUFFER_CONFIG 1, fills TAVAgent/buffer with records of the buffer files' form
  (today's "BUF" files, 200 KiB each), acts as the master on 127.0.0.1, sends the SET of
  4.60.1.0 a manager sends and reads the batch packets (PDU 10) until "buf_end". Prints the
  packets, bytes of 4.60.2.0 values (every record written must come back whole), the time
  from the SET to "buf_end" and packets per second.
idle: starts two agents side by side, DATABUFFER_CONFIG 1 and 0, and reads the CPU time of each
  over the same IDLE_SECONDS (default 120) while this script answers their alive checks.
Build without sanitizers: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
"""
import os
from collections import Counter
import select
import socket
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import tavagent_run  # noqa: E402
from tavagent_run import qap_peer  # noqa: E402

MANAGER_KEY = "bench-manager-key"
MARK = b"\x03\x1f^"
END = b"\x03\x1f]\n"
FILE_SIZE = 200 * 1024


def fill_buffer(home, total):
    """Writes total bytes of records into today's BUF files; returns the records less newlines."""
    day = time.strftime("%Y%m%d", time.localtime())
    written = bytearray()
    number, size, f = 0, FILE_SIZE, None
    n = 0
    while len(written) < total:
        if size >= FILE_SIZE:
            if f:
                f.close()
            number += 1
            f = open(os.path.join(home, "buffer", "%s-BUF_%d.buf" % (day, number)), "wb")
            size = 0
        rec = b"%d%s4.3.%d.0%s%s%s%s" % (int(time.time()), MARK, n % 12 + 1, MARK, b"%.2f" % (n * 0.37), MARK, END)
        f.write(rec)
        size += len(rec)
        written += rec
        n += 1
    f.close()
    return bytes(written)


def delivery(program, total):
    with tempfile.TemporaryDirectory() as root:
        agent, sock, home = tavagent_run.start_agent(root, program, "DATABUFFER_CONFIG=1\n")
        try:
            with open(os.path.join(root, "Orvane/conf/ManagerInfo.conf"), "a") as f:
                f.write("MANAGER1_KEY=%s\n" % MANAGER_KEY)
            records = fill_buffer(home, total)
            expected = records.replace(b"\n", b"")
            time.sleep(2)  # past the first pass: the agent's inventory and its first walk
            req = 777
            start = time.perf_counter()
            sock.sendall(qap_peer.packet(1, 4, 8, req, mgr=1,
                                         bindings=qap_peer.binding("4.60.1.0", 66, req.to_bytes(4, "big"))))
            packets, got, ended = 0, bytearray(), False
            sock.settimeout(120)
            while not ended:
                p = qap_peer.read_packet(sock)
                if p is None:
                    raise SystemExit("session closed")
                if p["pdu"] == 1 and p["pid"] != 2:
                    sock.sendall(p["raw"])
                if p["pdu"] != 10:
                    continue
                packets += 1
                for oid, _, value in p["vbs"]:
                    if oid == "4.60.2.0":
                        got += value
                    elif oid == "4.60.3.0":
                        ended = True
            took = time.perf_counter() - start
            # The files come in folder order, and the agent's own labors may have added records
            # meanwhile: every record written here must come back, whole.
            missing = Counter(expected.split(END[:-1])) - Counter(bytes(got).split(END[:-1]))
            print("buffer %5.1f MiB: %5d packets, %9d value bytes (%s), %6.1f s, %6.1f packets/s, %.1f KiB/s"
                  % (total / 1048576.0, packets, len(got), "%d records missing" % sum(missing.values()),
                     took, packets / took, len(got) / 1024.0 / took))
        finally:
            tavagent_run.stop_agent(agent, home)


def idle(program, seconds):
    roots = [tempfile.TemporaryDirectory(), tempfile.TemporaryDirectory()]
    agents = []
    try:
        for root, config in zip(roots, (1, 0)):
            agents.append(tavagent_run.start_agent(root.name, program, "DATABUFFER_CONFIG=%d\n" % config) + (config,))
        time.sleep(5)  # both past their start-up work
        before = [tavagent_run.cpu_ticks(a[0].pid) for a in agents]
        socks = [a[1] for a in agents]
        end = time.time() + seconds
        while time.time() < end:
            ready, _, _ = select.select(socks, [], [], 0.5)
            for s in ready:
                p = qap_peer.read_packet(s)
                if p is not None and p["pdu"] == 1 and p["pid"] != 2:
                    s.sendall(p["raw"])
        hz = os.sysconf("SC_CLK_TCK")
        for a, b in zip(agents, before):
            used = (tavagent_run.cpu_ticks(a[0].pid) - b) / hz
            print("DATABUFFER_CONFIG %d idle %d s: CPU %.2f s (%.3f%%)" % (a[3], seconds, used, 100.0 * used / seconds))
    finally:
        for a in agents:
            tavagent_run.stop_agent(a[0], a[2])
        for r in roots:
            r.cleanup()


def main():
    program = os.path.abspath(sys.argv[1])
    what = sys.argv[2] if len(sys.argv) > 2 else "both"
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 120
    socket.setdefaulttimeout(None)
    if what in ("delivery", "both"):
        for total in (1 << 20, 10 << 20):
            delivery(program, total)
    if what in ("idle", "both"):
        idle(program, seconds)


if __name__ == "__main__":
    main()

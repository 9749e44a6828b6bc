#!/usr/bin/env python3
"""Run by hand: idle CPU of the monitoring agent with 100 text-log monitor rows on quiet files.

    python3 bench/logmon_idle.py PATH/TO/TAVAgent [IDLE_SECONDS]

Starts the agent as bench/tavagent_run.py does (this script acts as its master on 127.0.0.1),
with LOGTHREAD, LOGMONITOR_RESTART_EVENT_SAVE_FLAG and LOGMONITOR_CHECK_NEWFILE at 1, sets 100
rows (one graded pattern each) on 100 log files nobody writes, lets the monitor threads settle,
then reads the agent's CPU time (utime + stime from /proc) over IDLE_SECONDS (default 120). The
same run without rows is printed first for comparison. Build without sanitizers:
cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
"""
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tavagent_run  # noqa: E402
from tavagent_run import qap_peer  # noqa: E402

CONF = "LOGTHREAD=1\nLOGMONITOR_RESTART_EVENT_SAVE_FLAG=1\nLOGMONITOR_CHECK_NEWFILE=1\n"
PATTERN = b"3\x03\x1f|error"


def set_row(sock, n, path):
    bindings = (qap_peer.binding("4.16.1.1.%d" % n, 66, qap_peer.value_bytes(66, str(n))) +
                qap_peer.binding("4.16.1.2.%d" % n, 4, path.encode()) +
                qap_peer.binding("4.16.1.3.%d" % n, 66, qap_peer.value_bytes(66, "0")) +
                qap_peer.binding("4.16.1.4.%d" % n, 1, qap_peer.value_bytes(1, "0")) +
                qap_peer.binding("4.16.1.5.%d" % n, 4, PATTERN))
    req = 20000 + n
    sock.sendall(qap_peer.packet(1, 4, 8, req, bindings=bindings, mgr=1))
    reply = tavagent_run.answer(sock, req)
    if reply["err"] != 0:
        raise SystemExit("SET of row %d refused: error %d" % (n, reply["err"]))


def measure(program, rows, idle):
    with tempfile.TemporaryDirectory() as root:
        agent, sock, home = tavagent_run.start_agent(root, program, CONF)
        try:
            tavagent_run.serve_idle(sock, 2)
            for n in range(1, rows + 1):
                path = os.path.join(root, "logs", "quiet%03d.log" % n)
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w") as f:
                    f.write("a line written before the row\n")
                set_row(sock, n, path)
            tavagent_run.serve_idle(sock, 20)  # rows handed to threads, first looks done
            hz = os.sysconf("SC_CLK_TCK")
            before = tavagent_run.cpu_ticks(agent.pid)
            tavagent_run.serve_idle(sock, idle)
            used = (tavagent_run.cpu_ticks(agent.pid) - before) / hz
            print("%3d rows, idle %d s: CPU %.2f s (%.3f%%), PSS %d kB" % (
                rows, idle, used, 100.0 * used / idle, tavagent_run.pss_kb(agent.pid)))
        finally:
            tavagent_run.stop_agent(agent, home)


def main():
    program = os.path.abspath(sys.argv[1])
    idle = int(sys.argv[2]) if len(sys.argv) > 2 else 120
    measure(program, 0, idle)
    measure(program, 100, idle)


if __name__ == "__main__":
    main()

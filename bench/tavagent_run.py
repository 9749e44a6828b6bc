#!/usr/bin/env python3
"""Run by hand: the monitoring agent program's request latency, idle CPU and memory.

    python3 bench/tavagent_run.py PATH/TO/TAVAgent [IDLE_SECONDS] [REQUESTS]

Lays out a temporary run-time tree, acts as the master agent on 127.0.0.1 (the QAP peer of the
tests), lets the agent connect, then
  - sends REQUESTS (default 2000) sequential GETs of "4.99.1.0" and prints p50/p99/max in ms,
  - leaves the agent idle for IDLE_SECONDS (default 120) and prints its CPU time
    (utime+stime of /proc/PID/stat) over that time and its PSS (/proc/PID/smaps_rollup),
  - stops it with the control program's stop record and prints the time to exit.
Build without sanitizers: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
"""
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "unit"))
import qap_peer  # noqa: E402

KEY = b"bench-key-0001"


def layout(root, port):
    for d in ("TAVAgent/bin", "TAVAgent/conf", "TAVAgent/aproc/shell", "TAVAgent/aproc/inv", "TAVAgent/log",
              "TAVAgent/buffer", "Orvane/bin", "Orvane/conf", "Orvane/aproc/shell/socket",
              "utils/ETC/jobsched_job/4"):
        os.makedirs(os.path.join(root, d), exist_ok=True)
    home = os.path.join(root, "TAVAgent") + "/"
    with open(home + "conf/TAVAgent.conf", "w") as f:
        f.write("TAV_AGENT_HOME_PATH=%s\nLOG_PATH=log/\nLOG_MODE=ERROR\n" % home)
    with open(os.path.join(root, "Orvane/conf/MasterAgent.conf"), "w") as f:
        f.write("MASTER_AGENT_KEY=%s\nMASTER_AGENT_LISTEN_PORT=%d\n" % (KEY.decode(), port))
    with open(os.path.join(root, "Orvane/conf/ManagerInfo.conf"), "w") as f:
        f.write("MANAGER1_ID=1\n")
    return home


def answer(sock, req):
    """Reads packets until the RESPONSE with the request id; other packets (alive checks,
    events) are answered or skipped as a master would."""
    while True:
        p = qap_peer.read_packet(sock)
        if p is None:
            raise SystemExit("session closed")
        if p["pdu"] == 1 and p["pid"] != 2:
            sock.sendall(p["raw"])
        elif p["pdu"] == 7 and p["req"] == req:
            return p


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def pss_kb(pid):
    with open("/proc/%d/smaps_rollup" % pid) as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1])
    return -1


def start_agent(root, program, extra_conf=""):
    """Lays out the tree under root (extra_conf appended to TAVAgent.conf), starts the agent and
    accepts its session as its master would; returns (agent process, session socket, home)."""
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(1)
    home = layout(root, srv.getsockname()[1])
    with open(home + "conf/TAVAgent.conf", "a") as f:
        f.write(extra_conf)
    os.symlink(program, home + "bin/TAVAGENT")
    agent = subprocess.Popen(["./TAVAGENT"], cwd=home + "bin", stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    srv.settimeout(30)
    sock, _ = srv.accept()
    auth = qap_peer.read_packet(sock)
    sock.sendall(qap_peer.packet(1, 2, 2, auth["req"], bindings=qap_peer.binding("2.1.4.0", 4, KEY)))
    return agent, sock, home


def stop_agent(agent, home, seconds=30):
    """Asks the agent to stop through its status file, as its control program does; waits for
    its exit (killing it after the seconds given) and returns its exit code."""
    status = home + "bin/tavagent_status_%d" % agent.pid
    with open(status + ".new", "wb") as f:
        f.write(struct.pack("=ii256s", 0, 0, b""))
    os.rename(status + ".new", status)
    try:
        return agent.wait(seconds)
    except subprocess.TimeoutExpired:
        agent.kill()
        return agent.wait()


def serve_idle(sock, seconds):
    """Answers the agent's alive checks, as a master would, for the seconds given."""
    sock.settimeout(0.5)
    end = time.time() + seconds
    while time.time() < end:
        try:
            p = qap_peer.read_packet(sock)
            if p is not None and p["pdu"] == 1 and p["pid"] != 2:
                sock.sendall(p["raw"])
        except socket.timeout:
            pass


def main():
    program = os.path.abspath(sys.argv[1])
    idle = int(sys.argv[2]) if len(sys.argv) > 2 else 120
    count = int(sys.argv[3]) if len(sys.argv) > 3 else 2000
    with tempfile.TemporaryDirectory() as root:
        agent, sock, home = start_agent(root, program)
        time.sleep(2)  # let the first pass's gathers and alive check settle

        request = qap_peer.binding("4.99.1.0", 5, b"")
        took = []
        for n in range(count):
            req = 10000 + n
            start = time.perf_counter()
            sock.sendall(qap_peer.packet(1, 4, 3, req, bindings=request, mgr=1))
            answer(sock, req)
            took.append((time.perf_counter() - start) * 1000.0)
        took.sort()
        print("GET x%d: p50 %.3f ms, p99 %.3f ms, max %.3f ms" % (
            count, took[len(took) // 2], took[int(len(took) * 0.99) - 1], took[-1]))

        hz = os.sysconf("SC_CLK_TCK")
        before = cpu_ticks(agent.pid)
        serve_idle(sock, idle)
        used = (cpu_ticks(agent.pid) - before) / hz
        print("idle %d s: CPU %.2f s (%.3f%%), PSS %d kB" % (idle, used, 100.0 * used / idle, pss_kb(agent.pid)))

        start = time.time()
        code = stop_agent(agent, home)
        print("stop: exit %d after %.1f s" % (code, time.time() - start))


if __name__ == "__main__":
    main()

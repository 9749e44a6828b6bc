#!/usr/bin/env python3
"""Run by hand: idle CPU of the master agent in virtual-agent mode beside normal mode.

    python3 bench/vagent_idle.py BUILD_DIR [IDLE_SECONDS]

Installs BUILD_DIR into two temporary run-time trees (cmake --install), puts the stand-ins of
the update tools of the end-to-end tests (tests/e2e/update_tools_standin.py) in place with
the fake update server of the update tools' tests (tests/tools/update_server.py) on 127.0.0.1,
and starts Orvane in each: one with VAGENT_TYPE=1 (its thread updates, downloads and reports,
then waits for its hourly schedule), one in normal mode (it runs the update tool at its first
pass, then waits for its interval). Neither starts a module agent and no manager connects. Once both have done their
first update (the virtual agent has written VAGENT_TYPE=2), the CPU time of each process,
all threads, is read in nanoseconds (/proc/PID/task/*/schedstat) over the same IDLE_SECONDS
(default 120). Build without sanitizers:
cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "tests", "e2e")
KEY = "bench-master-key"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def cpu_ns(pid):
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass
    return total


def tree(root, build, server_port, vagent):
    subprocess.run(["cmake", "--install", build, "--prefix", root], check=True, stdout=subprocess.DEVNULL)
    for role in ("Renewer", "Confpull", "Resultpost", "Marestart"):
        path = os.path.join(root, "utils/RENEWER", role)
        with open(path, "w") as f:
            f.write("#!/bin/sh\nexec python3 '%s' %s \"$@\"\n" % (os.path.join(E2E, "update_tools_standin.py"),
                                                               role.lower()))
        os.chmod(path, 0o755)
    home = os.path.join(root, "Orvane") + "/"
    conf = home + "conf/MasterAgent.conf"
    with open(conf, "w") as f:
        f.write("MASTER_AGENT_HOME_PATH=%s\nMASTER_AGENT_KEY=%s\nMASTER_AGENT_LISTEN_PORT=%d\nMASTER_AGENT_ID=2\n"
                "LOOPBACK_IP=127.0.0.1\nLOG_PATH=log/\nLOG_MODE=ERROR\nCMD_SCHEDULE_TYPE=2\nCHECK_INTERVAL=-1\n"
                "AUTO_UPGRADE_IP=127.0.0.1\nAUTO_UPGRADE_PORT=%d\n%s"
                % (home, KEY, free_port(), server_port, "VAGENT_TYPE=1\n" if vagent else ""))
    os.chmod(conf, 0o600)
    with open(home + "conf/ManagerInfo.conf", "w") as f:
        f.write("# no manager\n")
    return home


def main():
    build = os.path.abspath(sys.argv[1])
    idle = int(sys.argv[2]) if len(sys.argv) > 2 else 120
    with tempfile.TemporaryDirectory() as root:
        www = os.path.join(root, "www")
        for name, text in (("agent/vagent.jsp", "V_AGENT_KEY=%s\nV_UPDATE_TIME=60\n" % KEY),
                           ("agent/vagent_result.jsp", "V_AGENT_KEY=%s\n" % KEY),
                           ("renewer/update_list.txt", "# no package\n")):
            os.makedirs(os.path.dirname(os.path.join(www, name)), exist_ok=True)
            with open(os.path.join(www, name), "w") as f:
                f.write(text)
        port_file = os.path.join(root, "port")
        server = subprocess.Popen([sys.executable, os.path.join(HERE, "..", "tests", "tools", "update_server.py"),
                                   "--root", www, "--port-file", port_file, "--requests",
                                   os.path.join(root, "requests.log"), "--up", os.path.join(root, "up.log")])
        while not os.path.exists(port_file):
            time.sleep(0.05)
        server_port = int(open(port_file).read())
        masters = {}
        try:
            for name, vagent in (("normal", False), ("virtual", True)):
                home = tree(os.path.join(root, name), build, server_port, vagent)
                masters[name] = (subprocess.Popen(["./ORVANE"], cwd=home + "bin", stdin=subprocess.DEVNULL), home)
            deadline = time.time() + 120
            while time.time() < deadline:
                conf = open(masters["virtual"][1] + "conf/MasterAgent.conf").read()
                normal = os.path.exists(os.path.join(root, "normal/utils/RENEWER/renewer.end"))
                if "\nVAGENT_TYPE=2\n" in conf and normal:
                    break
                time.sleep(0.5)
            else:
                raise SystemExit("the first update did not end within 120 s")
            time.sleep(5)
            before = {n: cpu_ns(p.pid) for n, (p, _) in masters.items()}
            time.sleep(idle)
            used = {n: cpu_ns(p.pid) - before[n] for n, (p, _) in masters.items()}
            for n in ("normal", "virtual"):
                print("Orvane %-7s idle %d s: CPU %.1f ms (%.4f%% of a core)"
                      % (n, idle, used[n] / 1e6, 100.0 * used[n] / 1e9 / idle))
            print("virtual - normal: %.4f%% of a core" % (100.0 * (used["virtual"] - used["normal"]) / 1e9 / idle))
        finally:
            for p, _ in masters.values():
                p.send_signal(signal.SIGKILL)
                p.wait()
            server.kill()
            server.wait()


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Request latency of the agents against net-snmp's snmpd and zabbix_agentd, on 127.0.0.1.

Run by hand (not a test). It needs the programs of a Release build without sanitizers:

    cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
    cmake --build build-rel -j4
    python3 bench/latency/latency.py --build build-rel

and, for the comparison, Debian's snmpd and zabbix-agent (apt-get install -y snmpd zabbix-agent;
they are not dependencies of the project). A reference server that is not installed is skipped.

What it measures, each with 2,000 requests sent one after the other, then with 8 and 32 in flight:
- ours: a manager with one persistent session to the master agent sends GETs of one CPU-labor
  identifier addressed to the monitoring agent, so each is relayed manager -> Orvane ->
  TAVAgent and back;
- master: on the same tree and session kind, GETs of one of the master's own items ("2.1.1.0",
  the master agent labor), answered by the master itself;
- snmpd: SNMPv2c GETs of a UCD load value over UDP;
- zabbix_agentd: passive checks of system.cpu.load (one TCP connection per request, the
  agent's protocol).
For each: p50 and p99 of the time from sending a request to reading its answer, and the CPU
time (utime + stime from /proc) that the serving processes spent per request; for ours both
agents together. Ours is then given as ratios to theirs.

Each server gets its own temporary folder and configuration and is stopped at the end.
"""
import argparse
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
TOP = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, HERE)
import qap_client  # noqa: E402
import snmp_client  # noqa: E402
import zabbix_client  # noqa: E402

TICK = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pids):
    """utime + stime of the processes, in seconds (a process that is gone counts 0)."""
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except (OSError, IndexError, ValueError):
            pass
    return total / TICK


def children(pid):
    """pid and every process whose parent chain leads to it."""
    found = {pid}
    grew = True
    while grew:
        grew = False
        for entry in os.listdir("/proc"):
            if not entry.isdigit() or int(entry) in found:
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    ppid = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                continue
            if ppid in found:
                found.add(int(entry))
                grew = True
    return sorted(found)


def free_port(kind=socket.SOCK_STREAM, below=65536):
    """A port of 127.0.0.1 that nothing uses now (below the given bound)."""
    for port in [0] if below >= 65536 else range(20000 + os.getpid() % 5000, below):
        s = socket.socket(socket.AF_INET, kind)
        try:
            s.bind(("127.0.0.1", port))
            return s.getsockname()[1]
        except OSError:
            continue
        finally:
            s.close()
    raise OSError("no free port")


def percentile(sorted_values, p):
    if not sorted_values:
        return float("nan")
    return sorted_values[min(len(sorted_values) - 1, int(len(sorted_values) * p))]


def measure(name, client, pids_of, count, inflight):
    """Runs count requests with inflight of them outstanding; returns the figures."""
    pids = pids_of()
    cpu0 = cpu_seconds(pids)
    t0 = time.perf_counter()
    latencies = client.run(count, inflight)
    wall = time.perf_counter() - t0
    cpu = cpu_seconds(pids) - cpu0
    latencies.sort()
    result = {
        "name": name, "inflight": inflight, "count": len(latencies),
        "p50_us": percentile(latencies, 0.50) * 1e6, "p99_us": percentile(latencies, 0.99) * 1e6,
        "cpu_us": cpu / max(1, len(latencies)) * 1e6, "rate": len(latencies) / wall,
    }
    print("%-8s in flight %2d: %5d requests  p50 %8.1f us  p99 %8.1f us  CPU/request %7.1f us  %8.0f req/s"
          % (name, inflight, result["count"], result["p50_us"], result["p99_us"], result["cpu_us"], result["rate"]),
          flush=True)
    return result


def stop(proc):
    if proc is None or proc.poll() is not None:
        return
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(5)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def run_snmpd(work, args):
    exe = shutil.which("snmpd") or "/usr/sbin/snmpd"
    if not os.path.exists(exe):
        print("snmpd not installed: skipped")
        return None
    port = free_port(socket.SOCK_DGRAM)
    conf = os.path.join(work, "snmpd.conf")
    with open(conf, "w") as f:
        f.write("rocommunity public 127.0.0.1\n")
    # -C: only this configuration; -f: in the foreground; -LF 0-4: warnings and worse to its own
    # log file (Debian's service logs the same levels); the address is the last argument.
    proc = subprocess.Popen([exe, "-f", "-C", "-c", conf, "-LF", "0-4", os.path.join(work, "snmpd.log"),
                             "-p", os.path.join(work, "snmpd.pid"), "udp:127.0.0.1:%d" % port],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    client = snmp_client.SnmpClient("127.0.0.1", port, "public", args.snmp_oid)
    if not client.wait_ready(10):
        print("snmpd did not answer: skipped")
        stop(proc)
        return None
    return proc, client, lambda: [proc.pid]


def run_zabbix(work, args):
    exe = shutil.which("zabbix_agentd") or "/usr/sbin/zabbix_agentd"
    if not os.path.exists(exe):
        print("zabbix_agentd not installed: skipped")
        return None
    port = free_port(below=32768)  # the highest ListenPort zabbix_agentd takes is 32767
    conf = os.path.join(work, "zabbix_agentd.conf")
    with open(conf, "w") as f:
        f.write("Server=127.0.0.1\nListenIP=127.0.0.1\nListenPort=%d\nStartAgents=%d\nAllowRoot=1\n"
                "PidFile=%s\nLogFile=%s\nLogType=file\nTimeout=3\n"
                % (port, args.zabbix_agents, os.path.join(work, "zabbix_agentd.pid"),
                   os.path.join(work, "zabbix_agentd.log")))
    proc = subprocess.Popen([exe, "-f", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    client = zabbix_client.ZabbixClient("127.0.0.1", port, args.zabbix_key)
    if not client.wait_ready(10):
        print("zabbix_agentd did not answer: skipped")
        stop(proc)
        return None
    return proc, client, lambda: children(proc.pid)


def run_ours(work, args):
    tree = qap_client.AgentTree(work, os.path.abspath(args.build), args.manager_key, args.log_mode,
                                args.cpu_str_gather)
    if not tree.install():
        print("the agents are not built in %s: skipped" % args.build)
        return None
    tree.start()
    client = qap_client.QapClient("127.0.0.1", tree.port, args.manager_key, args.oid)
    if not client.wait_ready(30):
        print("the agents did not answer a relayed GET: skipped (logs under %s)" % work)
        tree.stop()
        return None
    return tree, client, tree.pids


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(TOP, "build-rel"), help="Release build folder")
    parser.add_argument("--count", type=int, default=2000)
    parser.add_argument("--inflight", default="1,8,32")
    parser.add_argument("--oid", default="4.3.10.0", help="CPU-labor identifier to GET")
    parser.add_argument("--master-oid", default="2.1.1.0", help="master agent labor identifier to GET")
    parser.add_argument("--manager-key", default="bench-manager-key")
    parser.add_argument("--snmp-oid", default="1.3.6.1.4.1.2021.10.1.3.1", help="UCD laLoad.1")
    parser.add_argument("--zabbix-key", default="system.cpu.load")
    parser.add_argument("--zabbix-agents", type=int, default=3, help="StartAgents of zabbix_agentd")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folders")
    parser.add_argument("--only", default="ours,master,snmpd,zabbix")
    parser.add_argument("--log-mode", default="ERROR", help="LOG_MODE of both agents (ERROR, NORMAL, ...)")
    parser.add_argument("--cpu-str-gather", type=int, default=None,
                        help="CPU_STR_GATHER of both agents (left out by default, as scripts/setup.sh does)")
    args = parser.parse_args()
    inflight = [int(n) for n in args.inflight.split(",")]
    wanted = args.only.split(",")

    results = {}
    root = tempfile.mkdtemp(prefix="orv-latency-")
    try:
        for name, starter in (("ours", run_ours), ("snmpd", run_snmpd), ("zabbix", run_zabbix)):
            if name not in wanted:
                continue
            work = os.path.join(root, name)
            os.makedirs(work)
            started = starter(work, args)
            if started is None:
                continue
            server, client, pids_of = started
            try:
                client.run(50, 1)  # warm-up
                results[name] = [measure(name, client, pids_of, args.count, n) for n in inflight]
                if name == "ours" and "master" in wanted:
                    # The master's own item, on the same tree: a new session of the same manager.
                    client.close()
                    own = qap_client.QapClient("127.0.0.1", server.port, args.manager_key, args.master_oid, pid=2)
                    try:
                        if own.wait_ready(10):
                            own.run(50, 1)
                            results["master"] = [measure("master", own, pids_of, args.count, n) for n in inflight]
                        else:
                            print("the master did not answer a GET of %s: skipped" % args.master_oid)
                    finally:
                        own.close()
            finally:
                client.close()
                if name == "ours":
                    server.stop()
                else:
                    stop(server)
    finally:
        if args.keep:
            print("folders kept under", root)
        else:
            shutil.rmtree(root, ignore_errors=True)

    for mine_name, others in (("ours", ("snmpd", "zabbix")), ("master", ("ours", "snmpd"))):
        if mine_name not in results:
            continue
        compare(mine_name, results[mine_name], others, results)
    return 0


def compare(mine_name, ours, others, results):
    for other in others:
        if other not in results:
            continue
        print("%s / %s:" % (mine_name, other))
        for mine, theirs in zip(ours, results[other]):
            print("  in flight %2d: p50 %5.2fx  p99 %5.2fx  CPU/request %5.2fx"
                  % (mine["inflight"], mine["p50_us"] / theirs["p50_us"], mine["p99_us"] / theirs["p99_us"],
                     mine["cpu_us"] / theirs["cpu_us"] if theirs["cpu_us"] > 0 else float("inf")))


if __name__ == "__main__":
    sys.exit(main())

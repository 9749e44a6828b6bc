#!/usr/bin/env python3
"""Run by hand: idle CPU of the monitoring agent with CPU_STR_GATHER 1 beside zabbix_agentd's.

    python3 bench/idle_cpu.py PATH/TO/TAVAgent [IDLE_SECONDS] [CPU_STR_GATHER]

With CPU_STR_GATHER 1 the agent's performance gather runs every second and the CPU, memory,
paging and swap labors each run a gather thread (the CPU and memory labors a push thread too)
whose finished cycles the main thread copies. The agent is started in a temporary run-time
tree as bench/tavagent_run.py starts it (this script acts as its master on 127.0.0.1), and
zabbix_agentd as bench/latency/latency.py starts it; then, over the same IDLE_SECONDS (default
120), the CPU time (utime + stime from /proc) of each is read, zabbix_agentd's with its child
processes. Neither gets a request meanwhile. A third argument 0 runs the agent in the direct
setting instead, for comparison. Build without sanitizers:
cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
"""
import argparse
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "latency"))
import latency  # noqa: E402
import tavagent_run  # noqa: E402


def main():
    program = os.path.abspath(sys.argv[1])
    idle = int(sys.argv[2]) if len(sys.argv) > 2 else 120
    setting = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    with tempfile.TemporaryDirectory() as root:
        agent, sock, _ = tavagent_run.start_agent(root, program, "CPU_STR_GATHER=%d\n" % setting)
        zabbix = None
        try:
            work = os.path.join(root, "zabbix")
            os.makedirs(work)
            zabbix = latency.run_zabbix(work, argparse.Namespace(zabbix_agents=3, zabbix_key="system.cpu.load"))
            time.sleep(5)  # both past their start-up work: the agent's first inventory, zabbix's forks

            zpids = latency.children(zabbix[0].pid) if zabbix else []
            before = (tavagent_run.cpu_ticks(agent.pid), latency.cpu_seconds(zpids))
            tavagent_run.serve_idle(sock, idle)
            hz = os.sysconf("SC_CLK_TCK")
            ours = (tavagent_run.cpu_ticks(agent.pid) - before[0]) / hz
            print("TAVAgent (CPU_STR_GATHER %d) idle %d s: CPU %.2f s (%.3f%%)"
                  % (setting, idle, ours, 100.0 * ours / idle))
            if zabbix:
                theirs = latency.cpu_seconds(zpids) - before[1]
                print("zabbix_agentd (%d processes) idle %d s: CPU %.2f s (%.3f%%)"
                      % (len(zpids), idle, theirs, 100.0 * theirs / idle))
        finally:
            agent.kill()
            agent.wait()
            if zabbix:
                latency.stop(zabbix[0])


if __name__ == "__main__":
    main()

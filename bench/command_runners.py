#!/usr/bin/env python3
"""Run by hand: the scheduler daemon's pickup latency and idle CPU, the timed runner beside
coreutils `timeout`.

    python3 bench/command_runners.py BUILD_DIR [SAMPLES] [IDLE_SECONDS] [COMMAND_SECONDS]

The programs are taken from BUILD_DIR/src/tools/jobsched and BUILD_DIR/src/tools/timedrun. In a
temporary tree it measures
  - jobsched pickup latency: SAMPLES (default 100) command files renamed into the home while the
    daemon is idle (0.2 to 1 s after the last one), each timed from the rename to the start of
    the home's cmd_exec.sh (a stand-in that makes a marker file); p50, p99, max in ms;
  - jobsched idle CPU: the time it ran (/proc/PID/schedstat) over IDLE_SECONDS (default 120);
  - timedrun and `timeout -s KILL` each running "sleep COMMAND_SECONDS" (default 60): the
    runner's own CPU time (schedstat, its start included) sampled just before the command ends;
  - timedrun command end to process-id file removal: 20 runs of a command whose last step
    makes a marker; the time from the marker to the removal of runto_p_<key>, p50/max in ms.
Build without sanitizers: cmake -S . -B build-rel -DCMAKE_BUILD_TYPE=Release -DORV_TESTS=OFF
"""
import os
import random
import subprocess
import sys
import tempfile
import time


def cpu_us(pid):
    """CPU time the process ran so far, in microseconds (/proc/PID/schedstat, nanoseconds)."""
    with open("/proc/%d/schedstat" % pid) as f:
        return int(f.read().split()[0]) / 1000.0


def wait_for(cond, seconds, step=0.0001):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if cond():
            return True
        time.sleep(step)
    return False


def pct(values, p):
    s = sorted(values)
    return s[min(len(s) - 1, int(len(s) * p / 100.0))]


def bench_jobsched(program, root, samples, idle_seconds):
    home = os.path.join(root, "utils/ETC/jobsched_job/4") + "/"
    bin_dir = os.path.join(root, "TAVAgent/bin")
    marks = os.path.join(root, "marks") + "/"
    os.makedirs(home, mode=0o700)
    os.makedirs(bin_dir)
    os.makedirs(marks)
    with open(home + "cmd_exec.sh", "w") as f:
        f.write('#!/bin/sh\n: > "%s${1##*/}"\n' % marks)
    os.chmod(home + "cmd_exec.sh", 0o755)
    subprocess.run([program, home], cwd=bin_dir, check=True)
    wait_for(lambda: any(n.startswith("jobsched.status.") for n in os.listdir(home)), 10)
    pid = int([n for n in os.listdir(home) if n.startswith("jobsched.status.")][0].rsplit(".", 1)[1])

    try:
        measure_jobsched(home, marks, pid, samples, idle_seconds)
    finally:
        if os.path.exists(home + "jobsched.status.%d" % pid):
            os.unlink(home + "jobsched.status.%d" % pid)
        wait_for(lambda: not os.path.exists("/proc/%d" % pid) or open("/proc/%d/stat" % pid).read().split()[2] == "Z",
                 10, 0.01)


def measure_jobsched(home, marks, pid, samples, idle_seconds):
    latencies = []
    for i in range(samples):
        time.sleep(random.uniform(0.2, 1.0))
        tmp = home + ".job%d.part" % i
        with open(tmp, "w") as f:
            f.write("true")
        start = time.monotonic()
        os.rename(tmp, home + "runto_job%d.cmd" % i)
        marker = marks + "runto_job%d.cmd_ing_%d" % (i, pid)
        if not wait_for(lambda: os.path.exists(marker), 10):
            raise SystemExit("command %d not started" % i)
        latencies.append((time.monotonic() - start) * 1000.0)
        wait_for(lambda: os.path.exists(home + "runto_job%d.cmd.end" % i), 10)
    print("jobsched pickup latency over %d commands: p50 %.2f ms, p99 %.2f ms, max %.2f ms"
          % (samples, pct(latencies, 50), pct(latencies, 99), max(latencies)))

    time.sleep(1)
    before = cpu_us(pid)
    time.sleep(idle_seconds)
    after = cpu_us(pid)
    print("jobsched idle CPU over %d s: %.0f us (%.4f%% of one core)"
          % (idle_seconds, after - before, (after - before) / 10000.0 / idle_seconds))


def runner_cpu(args, cwd, seconds):
    proc = subprocess.Popen(args, cwd=cwd)
    time.sleep(seconds - 0.5)
    used = cpu_us(proc.pid)
    proc.wait()
    return used


def bench_timedrun(program, root, command_seconds):
    bin_dir = os.path.join(root, "Orvane/bin")
    shell = os.path.join(root, "Orvane/aproc/shell") + "/"
    os.makedirs(bin_dir)
    os.makedirs(shell)
    sleep = "sleep %d" % command_seconds
    # timedrun pauses a second before the command starts.
    ours = runner_cpu([program, "1-1", str(command_seconds * 2), sleep], bin_dir, command_seconds + 1)
    theirs = runner_cpu(["timeout", "-s", "KILL", str(command_seconds * 2), "sh", "-c", sleep], bin_dir,
                        command_seconds)
    print("runner CPU over a %d s command: timedrun %.0f us, timeout %.0f us" % (command_seconds, ours, theirs))

    gaps = []
    for i in range(20):
        marker = os.path.join(root, "Orvane/done%d" % i)
        pid_file = shell + "runto_p_9-%d" % i
        proc = subprocess.Popen([program, "9-%d" % i, "30", "sleep 0.3; : > ../done%d" % i], cwd=bin_dir)
        wait_for(lambda: os.path.exists(marker), 10, 0.00005)
        seen = time.monotonic()
        wait_for(lambda: not os.path.exists(pid_file), 10, 0.00005)
        gaps.append((time.monotonic() - seen) * 1000.0)
        proc.wait()
    print("timedrun command end to file removal over 20 runs: p50 %.2f ms, max %.2f ms" % (pct(gaps, 50), max(gaps)))


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    build = sys.argv[1]
    samples = int(sys.argv[2]) if len(sys.argv) > 2 else 100
    idle_seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 120
    command_seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 60
    jobsched = os.path.join(build, "src/tools/jobsched")
    timedrun = os.path.join(build, "src/tools/timedrun")
    with tempfile.TemporaryDirectory() as root:
        bench_jobsched(os.path.abspath(jobsched), root, samples, idle_seconds)
        bench_timedrun(os.path.abspath(timedrun), root, command_seconds)


if __name__ == "__main__":
    main()

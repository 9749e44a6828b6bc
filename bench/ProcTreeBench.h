// What the process benchmarks share: generated /proc trees of n processes made from the
// captured fixture processes (under $TMPDIR, default /dev/shm; about 2 GB for 100,000), this
// process's CPU time, and the CPU time of one ps run with given columns.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ToolCpu.h"

inline std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void Spit(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, text.data(), text.size()) < 0) std::perror(path.c_str());
  close(fd);
}

// The captured processes the trees are made of: their four files, the pid cut off the stat.
struct Template {
  std::string statTail, statm, io, cmdline;
};

inline std::vector<Template> Templates() {
  const std::string base = std::string(ORV_BENCH_SOURCE_DIR) + "/tests/fixtures/host/";
  const char* cases[][2] = {{"proc-long-cmdline", "18465"}, {"proc-odd-name", "18464"}, {"proc-state-d", "18491"},
                            {"proc-kthread", "2"},          {"proc-state-i", "12"},     {"proc-zombie", "18462"},
                            {"proc-reused-t1", "18459"},    {"proc-reused-t1", "18515"}};
  std::vector<Template> out;
  for (auto& c : cases) {
    const std::string dir = base + c[0] + "/proc/" + c[1] + "/";
    Template t;
    std::string stat = Slurp(dir + "stat");
    t.statTail = stat.substr(stat.find(' '));
    t.statm = Slurp(dir + "statm");
    t.io = Slurp(dir + "io");
    t.cmdline = Slurp(dir + "cmdline");
    out.push_back(t);
  }
  return out;
}

// The host roots made so far, by size.
inline std::map<int, std::string>& Roots() {
  static std::map<int, std::string> roots;
  return roots;
}

// A host root of n processes, made once per size and removed by RemoveRoots.
inline const std::string& Root(int n) {
  std::map<int, std::string>& g_roots = Roots();
  auto it = g_roots.find(n);
  if (it != g_roots.end()) return it->second;
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/dev/shm") + "/orv-bench-proc-XXXXXX";
  std::string root = mkdtemp(&tmpl[0]) != nullptr ? tmpl : "/tmp";
  const std::string proc = root + "/proc/";
  mkdir(proc.c_str(), 0755);
  const std::string host = std::string(ORV_BENCH_SOURCE_DIR) + "/tests/fixtures/host/proc-reused-t1/proc/";
  for (const char* f : {"uptime", "meminfo", "stat"}) Spit(proc + f, Slurp(host + f));
  std::vector<Template> t = Templates();
  for (int pid = 1; pid <= n; ++pid) {
    const Template& p = t[static_cast<size_t>(pid) % t.size()];
    const std::string dir = proc + std::to_string(pid) + "/";
    mkdir(dir.c_str(), 0755);
    Spit(dir + "stat", std::to_string(pid) + p.statTail);
    Spit(dir + "statm", p.statm);
    Spit(dir + "io", p.io);
    Spit(dir + "cmdline", p.cmdline);
  }
  return g_roots[n] = root;
}

inline void RemoveRoots() {
  for (auto& r : Roots()) {
    if (std::system(("rm -rf '" + r.second + "'").c_str()) != 0) std::fprintf(stderr, "left %s\n", r.second.c_str());
  }
}

// CPU time of this process in seconds.
inline double CpuSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One run of ps -e -ww -o columns per iteration (its output thrown away), timed by the CPU time
// of the ps process.
inline void RunPsCpu(benchmark::State& state, const char* columns) {
  const char* argv[] = {"ps", "-e", "-ww", "-o", columns, nullptr};
  RunToolCpu(state, argv);
}

// Runs the benchmarks the command line selects, then removes the generated trees. Returns 0.
inline int RunProcBenchmarks(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveRoots();
  return 0;
}

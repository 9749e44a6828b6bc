// Process reader: a poll walk and a push walk of generated /proc trees of 10,000 and 100,000
// processes beside the floor of reading the same four files per process, and on this host a
// poll walk's CPU time beside ps -e with the same columns: build/bench/bench_procreader (use a
// build without sanitizers). The trees are made from the captured fixture processes under
// $TMPDIR (default /dev/shm, about 2 GB for the large one) and removed at exit.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "metrics/CMM_PROC_Info.h"
#include "metrics/MetricGlobals.h"

extern char** environ;

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Spit(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return;
  if (write(fd, text.data(), text.size()) < 0) std::perror(path.c_str());
  close(fd);
}

// The captured processes the trees are made of: their four files, the pid cut off the stat.
struct Template {
  std::string statTail, statm, io, cmdline;
};

std::vector<Template> Templates() {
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

// A host root of n processes, made once per size and removed at exit.
std::map<int, std::string> g_roots;

const std::string& Root(int n) {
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

void RemoveRoots() {
  for (auto& r : g_roots) {
    if (std::system(("rm -rf '" + r.second + "'").c_str()) != 0) std::fprintf(stderr, "left %s\n", r.second.c_str());
  }
}

void BM_PollWalk(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& root = Root(n);
  g_nProcSleepCnt = 0;  // no pauses
  CMM_PROC_Info proc;
  proc.fSetHostRoot(root.c_str());
  proc.fMGetProc(-1);  // lays the previous samples down
  for (auto _ : state) benchmark::DoNotOptimize(proc.fMGetProc(-1));
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel(std::to_string(proc.fMGetNProcs()) + " rows");
}
BENCHMARK(BM_PollWalk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_PushWalk(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& root = Root(n);
  CMM_PROC_Info proc;
  proc.fSetHostRoot(root.c_str());
  proc.fMGetProc(1);
  for (auto _ : state) benchmark::DoNotOptimize(proc.fMGetProc(1));
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_PushWalk)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The floor: list /proc and read the same four files of every process, nothing else.
void BM_ReadFloor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string proc = Root(n) + "/proc";
  static char buf[10241];
  for (auto _ : state) {
    int dfd = open(proc.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = fdopendir(fcntl(dfd, F_DUPFD_CLOEXEC, 0));
    long bytes = 0;
    while (struct dirent* e = readdir(dir)) {
      if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
      for (const char* f : {"stat", "statm", "io", "cmdline"}) {
        char rel[300];
        std::snprintf(rel, sizeof(rel), "%s/%s", e->d_name, f);
        int fd = openat(dfd, rel, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        ssize_t got = read(fd, buf, sizeof(buf) - 1);
        if (got > 0) bytes += got;
        close(fd);
      }
    }
    closedir(dir);
    close(dfd);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_ReadFloor)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

double CpuSeconds() {
  struct timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// One poll walk of this host's /proc, in CPU time.
void BM_LiveWalkCpu(benchmark::State& state) {
  g_nProcSleepCnt = 0;
  g_nProcExtendFlag = 1;
  CMM_PROC_Info proc;
  proc.fMGetProc(-1);
  for (auto _ : state) {
    double t0 = CpuSeconds();
    benchmark::DoNotOptimize(proc.fMGetProc(-1));
    state.SetIterationTime(CpuSeconds() - t0);
  }
  g_nProcExtendFlag = 0;
  state.SetLabel(std::to_string(proc.fMGetNProcs()) + " processes, extended layout");
}
BENCHMARK(BM_LiveWalkCpu)->UseManualTime()->Unit(benchmark::kMillisecond);

// ps -e with the columns of the extended table, in the CPU time of the ps process.
void BM_LivePsCpu(benchmark::State& state) {
  const char* argv[] = {"ps", "-e", "-ww", "-o",
                        "pid,args,pcpu,pmem,vsz,rss,stat,ni,ppid,user,lstart,time,nlwp,sess,priority,comm", nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = -1;
    if (posix_spawnp(&pid, "ps", &fa, nullptr, const_cast<char**>(argv), environ) != 0) {
      state.SkipWithError("ps can't be run");
      break;
    }
    int status = 0;
    struct rusage ru;
    wait4(pid, &status, 0, &ru);
    state.SetIterationTime(static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                           static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) * 1e-6);
  }
  posix_spawn_file_actions_destroy(&fa);
}
BENCHMARK(BM_LivePsCpu)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  RemoveRoots();
  return 0;
}

// Process reader: a poll walk and a push walk of generated /proc trees of 10,000 and 100,000
// processes beside the floor of reading the same four files per process, and on this host a
// poll walk's CPU time beside ps -e with the same columns: build/bench/bench_procreader (use a
// build without sanitizers). The trees are made from the captured fixture processes under
// $TMPDIR (default /dev/shm, about 2 GB for the large one) and removed at exit.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "ProcTreeBench.h"
#include "metrics/CMM_PROC_Info.h"
#include "metrics/MetricGlobals.h"

namespace {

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
  RunPsCpu(state, "pid,args,pcpu,pmem,vsz,rss,stat,ni,ppid,user,lstart,time,nlwp,sess,priority,comm");
}
BENCHMARK(BM_LivePsCpu)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunProcBenchmarks(argc, argv); }

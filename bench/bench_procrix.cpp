// procrix's process reader: one scan of generated /proc trees of 10,000 and 100,000 processes
// (items per second show whether it stays linear), and on this host one scan's CPU time beside
// ps -e with the columns procrix prints: build/bench/bench_procrix (use a build without
// sanitizers). The trees are made from the captured fixture processes under $TMPDIR (default
// /dev/shm, about 2 GB for the large one) and removed at exit.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "ProcTreeBench.h"
#include "tools/procrix/ProcReader.h"
#include "tools/procrix/Procrix.h"

namespace {

void BM_Scan(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& root = Root(n);
  FILE* sink = std::fopen("/dev/null", "we");
  procrix::CMM_PROC_Info proc;
  proc.fSetHostRoot(root.c_str());
  proc.fSetOutput(sink);
  proc.fMGetProc(0);  // lays the previous samples down; the scans below print
  for (auto _ : state) benchmark::DoNotOptimize(proc.fMGetProc(0));
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel(std::to_string(proc.fMGetNProcs()) + " rows");
  std::fclose(sink);
}
BENCHMARK(BM_Scan)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One printing scan of this host's /proc, in CPU time.
void BM_LiveScanCpu(benchmark::State& state) {
  FILE* sink = std::fopen("/dev/null", "we");
  procrix::CMM_PROC_Info proc;
  proc.fSetOutput(sink);
  proc.fMGetProc(0);
  for (auto _ : state) {
    double t0 = CpuSeconds();
    benchmark::DoNotOptimize(proc.fMGetProc(0));
    state.SetIterationTime(CpuSeconds() - t0);
  }
  state.SetLabel(std::to_string(proc.fMGetNProcs()) + " processes");
  std::fclose(sink);
}
BENCHMARK(BM_LiveScanCpu)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LivePsCpu(benchmark::State& state) { RunPsCpu(state, "user,pid,pcpu,pmem,vsz,rss,args"); }
BENCHMARK(BM_LivePsCpu)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  procrix::fgProcrixSettings();
  return RunProcBenchmarks(argc, argv);
}

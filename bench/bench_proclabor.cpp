// Process and IPC labors: the poll walk plus the copy of the table into 4.14.2.0 over generated
// /proc trees of 1,000, 10,000 and 100,000 processes (no pauses; compare the time per process
// across the sizes), on this host the labor's walk and copy in CPU time beside ps -e with the
// columns of its table, and in a private IPC namespace of 1,000 shared memory segments the
// shared-memory labor's whole gather beside running its listing script alone (CPU time of the
// process and the script's processes). Run by hand from
// a build without sanitizers, as root for the IPC pair: build-rel/bench/bench_proclabor
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sys/ipc.h>
#include <sys/resource.h>
#include <sys/shm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "ProcTreeBench.h"
#include "labors/host/CProcessLabor.h"
#include "labors/host/CShmLabor.h"
#include "labors/host/HostLaborSettings.h"
#include "metrics/MetricGlobals.h"
#include "unit/UnitFlags.h"

namespace {

// One gather cycle played by the benchmark (the labor's own threads are not started) and its
// copy on the main thread.
int WalkAndCopy(CProcessLabor& labor) {
  if (!labor.m_clGather.fBeginCycle()) return -2;
  labor.m_pclPollProc->fMGetProc(-1);
  labor.m_clGather.fEndCycle();
  return labor.fTAVGatherStart(nullptr);
}

std::string RunTreeBin();

CProcessLabor* NewLabor(const char* root) {
  std::snprintf(g_strTAVGatherDir, sizeof(g_strTAVGatherDir), "%s/../aproc/shell/", RunTreeBin().c_str());
  auto* labor = new CProcessLabor();
  labor->m_nThreadStart = 1;
  labor->fSetRoot(root);
  labor->fINVGatherStart(nullptr);
  return labor;
}

void BM_LaborWalkAndCopy(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string& root = Root(n);
  g_nProcSleepCnt = 0;  // PROCESS_WAIT_COUNT 0: no pauses
  CProcessLabor* labor = NewLabor(root.c_str());
  WalkAndCopy(*labor);  // lays the previous samples down
  for (auto _ : state) {
    if (WalkAndCopy(*labor) != 1) state.SkipWithError("copy failed");
  }
  state.SetItemsProcessed(state.iterations() * n);
  state.SetLabel(std::to_string(labor->fGetVBList()->fGetNode("4.14.2.0")->m_nLength) + " bytes");
  delete labor;
}
BENCHMARK(BM_LaborWalkAndCopy)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The labor's walk and copy of this host's processes, in CPU time.
void BM_LiveLaborCpu(benchmark::State& state) {
  g_nProcSleepCnt = 0;
  CProcessLabor* labor = NewLabor("");
  WalkAndCopy(*labor);
  for (auto _ : state) {
    const double t0 = CpuSeconds();
    WalkAndCopy(*labor);
    state.SetIterationTime(CpuSeconds() - t0);
  }
  state.SetLabel(std::to_string(labor->m_pclPollProc->fMGetNProcs()) + " processes");
  delete labor;
}
BENCHMARK(BM_LiveLaborCpu)->UseManualTime()->Unit(benchmark::kMillisecond);

// ps -e with the columns of the labor's table, in the CPU time of the ps process.
void BM_LivePsCpu(benchmark::State& state) {
  RunPsCpu(state, "pid,args,pcpu,pmem,vsz,rss,stat,ni,ppid,user,lstart,time,nlwp");
}
BENCHMARK(BM_LivePsCpu)->UseManualTime()->Unit(benchmark::kMillisecond);

// A run-time tree with the shipped timed runner and shared-memory script; its bin is the
// working directory of the IPC benchmarks and its aproc/shell holds the marker files. Empty
// when it could not be made.
std::string RunTreeBin() {
  static std::string bin;
  if (!bin.empty()) return bin;
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/dev/shm") + "/orv-bench-ipc-XXXXXX";
  if (mkdtemp(&tmpl[0]) == nullptr) return "";
  const std::string dist = std::string(ORV_BENCH_SOURCE_DIR) + "/dist/tree/";
  const std::string cmd = "mkdir -p '" + tmpl + "/utils/ETC' '" + tmpl + "/TAVAgent/bin/shell/LINUX' '" + tmpl +
                          "/TAVAgent/aproc/shell' && cp '" + dist + "utils/ETC/Runto' '" + tmpl +
                          "/utils/ETC/' && cp '" + dist + "TAVAgent/bin/shell/LINUX/SharedMemoryLinux.sh' '" + tmpl +
                          "/TAVAgent/bin/shell/LINUX/'";
  if (std::system(cmd.c_str()) != 0) return "";
  Roots()[-1] = tmpl;  // removed with the process trees
  return bin = tmpl + "/TAVAgent/bin";
}

// Makes 1,000 segments in a private IPC namespace of this process, once. False when the
// namespace or the segments can't be had.
bool IpcObjects() {
  static int made = -1;
  if (made >= 0) return made == 1;
  made = 0;
  if (unshare(CLONE_NEWIPC) != 0) return false;
  for (int i = 0; i < 1000; ++i) {
    if (shmget(IPC_PRIVATE, 4096 * static_cast<size_t>(i + 1), IPC_CREAT | 0600) < 0) return false;
  }
  made = 1;
  return true;
}

// Runs body in the IPC tree's bin with 1,000 segments listed.
template <class Fn>
void InIpcTree(benchmark::State& state, Fn body) {
  const std::string bin = RunTreeBin();
  char old[4096];
  if (bin.empty() || !IpcObjects() || getcwd(old, sizeof(old)) == nullptr || chdir(bin.c_str()) != 0) {
    state.SkipWithError("no private IPC namespace or run-time tree (run as root)");
    return;
  }
  body();
  if (chdir(old) != 0) std::perror(old);
}

void BM_IpcScriptAlone(benchmark::State& state) {
  InIpcTree(state, [&] {
    for (auto _ : state) {
      const double t0 = AllCpuSeconds();
      if (std::system(CShmLabor::kKind.command) != 0) state.SkipWithError("script failed");
      state.SetIterationTime(AllCpuSeconds() - t0);
    }
  });
}
BENCHMARK(BM_IpcScriptAlone)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_IpcLaborGather(benchmark::State& state) {
  InIpcTree(state, [&] {
    CShmLabor shm;
    g_nRealFlag = 1;  // a real-time request: gathers every time
    for (auto _ : state) {
      const double t0 = AllCpuSeconds();
      if (shm.fTAVGatherStart(nullptr) != 1) state.SkipWithError("gather failed");
      state.SetIterationTime(AllCpuSeconds() - t0);
    }
    g_nRealFlag = 0;
    state.SetLabel(std::to_string(shm.fGetVBList()->fGetNodeCnt() / 7) + " rows");
  });
}
BENCHMARK(BM_IpcLaborGather)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace

int main(int argc, char** argv) { return RunProcBenchmarks(argc, argv); }

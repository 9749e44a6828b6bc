// Memory, swap and paging labors: one direct gather of each on the linux-6.18-idle fixture root,
// beside its floor, the reader calls that gather needs alone (fMGetMem; fMGetSwap and the swap
// rates' fMQuorixGetPage; fMGetVmStat), the memory labor's marker files alone, and the heap
// allocations per call after the first (operator new and the project's own malloc calls
// counted). The marker files go to a scratch folder under ORV_BENCH_MARKER_DIR (/tmp unless set):
//   build-rel/bench/bench_memlabor (no sanitizers).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/CommonUtil.h"
#include "labors/host/CMemoryLabor.h"
#include "labors/host/CPageLabor.h"
#include "labors/host/CSwapLabor.h"
#include "labors/host/HostLaborSettings.h"
#include "AllocCount.h"
#include "unit/UnitFlags.h"

namespace {

const std::string kRoot = std::string(ORV_SOURCE_DIR) + "/tests/fixtures/host/linux-6.18-idle";

// Runs call once (the first call may size buffers), then times it and counts the allocations
// per call.
template <class F>
void Measure(benchmark::State& state, F call) {
  call();
  const long before = fgBenchAllocs();
  for (auto _ : state) benchmark::DoNotOptimize(call());
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(fgBenchAllocs() - before), benchmark::Counter::kAvgIterations);
}

// The marker files of the memory labor go to a scratch folder.
struct Markers {
  Markers() {
    const char* base = std::getenv("ORV_BENCH_MARKER_DIR");
    std::string tmplText = std::string(base != nullptr ? base : "/tmp") + "/orv-bench-memlabor-XXXXXX";
    char tmpl[256];
    std::snprintf(tmpl, sizeof(tmpl), "%s", tmplText.c_str());
    dir = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
    std::snprintf(g_strTAVGatherDir, sizeof(g_strTAVGatherDir), "%s/", dir.c_str());
    g_nRealFlag = 1;  // every call gathers
  }
  ~Markers() {
    g_nRealFlag = 0;
    std::system(("rm -rf " + dir).c_str());
  }
  std::string dir;
};

void BM_MemoryGather(benchmark::State& state) {
  Markers markers;
  CMemoryLabor labor;
  labor.fSetRoot(kRoot.c_str());
  labor.fINVGatherStart(nullptr);
  Measure(state, [&] { return labor.fTAVGatherStart(nullptr); });
}
BENCHMARK(BM_MemoryGather)->Unit(benchmark::kMicrosecond);

void BM_MemoryFloor(benchmark::State& state) {
  CMM_MEM_Info mem;
  mem.fSetHostRoot(kRoot.c_str());
  Measure(state, [&] { return mem.fMGetMem(); });
}
BENCHMARK(BM_MemoryFloor)->Unit(benchmark::kMicrosecond);

// What the memory labor's gather adds for its marker files, which the master's agent monitor
// reads: the start file touched and the end file removed, then the end file touched.
void BM_MemoryMarkers(benchmark::State& state) {
  Markers markers;
  const std::string start = markers.dir + "/4.4_start";
  const std::string end = markers.dir + "/4.4_end";
  Measure(state, [&] {
    fgTouchFile(start.c_str());
    std::remove(end.c_str());
    return fgTouchFile(end.c_str());
  });
}
BENCHMARK(BM_MemoryMarkers)->Unit(benchmark::kMicrosecond);

void BM_SwapGather(benchmark::State& state) {
  Markers markers;
  CSwapLabor labor;
  labor.fSetRoot(kRoot.c_str());
  labor.fINVGatherStart(nullptr);
  labor.fTAVGatherStart(nullptr);  // the seeding first call
  Measure(state, [&] { return labor.fTAVGatherStart(nullptr); });
}
BENCHMARK(BM_SwapGather)->Unit(benchmark::kMicrosecond);

void BM_SwapFloor(benchmark::State& state) {
  CMM_MEM_Info swap;
  CMM_VM_Info vm;
  swap.fSetHostRoot(kRoot.c_str());
  vm.fSetHostRoot(kRoot.c_str());
  Measure(state, [&] { return swap.fMGetSwap() != nullptr && vm.fMQuorixGetPage(0) != nullptr; });
}
BENCHMARK(BM_SwapFloor)->Unit(benchmark::kMicrosecond);

void BM_PageGather(benchmark::State& state) {
  Markers markers;
  CPageLabor labor;
  labor.fSetRoot(kRoot.c_str());
  labor.fINVGatherStart(nullptr);
  labor.fTAVGatherStart(nullptr);  // seeds, waits a second, gathers
  Measure(state, [&] { return labor.fTAVGatherStart(nullptr); });
}
BENCHMARK(BM_PageGather)->Unit(benchmark::kMicrosecond);

void BM_PageFloor(benchmark::State& state) {
  CSSUtil util;
  CMM_VM_Info vm;
  vm.fSetHostRoot(kRoot.c_str());
  vm.fMGetVmStat(util.fGetElapsedTime());
  Measure(state, [&] { return vm.fMGetVmStat(util.fGetElapsedTime()); });
}
BENCHMARK(BM_PageFloor)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

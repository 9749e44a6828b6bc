// File monitor: one gather pass over 100 and 1,000 dated rows, ten files to a directory (time
// per row should stay flat), a create-type-0 row in a directory of 100,000 entries beside
// find | sort | tail, and the name caches filled from 10,000- and 100,000-line account files
// plus 1,000 lookups:
// build-rel/bench/bench_filemon (a build without sanitizers; the files go to $TMPDIR or /tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "NewestFileBench.h"
#include "labors/filemon/CFileMonitorLabor.h"

namespace {

std::string Scratch() {
  const std::string dir = BenchScratch("bench-filemon");
  mkdir((dir + "/bin").c_str(), 0700);
  return dir;
}

// A labor whose bin folder is in the scratch tree (no runner there: no scripts run).
void SetUp(CFileMonitorLabor* labor) {
  labor->fSetBinDir(Scratch() + "/bin");
  labor->fSetHostRoot(Scratch() + "/host");
  mkdir((Scratch() + "/host").c_str(), 0700);
  mkdir((Scratch() + "/host/etc").c_str(), 0700);
}

void BM_PassRows(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const std::string dir = Scratch() + "/rows" + std::to_string(rows);
  mkdir(dir.c_str(), 0700);
  CFileMonitorLabor labor;
  SetUp(&labor);
  // Ten files a directory: every row's read scans its directory, so a directory of all the
  // rows would measure rows times directory size.
  for (int i = 1; i <= rows; ++i) {
    const std::string sub = dir + "/d" + std::to_string(i / 10);
    mkdir(sub.c_str(), 0700);
    const std::string name = sub + "/file_" + std::to_string(i) + ".log";
    BenchTouch(name, 1700000000 + i);
    labor.fGetFileMonitor()->fAddFile(i, name.c_str(), 1);
  }
  for (auto _ : state) {
    labor.m_lRctGtrTimeTav = 0;
    benchmark::DoNotOptimize(labor.fTAVGatherStart(nullptr));
  }
  state.SetItemsProcessed(state.iterations() * rows);
}
BENCHMARK(BM_PassRows)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string& ManyEntries() { return BenchManyEntries(Scratch()); }

void BM_NewestRow100k(benchmark::State& state) {
  CFileMonitorLabor labor;
  SetUp(&labor);
  _ST_FILEMON_INFO row{};
  row.m_nIndex = 1;
  const std::string pattern = ManyEntries() + "/app_*.log";
  for (auto _ : state) benchmark::DoNotOptimize(labor.fSunGetRecentFileInfo(pattern.c_str(), 0, &row));
}
BENCHMARK(BM_NewestRow100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NewestFindSortTail(benchmark::State& state) { BenchFindSortTail(state, ManyEntries()); }
BENCHMARK(BM_NewestFindSortTail)->Unit(benchmark::kMillisecond)->UseRealTime();

// An account file of n lines, ids in file order, then 1,000 lookups.
void BM_CacheFill(benchmark::State& state) {
  const int lines = static_cast<int>(state.range(0));
  const std::string path = Scratch() + "/passwd" + std::to_string(lines);
  FILE* f = std::fopen(path.c_str(), "w");
  for (int i = 0; i < lines; ++i) std::fprintf(f, "user%d:x:%d:%d::/home/user%d:/bin/sh\n", i, i, i, i);
  std::fclose(f);
  for (auto _ : state) {
    CUidToNameList list;
    fgReadAccountFile(path.c_str(), &list);
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(list.fGetUserName((i * 7919L) % lines));
  }
}
BENCHMARK(BM_CacheFill)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

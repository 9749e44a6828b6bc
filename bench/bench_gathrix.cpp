// The inventory collector's table builders on data as its scripts print it: the CPU table for
// 8 and 512 logical CPUs and the disk table (all, and the name check) for 64 and 4,096 disks.
// Run by hand: build with -DORV_BENCH=ON, then build/bench/bench_gathrix. The complexity
// line says whether the cost grows linearly.
#include <string>

#include <benchmark/benchmark.h>

#include "tools/gathrix/InvParse.h"

namespace {

std::string CpuData(int logical) {
  return "GenuineIntel|Intel(R) Xeon(R) Platinum 8380 CPU @ 2.30GHz|x86_64|2300.000|2|" + std::to_string(logical / 2) +
         "|" + std::to_string(logical) + "|yes|yes\n";
}

std::string DiskData(int disks, int type) {
  std::string out;
  for (int i = 0; i < disks; ++i) {
    const std::string name = "sd" + std::to_string(i);
    if (type == 2) {
      out += "ZARVDSK|" + name + "|ATA Disk " + std::to_string(i) + "|disk|-|" + std::to_string(512000ULL + i) + "\n";
    } else {
      out += "ZARVDSK|" + name + "\n" + name + "|8|" + std::to_string(i) + "|1000|disk\n";
    }
  }
  return out;
}

void BM_CpuTable(benchmark::State& state) {
  const std::string data = CpuData(static_cast<int>(state.range(0)));
  std::string table;
  int bad = 0;
  for (auto _ : state) {
    gathrix::fgCpuTable(data, &table, &bad);
    benchmark::DoNotOptimize(table.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CpuTable)->Arg(8)->Arg(512)->Complexity(benchmark::oN);

void BM_DiskTableAll(benchmark::State& state) {
  const std::string data = DiskData(static_cast<int>(state.range(0)), 2);
  std::string table;
  for (auto _ : state) {
    gathrix::fgDiskTable(data, 2, &table);
    benchmark::DoNotOptimize(table.data());
  }
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_DiskTableAll)->Arg(64)->Arg(4096)->Complexity(benchmark::oN);

void BM_DiskNameCheck(benchmark::State& state) {
  const std::string data = DiskData(static_cast<int>(state.range(0)), 1);
  std::string table;
  for (auto _ : state) {
    gathrix::fgDiskTable(data, 3, &table);
    benchmark::DoNotOptimize(table.data());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_DiskNameCheck)->Arg(64)->Arg(4096)->Complexity(benchmark::oNLogN);

}  // namespace

BENCHMARK_MAIN();

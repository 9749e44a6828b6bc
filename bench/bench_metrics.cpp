// Metric readers: one CPU sample on 8 and 512 CPUs and one memory sample, on generated
// /proc trees: build/bench/bench_metrics (use a build without sanitizers).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "metrics/CMM_CPU_Info.h"
#include "metrics/CMM_MEM_Info.h"
#include "metrics/MetricGlobals.h"

namespace {

// A temporary host root holding proc/stat for the given CPU count and a copy of this host's
// meminfo; removed at exit.
std::string MakeRoot(int cpus) {
  char tmpl[] = "/tmp/orv-bench-XXXXXX";
  std::string root = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
  mkdir((root + "/proc").c_str(), 0755);
  std::string stat = "cpu  " + std::to_string(cpus * 1000) + " 10 2000 900000 300 0 50 0 0 0\n";
  for (int i = 0; i < cpus; ++i) {
    stat += "cpu" + std::to_string(i) + " 123456 10 23456 9876543 321 0 12 0 0 0\n";
  }
  stat += "intr 123456789 0 0 0 0 0\nctxt 987654321\nbtime 1700000000\nprocesses 12345\n";
  FILE* f = std::fopen((root + "/proc/stat").c_str(), "w");
  std::fputs(stat.c_str(), f);
  std::fclose(f);
  std::string cmd = "cp /proc/meminfo '" + root + "/proc/meminfo'";
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "no meminfo copy\n");
  return root;
}

void BM_CpuSample(benchmark::State& state) {
  const int cpus = static_cast<int>(state.range(0));
  const std::string root = MakeRoot(cpus);
  g_nCpuStrType = 1;
  CMM_CPU_Info cpu;
  cpu.fSetHostRoot(root.c_str());
  cpu.fMGetCpu();
  for (auto _ : state) benchmark::DoNotOptimize(cpu.fMGetCpu());
  state.SetLabel(std::to_string(cpus) + " CPUs, table string on");
  std::system(("rm -rf '" + root + "'").c_str());
}
BENCHMARK(BM_CpuSample)->Arg(8)->Arg(64)->Arg(512);

void BM_MemSample(benchmark::State& state) {
  const std::string root = MakeRoot(1);
  CMM_MEM_Info mem;
  mem.fSetHostRoot(root.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(mem.fMGetMem());
  std::system(("rm -rf '" + root + "'").c_str());
}
BENCHMARK(BM_MemSample);

}  // namespace

BENCHMARK_MAIN();

// CPU labor: the cost of one direct-setting gather (host and per-CPU shares, run queue,
// interrupts, load averages into the binding table) and of one /proc/cpuinfo inventory, on
// generated host roots of 8 and 512 CPUs: build-rel/bench/bench_cpulabor (no sanitizers).
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "labors/host/CCpuLabor.h"
#include "labors/host/HostLaborSettings.h"
#include "unit/UnitFlags.h"

namespace {

void WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

// proc/{cpuinfo,stat,loadavg,vmstat} of a host with the given CPU count (2 packages).
std::string MakeRoot(int cpus) {
  char tmpl[] = "/tmp/orv-bench-cpulabor-XXXXXX";
  std::string root = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
  mkdir((root + "/proc").c_str(), 0755);
  std::string info;
  std::string stat = "cpu  " + std::to_string(cpus * 1000) + " 10 2000 900000 300 0 50 0 0 0\n";
  for (int i = 0; i < cpus; ++i) {
    info += "processor\t: " + std::to_string(i) + "\nvendor_id\t: GenuineIntel\nmodel name\t: Bench CPU\n"
            "cpu MHz\t\t: 2100.000\nphysical id\t: " + std::to_string(i % 2) + "\ncore id\t\t: " +
            std::to_string(i / 2) + "\nfpu\t\t: yes\nflags\t\t: fpu vme de pse tsc msr pae mce cx8 apic sep\n\n";
    stat += "cpu" + std::to_string(i) + " 123456 10 23456 9876543 321 0 12 0 0 0\n";
  }
  stat += "intr 123456789 0 0 0 0 0\nctxt 987654321\nbtime 1700000000\nprocesses 12345\n";
  WriteFile(root + "/proc/cpuinfo", info);
  WriteFile(root + "/proc/stat", stat);
  WriteFile(root + "/proc/loadavg", "0.50 0.40 0.30 2/300 4242\n");
  WriteFile(root + "/proc/vmstat", "pgpgin 1\npgpgout 2\npswpin 0\npswpout 0\npgfault 3\npgmajfault 4\n");
  return root;
}

void BM_DirectGather(benchmark::State& state) {
  const std::string root = MakeRoot(static_cast<int>(state.range(0)));
  std::snprintf(g_strTAVGatherDir, sizeof(g_strTAVGatherDir), "%s/", root.c_str());  // marker files
  CCpuLabor labor;
  labor.fSetRoot(root.c_str());
  labor.fINVGatherStart(nullptr);
  labor.fTAVGatherStart(nullptr);  // first samples (waits one second once)
  g_nRealFlag = 1;                 // gather on every call
  for (auto _ : state) benchmark::DoNotOptimize(labor.fTAVGatherStart(nullptr));
  g_nRealFlag = 0;
  std::system(("rm -rf " + root).c_str());
}
BENCHMARK(BM_DirectGather)->Arg(8)->Arg(512)->Unit(benchmark::kMicrosecond);

void BM_CpuInfoInventory(benchmark::State& state) {
  const std::string root = MakeRoot(static_cast<int>(state.range(0)));
  CCpuLabor labor;
  labor.fSetRoot(root.c_str());
  for (auto _ : state) benchmark::DoNotOptimize(labor.fINVGatherStart(nullptr));
  std::system(("rm -rf " + root).c_str());
}
BENCHMARK(BM_CpuInfoInventory)->Arg(8)->Arg(512)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Host identity labors, main-thread costs in a generated run-time tree: the server labor's
// performance gather from /proc/uptime beside reading /proc/uptime alone and beside the uptime
// script path; the OS labor's copy of a finished time-synchronisation query beside one query
// of the script; the PCI inventory of 256 to 4,096 list lines.
// build-rel/bench/bench_identitylabor (Release, no sanitizers), run from any folder.
// Instruction counts, which a loaded machine does not blur: "bench_identitylabor --count N"
// runs ten PCI inventory passes over N list lines inside CountedPasses; run it under
// valgrind --tool=callgrind --toggle-collect='*CountedPasses*' and divide the total by 10 * N.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "labors/host/COSLabor.h"
#include "labors/host/CPCILabor.h"
#include "labors/host/CServerLabor.h"
#include "labors/host/HostLaborSettings.h"
#include "metrics/MetricGlobals.h"
#include "unit/UnitFlags.h"

namespace {

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr) return;
  std::fputs(text.c_str(), f);
  std::fclose(f);
  chmod(path.c_str(), mode);
}

std::string ReadText(const std::string& path) {
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

// A run-time tree with the shipped timed runner and uptime script, a time-synchronisation
// script that answers at once, the agent's bin as working directory. Removed at the end.
class BenchTree {
 public:
  BenchTree() {
    char tmpl[] = "/tmp/orv-bench-identity-XXXXXX";
    m_root = mkdtemp(tmpl) != nullptr ? tmpl : "/tmp";
    for (const char* d : {"/TAVAgent", "/TAVAgent/bin", "/TAVAgent/bin/shell", "/TAVAgent/bin/shell/LINUX",
                          "/TAVAgent/aproc", "/TAVAgent/aproc/shell", "/utils", "/utils/ETC"}) {
      mkdir((m_root + d).c_str(), 0755);
    }
    const std::string dist = std::string(ORV_BENCH_SOURCE_DIR) + "/dist/tree";
    WriteFile(m_root + "/utils/ETC/Runto", ReadText(dist + "/utils/ETC/Runto"), 0755);
    WriteFile(m_root + "/TAVAgent/bin/shell/LINUX/Uptime.sh", ReadText(dist + "/TAVAgent/bin/shell/LINUX/Uptime.sh"),
              0755);
    WriteFile(m_root + "/TAVAgent/bin/shell/ntpq.sh", "#!/bin/sh\necho 'ZARV|chrony 192.0.2.1 stratum 3'\n", 0755);
    if (getcwd(m_old, sizeof(m_old)) == nullptr) m_old[0] = '\0';
    if (chdir((m_root + "/TAVAgent/bin").c_str()) != 0) std::perror("chdir");
  }
  ~BenchTree() {
    if (m_old[0] != '\0' && chdir(m_old) != 0) std::perror("chdir");
    std::system(("rm -rf '" + m_root + "'").c_str());
  }
  std::string Aproc(const char* name) const { return m_root + "/TAVAgent/aproc/shell/" + name; }

 private:
  std::string m_root;
  char m_old[4096];
};

// The floor: the read the labor does, alone.
void BM_ProcUptimeRead(benchmark::State& state) {
  for (auto _ : state) {
    double up = 0.0;
    double idle = 0.0;
    if (FILE* f = std::fopen("/proc/uptime", "re")) {
      char line[128];
      if (std::fgets(line, sizeof(line), f) != nullptr) std::sscanf(line, "%lf %lf", &up, &idle);
      std::fclose(f);
    }
    benchmark::DoNotOptimize(up);
  }
}
BENCHMARK(BM_ProcUptimeRead)->Unit(benchmark::kMicrosecond);

// One server labor performance gather (uptime and boot time into the table).
void BM_ServerGather(benchmark::State& state) {
  BenchTree tree;
  g_nUptimeGatherFlag = static_cast<int>(state.range(0));
  g_nRealFlag = 1;  // gather on every call
  CServerLabor labor;
  for (auto _ : state) benchmark::DoNotOptimize(labor.fTAVGatherStart(nullptr));
  state.SetLabel(state.range(0) == 1 ? "/proc/uptime" : "Uptime.sh");
  g_nRealFlag = 0;
  g_nUptimeGatherFlag = 0;
}
BENCHMARK(BM_ServerGather)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

// The OS labor's main-thread copy of a finished query (the hand-over driven here as the query
// thread drives it, no thread started), beside one query of the script as the thread runs it.
void BM_OsCopy(benchmark::State& state) {
  BenchTree tree;
  g_nCpuStrType = 1;
  COSLabor labor;
  labor.m_nThreadStart = 1;
  std::snprintf(labor.m_strNTPqueryResult, sizeof(labor.m_strNTPqueryResult), "chrony 192.0.2.1 stratum 3");
  for (auto _ : state) {
    labor.m_clGather.fBeginCycle();
    labor.m_clGather.fEndCycle();
    benchmark::DoNotOptimize(labor.fTAVGatherStart(nullptr));
  }
  g_nCpuStrType = 0;
}
BENCHMARK(BM_OsCopy)->Unit(benchmark::kMicrosecond);

void BM_OsQuery(benchmark::State& state) {
  BenchTree tree;
  COSLabor labor;
  for (auto _ : state) benchmark::DoNotOptimize(labor.fGetNTPquery());
}
BENCHMARK(BM_OsQuery)->Unit(benchmark::kMicrosecond);

// A PCI list of n device lines in the tree.
void WritePciList(const BenchTree& tree, int lines) {
  std::string list;
  char line[256];
  for (int n = 1; n <= lines; ++n) {
    std::snprintf(line, sizeof(line), "%d::Ethernet controller::0::Example Corp. Network Adapter %d\n", n, n);
    list += line;
  }
  WriteFile(tree.Aproc("pcilist.dat"), list);
}

// One PCI inventory gather of a list of n device lines (the script has run already).
void BM_PciInventory(benchmark::State& state) {
  BenchTree tree;
  const int lines = static_cast<int>(state.range(0));
  WritePciList(tree, lines);
  CPCILabor labor;
  labor.m_nSystemFlag = 1;
  for (auto _ : state) benchmark::DoNotOptimize(labor.fINVGatherStart(nullptr));
  state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_PciInventory)->Arg(256)->Arg(1024)->Arg(4096)->Unit(benchmark::kMicrosecond);

__attribute__((noinline)) int CountedPasses(CPCILabor* labor) {
  int sum = 0;
  for (int i = 0; i < 10; ++i) sum += labor->fINVGatherStart(nullptr);
  return sum;
}

int Count(int lines) {
  BenchTree tree;
  WritePciList(tree, lines);
  CPCILabor labor;
  labor.m_nSystemFlag = 1;
  labor.fINVGatherStart(nullptr);  // the table's memory is had once
  const int r = CountedPasses(&labor);
  std::printf("%d lines: %d passes, %d records\n", lines, r, labor.fGetVBList()->fGetNodeCnt());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--count") == 0) return Count(std::atoi(argv[2]));
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

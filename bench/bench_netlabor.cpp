// Network interface and HBA labors: the interface labor's direct gather over generated
// /proc/net/dev files of 1,000 and 10,000 interfaces (its table built from as many hypervisor
// NIC lines of the same names) beside the reader's pass alone over the same file; its inventory
// gather over 400 veth interfaces (200 pairs, each end with an IPv4 address) in a network
// namespace of the bench's own beside `ip -4 -o addr show` there (CPU time of the bench's thread
// against that of the ip process); and one HBA labor pass (the
// reader's statistics pass plus the labor's copy into its table) over 256 ports beside the
// reader's pass alone. Run as root (for the namespace): build/bench/bench_netlabor (use a build
// without sanitizers). The files live under $TMPDIR (default /dev/shm) and are removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HostBench.h"
#include "ToolCpu.h"
#include "labors/host/CHBALabor.h"
#include "labors/host/CInterfaceInfoLabor.h"
#include "metrics/CMM_HBA_Info.h"
#include "metrics/CMM_NWT_Info.h"
#include "metrics/MetricGlobals.h"

namespace {

std::string g_strBase;      // the temporary folder; the run-time tree's bin folder is the cwd
bool g_bOwnNetns = false;  // the process runs in network and mount namespaces of its own

void Spit(const std::string& path, const std::string& text, mode_t mode = 0644) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) std::abort();
  if (write(fd, text.data(), text.size()) < 0) std::perror(path.c_str());
  close(fd);
}

// A host root whose /proc/net/dev lists n interfaces.
std::string Root(int n) { return g_strBase + "/root" + std::to_string(n); }

void WriteNetDev(int n, unsigned long long pass) { Spit(Root(n) + "/proc/net/dev", NetDevText(n, pass)); }

void MakeRoot(int n) {
  for (const char* d : {"", "/proc", "/proc/net"}) mkdir((Root(n) + d).c_str(), 0755);
  WriteNetDev(n, 0);
}

// The hypervisor NIC listing: one line per interface of the counter file, so that every row of
// the labor's table takes traffic.
void WriteVmnics(int n) {
  std::string text;
  char line[96];
  for (int i = 0; i < n; ++i) {
    std::snprintf(line, sizeof(line), "bnch%d,02:00:00:%02x:%02x:%02x,1500,1000000\n", i, (i >> 16) & 255,
                  (i >> 8) & 255, i & 255);
    text += line;
  }
  Spit("../aproc/shell/vmnicinfo.dat", text);
}

// The value of an unsigned item of a labor's table, -1 when it has none.
long long U32Item(CLaborAbstract& labor, const char* oid) {
  char asked[64];
  std::snprintf(asked, sizeof(asked), "%s", oid);
  ST_VB_LNKLST_* rec = nullptr;
  if (labor.fCheckOID(asked, &rec) != 1 || rec == nullptr || rec->m_nLength != 4) return -1;
  unsigned int v = 0;
  std::memcpy(&v, rec->m_strValue, sizeof(v));
  return v;
}

void BM_InterfaceDirectGather(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  MakeRoot(n);
  WriteVmnics(n);
  StepClock clock;
  fgClockSet(&clock);
  g_nInterfaceStrType = 0;
  {
    CInterfaceInfoLabor labor;
    labor.fSetRoot(Root(n).c_str());
    labor.fSetSettings(0, 1, 1);
    if (labor.fINVGatherStart(nullptr) != 1) state.SkipWithError("inventory failed");
    labor.fSetTAVMinimumTime(1);
    labor.fTAVGatherStart(nullptr);  // the first sample lays the counters down
    unsigned long long pass = 1;
    int worst = 1;
    for (auto _ : state) {
      state.PauseTiming();
      WriteNetDev(n, pass++);
      state.ResumeTiming();
      worst = std::min(worst, labor.fTAVGatherStart(nullptr));
    }
    if (worst != 1 || U32Item(labor, "4.6.3.8.0") != n) state.SkipWithError("rows missing");
  }
  fgClockSet(nullptr);
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}

// The reader's list-mode pass alone over the same file.
void BM_InterfaceReaderPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  MakeRoot(n);
  StepClock clock;
  fgClockSet(&clock);
  g_nInterfaceStrType = 0;
  {
    CMM_NWT_Info nwt(Root(n).c_str());
    CInterfaceInfoLabor::fGetNetworkTrafficCnt(&nwt, 5.0);
    unsigned long long pass = 1;
    int counted = 0;
    for (auto _ : state) {
      state.PauseTiming();
      WriteNetDev(n, pass++);
      state.ResumeTiming();
      counted = CInterfaceInfoLabor::fGetNetworkTrafficCnt(&nwt, 5.0);
    }
    if (counted != n) state.SkipWithError("rows missing");
  }
  fgClockSet(nullptr);
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_InterfaceDirectGather)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InterfaceReaderPass)->Arg(1000)->Arg(10000)->Complexity(benchmark::oN)->Unit(benchmark::kMicrosecond);

// 200 veth pairs in the bench's namespace, each end with an address of 198.18.0.0/15; once.
bool LayVeths() {
  static const bool laid = [] {
    if (!g_bOwnNetns) return false;
    std::string batch;
    for (int i = 0; i < 200; ++i) {
      const std::string a = "bva" + std::to_string(i);
      const std::string b = "bvb" + std::to_string(i);
      batch += "link add " + a + " type veth peer name " + b + "\n";
      batch += "addr add 198.18." + std::to_string(i) + ".1/15 dev " + a + "\n";
      batch += "addr add 198.18." + std::to_string(i) + ".2/15 dev " + b + "\n";
      batch += "link set " + a + " up\nlink set " + b + " up\n";
    }
    Spit(g_strBase + "/veths.batch", batch);
    return std::system(("ip -batch '" + g_strBase + "/veths.batch' >/dev/null 2>&1").c_str()) == 0;
  }();
  return laid;
}

void BM_InterfaceInventory(benchmark::State& state) {
  if (!LayVeths()) {
    state.SkipWithError("needs root and ip for a network namespace of the bench's own");
    return;
  }
  g_nInterfaceStrType = 0;
  CInterfaceInfoLabor labor;
  int worst = 1;
  for (auto _ : state) worst = std::min(worst, labor.fINVGatherStart(nullptr));
  if (worst != 1 || U32Item(labor, "4.6.2.1.400") != 400 || U32Item(labor, "4.6.2.1.401") != -1) {
    state.SkipWithError("rows missing");
  }
}

// The tool, timed by the CPU time of its process (its output thrown away); the labor's
// inventory above by the CPU time of the bench's thread, which does all of its work.
void BM_IpAddrShow(benchmark::State& state) {
  if (!LayVeths()) {
    state.SkipWithError("needs root and ip for a network namespace of the bench's own");
    return;
  }
  const char* argv[] = {"ip", "-4", "-o", "addr", "show", nullptr};
  RunToolCpu(state, argv);
  FILE* p = popen("ip -4 -o addr show | wc -l", "r");
  int lines = 0;
  if (p == nullptr || std::fscanf(p, "%d", &lines) != 1 || lines != 401) {
    state.SkipWithError("ip listed another number of addresses");
  }
  if (p != nullptr) pclose(p);
}

BENCHMARK(BM_InterfaceInventory)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IpAddrShow)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The fc_host tree of n ports of the HBA benchmarks.
std::string HbaRoot(int n) {
  const std::string root = g_strBase + "/hba" + std::to_string(n);
  if (mkdir(root.c_str(), 0755) == 0) WriteHbaTree(root, n);
  return root;
}

// One labor pass as the gather thread and the main thread run it, here on one thread: the
// reader's statistics pass in a gather cycle, then the performance gather's copy.
void BM_HbaLaborPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string root = HbaRoot(n);
  StepClock clock;
  fgClockSet(&clock);
  {
    CHBALabor labor;
    labor.fSetRoot(root.c_str());
    labor.m_nThreadStart = 1;  // no gather thread: this thread runs its cycles
    labor.m_pclHBA->fGatherHBATav();  // the first pass only lays readings down
    int worst = 1;
    for (auto _ : state) {
      labor.m_clGather.fBeginCycle();
      labor.m_pclHBA->fGatherHBATav();
      labor.m_clGather.fEndCycle();
      worst = std::min(worst, labor.fTAVGatherStart(nullptr));
    }
    if (worst != 1 || labor.m_pclHBA->fGetHBACount() != n) state.SkipWithError("rows missing");
  }
  fgClockSet(nullptr);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_HbaReaderPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string root = HbaRoot(n);
  StepClock clock;
  fgClockSet(&clock);
  {
    CMM_HBA_Info hba;
    hba.fSetHostRoot(root.c_str());
    hba.fGatherHBATav();
    for (auto _ : state) benchmark::DoNotOptimize(hba.fGatherHBATav());
    if (hba.fGetHBACount() != n) state.SkipWithError("rows missing");
  }
  fgClockSet(nullptr);
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_HbaLaborPass)->Arg(256)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HbaReaderPass)->Arg(256)->Unit(benchmark::kMicrosecond);

// This process in new network and mount namespaces with the loopback up and /sys mounted anew,
// so that the inventory sees only the bench's interfaces. false when it may not.
bool OwnNamespaces() {
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return false;
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount("sysfs", "/sys", "sysfs", 0, nullptr) != 0) return false;
  return std::system("ip link set lo up >/dev/null 2>&1") == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/dev/shm") + "/orv-bench-netlabor-XXXXXX";
  if (mkdtemp(&tmpl[0]) == nullptr) return 1;
  g_strBase = tmpl;
  // A run-time tree whose timed runner runs its command as it is, with the bandwidth script.
  for (const char* d : {"/utils", "/utils/ETC", "/TAVAgent", "/TAVAgent/bin", "/TAVAgent/bin/shell",
                        "/TAVAgent/bin/shell/LINUX", "/TAVAgent/aproc", "/TAVAgent/aproc/shell"}) {
    mkdir((g_strBase + d).c_str(), 0755);
  }
  Spit(g_strBase + "/utils/ETC/Runto", "#!/bin/sh\nshift\nexec \"$@\"\n", 0755);
  const std::string script = "/TAVAgent/bin/shell/LINUX/ifname_bandwidth_duplex.sh";
  if (std::system(("cp '" ORV_SOURCE_DIR "/dist/tree" + script + "' '" + g_strBase + script + "'").c_str()) != 0) {
    return 1;
  }
  if (chdir((g_strBase + "/TAVAgent/bin").c_str()) != 0) return 1;
  g_bOwnNetns = OwnNamespaces();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (chdir("/") != 0) return 1;
  return std::system(("rm -rf '" + g_strBase + "'").c_str()) == 0 ? 0 : 1;
}

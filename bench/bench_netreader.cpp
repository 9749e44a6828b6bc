// Network interface reader: a string-mode poll pass over generated /proc/net/dev files of 16,
// 512 and 4,096 interfaces (every counter grown between passes) beside the floor of reading
// the same text, parsing every line with strtoull and asking each interface's flags once:
// build/bench/bench_netreader (use a build without sanitizers). The files live under $TMPDIR
// (default /dev/shm) and are removed at exit.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HostBench.h"
#include "metrics/CMM_NWT_Info.h"
#include "metrics/CSSUtil.h"
#include "metrics/MetricGlobals.h"

namespace {

std::string g_strBase;  // the temporary folder

void Spit(const std::string& path, const std::string& text) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return;
  if (write(fd, text.data(), text.size()) < 0) std::perror(path.c_str());
  close(fd);
}

// A host root whose /proc/net/dev lists n interfaces; pass p grows every counter.
std::string Root(int n) { return g_strBase + "/root" + std::to_string(n); }

void WriteNetDev(int n, unsigned long long pass) { Spit(Root(n) + "/proc/net/dev", NetDevText(n, pass)); }

void MakeRoot(int n) {
  mkdir(Root(n).c_str(), 0755);
  mkdir((Root(n) + "/proc").c_str(), 0755);
  mkdir((Root(n) + "/proc/net").c_str(), 0755);
  WriteNetDev(n, 0);
}

void BM_ReaderPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  MakeRoot(n);
  g_nInterfaceStrType = 1;
  CMM_NWT_Info nwt(Root(n).c_str());
  nwt.fMGetNetworkStat(1.0, -1);  // lays down the counters
  unsigned long long pass = 1;
  for (auto _ : state) {
    state.PauseTiming();
    WriteNetDev(n, pass++);
    state.ResumeTiming();
    nwt.fMGetNetworkStat(1.0, -1);
    benchmark::DoNotOptimize(nwt.fGetStrInterfaceTAV());
  }
  if (nwt.fGetInterfaceTAVCnt() != n) state.SkipWithError("rows missing");
  state.SetItemsProcessed(state.iterations() * n);
}

// The floor: the same file read whole, every line parsed with strtoull, one flags request per
// interface on one socket.
void BM_Floor(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  MakeRoot(n);
  const std::string path = Root(n) + "/proc/net/dev";
  std::string text;
  unsigned long long pass = 1;
  for (auto _ : state) {
    state.PauseTiming();
    WriteNetDev(n, pass++);
    state.ResumeTiming();
    CSSUtil::fFile2Str(path.c_str(), &text);
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    unsigned long long sum = 0;
    int count = 0;
    const char* p = text.c_str();
    for (int skip = 0; skip < 2 && p != nullptr; ++skip) {
      p = std::strchr(p, '\n');
      if (p != nullptr) ++p;
    }
    while (p != nullptr && *p != '\0') {
      const char* colon = std::strchr(p, ':');
      if (colon == nullptr) break;
      struct ifreq ifr;
      std::memset(&ifr, 0, sizeof(ifr));
      const char* name = p;
      while (*name == ' ') ++name;
      size_t len = static_cast<size_t>(colon - name);
      std::memcpy(ifr.ifr_name, name, len < IFNAMSIZ ? len : IFNAMSIZ - 1);
      char* q = const_cast<char*>(colon + 1);
      for (int i = 0; i < 16; ++i) sum += std::strtoull(q, &q, 10);
      ioctl(fd, SIOCGIFFLAGS, &ifr);
      ++count;
      p = std::strchr(q, '\n');
      if (p != nullptr) ++p;
    }
    close(fd);
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_Floor)->Arg(16)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReaderPass)->Arg(16)->Arg(512)->Arg(4096)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/dev/shm") + "/orv-bench-net-XXXXXX";
  if (mkdtemp(&tmpl[0]) == nullptr) return 1;
  g_strBase = tmpl;
  // A run-time tree whose timed runner does nothing, so the bandwidth script is not looked for.
  for (const char* d :
       {"/utils", "/utils/ETC", "/TAVAgent", "/TAVAgent/bin", "/TAVAgent/aproc", "/TAVAgent/aproc/shell"}) {
    mkdir((g_strBase + d).c_str(), 0755);
  }
  Spit(g_strBase + "/utils/ETC/Runto", "#!/bin/sh\nexit 0\n");
  if (chdir((g_strBase + "/TAVAgent/bin").c_str()) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (chdir("/") != 0) return 1;
  return std::system(("rm -rf '" + g_strBase + "'").c_str()) == 0 ? 0 : 1;
}

// The master agent's own network reader: one pass over generated /proc/net/dev files of 1,000
// and 10,000 interfaces (every counter grown between passes; link speeds from a stand-in, so
// no ethtool request or script runs): items per second show whether it stays linear.
// build/bench/bench_masternwt (use a build without sanitizers). The files live under $TMPDIR
// (default /dev/shm) and are removed at exit.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "orvane/metrics/MasterNwt.h"

namespace {

std::string NetDev(int n, unsigned long long base) {
  std::string text =
      "Inter-|   Receive                                                |  Transmit\n"
      " face |bytes    packets errs drop fifo frame compressed multicast|bytes    packets errs drop fifo colls "
      "carrier compressed\n";
  char line[256];
  for (int i = 0; i < n; ++i) {
    std::snprintf(line, sizeof(line), "eth%d: %llu %llu 0 0 0 0 0 0 %llu %llu 0 0 0 0 0 0\n", i, base * 1500,
                  base, base * 700, base);
    text += line;
  }
  return text;
}

void BM_Pass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const char* tmp = std::getenv("TMPDIR");
  std::string root = std::string(tmp != nullptr ? tmp : "/dev/shm") + "/bench_masternwt_XXXXXX";
  if (mkdtemp(&root[0]) == nullptr) return;
  const std::string dir = root + "/proc/net";
  if (std::system(("mkdir -p " + dir).c_str()) != 0) return;
  const std::string texts[2] = {NetDev(n, 1000), NetDev(n, 2000)};
  orvmaster::CMM_NWT_Info r;
  r.fSetHostRoot(root.c_str());
  r.fSetSpeed([](const char*) { return 1000000000ULL; });
  FILE* f = std::fopen((dir + "/dev").c_str(), "we");
  std::fputs(texts[0].c_str(), f);
  std::fclose(f);
  r.fMGetNetworkStat(1.0);
  int k = 1;
  for (auto _ : state) {
    state.PauseTiming();
    f = std::fopen((dir + "/dev").c_str(), "we");
    std::fputs(texts[k++ & 1].c_str(), f);
    std::fclose(f);
    state.ResumeTiming();
    benchmark::DoNotOptimize(r.fMGetNetworkStat(1.0));
  }
  state.SetItemsProcessed(state.iterations() * n);
  if (std::system(("rm -rf " + root).c_str()) != 0) std::perror("rm");
}
BENCHMARK(BM_Pass)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

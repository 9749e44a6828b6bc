// Socket and login tables: the socket labor's kernel-file pass (fGetAPINetstat, throttle off)
// over a generated /proc/net/tcp of 10,000 and 100,000 rows, side by side with mawk splitting
// every line of the same file (CPU time of the mawk process); and the login table rebuilt from
// a generated utmp of 10,000 user records beside `who` reading the same file. Run:
// build/bench/bench_netweb (use a build without sanitizers). The files live under $TMPDIR
// (default /dev/shm) and are removed at exit.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <utmp.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ToolCpu.h"
#include "labors/netweb/CNetstatLabor.h"
#include "labors/netweb/NetwebSettings.h"
#include "labors/netweb/WhoInfo.h"

namespace {

std::string g_strBase;  // the temporary folder

// A host root whose /proc/net/tcp lists n sockets.
std::string Root(int n) { return g_strBase + "/root" + std::to_string(n); }

void Spit(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "w");
  if (f == nullptr || std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
  std::fclose(f);
}

// /proc/net/tcp of n rows in the kernel's layout: addresses, ports and states spread by a fixed
// linear congruential sequence, so every run reads the same file.
void MakeTcpRoot(int n) {
  for (const char* d : {"", "/proc", "/proc/net"}) mkdir((Root(n) + d).c_str(), 0755);
  std::string text =
      "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
  text.reserve(static_cast<size_t>(n) * 160);
  unsigned int seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return seed >> 1;
  };
  char line[256];
  for (int i = 0; i < n; ++i) {
    std::snprintf(line, sizeof(line),
                  "%6d: %08X:%04X %08X:%04X %02X 00000000:00000000 00:00000000 00000000  %5u        0 %u 1 "
                  "0000000000000000 20 4 30 10 -1\n",
                  i, next(), next() & 0xffff, next(), next() & 0xffff, 1 + next() % 11, next() % 2000,
                  100000 + static_cast<unsigned int>(i));
    text += line;
  }
  Spit(Root(n) + "/proc/net/tcp", text);
}

void BM_NetstatKernelPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  MakeTcpRoot(n);
  g_nNetstatGatherWaitFlag = 0;
  CNetstatLabor labor;
  labor.fSetHostRoot(Root(n).c_str());
  int worst = 1;
  for (auto _ : state) worst = std::min(worst, labor.fGetAPINetstat());
  if (worst != 1) state.SkipWithError("pass failed");
  state.SetComplexityN(n);
  state.SetItemsProcessed(state.iterations() * n);
}

// mawk splitting every line of the same file into its fields.
void BM_MawkSplit(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  MakeTcpRoot(n);
  const std::string file = Root(n) + "/proc/net/tcp";
  const char* const argv[] = {"mawk", "{n+=split($0,a,\" \")} END{print n}", file.c_str(), nullptr};
  RunToolCpu(state, argv);
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_NetstatKernelPass)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MawkSplit)->Arg(10000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

// root/var/run/utmp of n user records on pseudo-terminals, each with a host.
const std::string& UtmpRoot(int n) {
  static std::string root;
  root = g_strBase + "/utmp" + std::to_string(n);
  for (const char* d : {"", "/var", "/var/run"}) mkdir((root + d).c_str(), 0755);
  std::string data;
  data.reserve(static_cast<size_t>(n) * sizeof(struct utmp));
  for (int i = 0; i < n; ++i) {
    struct utmp rec;
    std::memset(&rec, 0, sizeof(rec));
    rec.ut_type = USER_PROCESS;
    rec.ut_pid = 1000 + i;
    std::snprintf(rec.ut_line, sizeof(rec.ut_line), "pts/%d", i);
    std::snprintf(rec.ut_id, sizeof(rec.ut_id), "%d", i % 1000);
    std::snprintf(rec.ut_user, sizeof(rec.ut_user), "user%d", i);
    std::snprintf(rec.ut_host, sizeof(rec.ut_host), "10.%d.%d.%d", (i >> 16) & 255, (i >> 8) & 255, i & 255);
    rec.ut_tv.tv_sec = 1700000000 + i * 60;
    data.append(reinterpret_cast<const char*>(&rec), sizeof(rec));
  }
  Spit(root + "/var/run/utmp", data);
  return root;
}

void BM_WhoTable(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  CMM_WHO_Info who(UtmpRoot(n));
  size_t length = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(who.fMGetWhoInfo());
    length = who.fLength();
  }
  if (length < static_cast<size_t>(n) * 20) state.SkipWithError("rows missing");
  state.SetItemsProcessed(state.iterations() * n);
}

// who listing the same file.
void BM_WhoTool(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string file = UtmpRoot(n) + "/var/run/utmp";
  const char* const argv[] = {"who", file.c_str(), nullptr};
  RunToolCpu(state, argv);
  state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(BM_WhoTable)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WhoTool)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/dev/shm") + "/orv-bench-netweb-XXXXXX";
  if (mkdtemp(&tmpl[0]) == nullptr) return 1;
  g_strBase = tmpl;
  setenv("TZ", "UTC", 1);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return std::system(("rm -rf '" + g_strBase + "'").c_str()) == 0 ? 0 : 1;
}

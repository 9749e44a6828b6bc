// Reachability checks: the CPU the ping labor spends per check of 127.0.0.1 (the labor's own
// time plus the timed runner, the ping script and ping it starts), one check alone and 100
// targets checked at once, beside the same runner, script and ping started by hand and beside
// a bare `ping -c 1`; and a 100-target cycle of the TCP connect labor against a listener of the
// benchmark's own, beside the connect script run 100 times in a bash loop, with and without the
// runner. Every time is CPU time (user + system of this process and its children). Run:
// build/bench/bench_reachlabor (use a build without sanitizers; needs ping and bash). The tree
// lives under $TMPDIR (default /dev/shm) and is removed at exit.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ToolCpu.h"
#include "labors/netweb/CConnectLabor.h"
#include "labors/netweb/CIcmpPingLabor.h"
#include "labors/netweb/NetwebSettings.h"

namespace {

std::string g_strBase;  // the temporary folder
int g_nPort = 0;        // the listener's port

bool Copy(const std::string& from, const std::string& to) {
  std::ifstream in(from);
  std::stringstream s;
  s << in.rdbuf();
  FILE* f = std::fopen(to.c_str(), "w");
  if (f == nullptr || !in) return false;
  const std::string text = s.str();
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  std::fclose(f);
  return ok && ::chmod(to.c_str(), 0755) == 0;
}

// <base>/utils/ETC/Runto, <base>/TAVAgent/bin/shell/{n_icmp_ping.sh,LINUX/Chk_connect.sh} as
// shipped, <base>/TAVAgent/aproc/shell; the working directory becomes <base>/TAVAgent/bin.
bool MakeTree() {
  const std::string dist = std::string(ORV_SOURCE_DIR) + "/dist/tree";
  for (const char* d : {"/utils", "/utils/ETC", "/TAVAgent", "/TAVAgent/bin", "/TAVAgent/bin/shell",
                        "/TAVAgent/bin/shell/LINUX", "/TAVAgent/aproc", "/TAVAgent/aproc/shell"}) {
    ::mkdir((g_strBase + d).c_str(), 0755);
  }
  for (const char* f : {"/utils/ETC/Runto", "/TAVAgent/bin/shell/n_icmp_ping.sh",
                        "/TAVAgent/bin/shell/LINUX/Chk_connect.sh"}) {
    if (!Copy(dist + f, g_strBase + f)) return false;
  }
  return ::chdir((g_strBase + "/TAVAgent/bin").c_str()) == 0;
}

// A listener on 127.0.0.1 whose connections a thread of its own accepts and closes.
void StartListener() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof(a);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(fd, 512) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return;
  }
  g_nPort = ntohs(a.sin_port);
  std::thread([fd] {
    for (;;) {
      const int c = ::accept(fd, nullptr, nullptr);
      if (c >= 0) ::close(c);
    }
  }).detach();
}

// The ping labor's check of 127.0.0.1, state.range(0) targets at once (one thread each, as the
// labor runs them); the time is the CPU per check.
void BM_PingLaborCheck(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  CIcmpPingLabor labor;
  std::atomic<int> failed{0};
  for (auto _ : state) {
    const double before = AllCpuSeconds();
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&labor, &failed] {
        char ip[] = "127.0.0.1";
        int result = -1;
        labor.fConnectTimeCheck(ip, &result);
        if (result < 0) ++failed;
      });
    }
    for (std::thread& t : threads) t.join();
    state.SetIterationTime((AllCpuSeconds() - before) / n);
  }
  if (failed.load() != 0) state.SkipWithError("a check of 127.0.0.1 failed");
}

// The same runner, script and ping started by hand.
void BM_PingByHand(benchmark::State& state) {
  const char* const argv[] = {"../../utils/ETC/Runto", "30", "./shell/n_icmp_ping.sh", "127.0.0.1", "5", nullptr};
  RunToolCpu(state, argv);
}

// A bare `ping -c 1`.
void BM_PingBare(benchmark::State& state) {
  const char* const argv[] = {"ping", "-n", "-c", "1", "-W", "5", "127.0.0.1", nullptr};
  RunToolCpu(state, argv);
}

// One connect labor cycle: 100 checks of the listener, one after the other.
void BM_ConnectLaborCycle(benchmark::State& state) {
  CConnectLabor labor;
  int failed = 0;
  for (auto _ : state) {
    const double before = AllCpuSeconds();
    for (int i = 0; i < 100; ++i) {
      char ip[] = "127.0.0.1";
      int result = -1;
      labor.fConnectTimeCheck(ip, g_nPort, &result);
      if (result < 0) ++failed;
    }
    state.SetIterationTime(AllCpuSeconds() - before);
  }
  if (failed != 0) state.SkipWithError("a connect to the listener failed");
}

// The connect script 100 times in a bash loop; range(0) 1: each under the timed runner.
void BM_ConnectShellLoop(benchmark::State& state) {
  const std::string runner = state.range(0) == 1 ? "../../utils/ETC/Runto 5 " : "";
  const std::string loop = "for i in $(seq 100); do " + runner + "./shell/LINUX/Chk_connect.sh 127.0.0.1 " +
                           std::to_string(g_nPort) + "; done";
  const char* const argv[] = {"bash", "-c", loop.c_str(), nullptr};
  RunToolCpu(state, argv);
}

BENCHMARK(BM_PingLaborCheck)->Arg(1)->Arg(100)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PingByHand)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PingBare)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectLaborCycle)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConnectShellLoop)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  std::string tmpl = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/dev/shm") + "/orv-bench-reach-XXXXXX";
  if (mkdtemp(&tmpl[0]) == nullptr) return 1;
  g_strBase = tmpl;
  if (!MakeTree()) return 1;
  StartListener();
  if (g_nPort == 0) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return std::system(("rm -rf '" + g_strBase + "'").c_str()) == 0 ? 0 : 1;
}

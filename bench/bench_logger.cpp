// Caller's cost of a log line: direct and thread-mode logger, from one thread and from eight,
// beside a plain fwrite of the same line as the floor, and a call masked off by LOG_MODE.
// Run by hand: build-rel/bench/bench_logger (writes into a temporary folder it removes).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/LogCall.h"

namespace {

std::string g_strDir;
const char kText[] = "session 3 to 127.0.0.1:21001 answered GET with 12 bindings";

CVellLog* Direct() {
  static CVellLog* log = [] {
    auto* l = new CVellLog(2, "BENCH", 7);
    l->fSetLogPath((g_strDir + "/direct/").c_str());
    l->fSetLogSize(0, 3);  // one file: the cost of a line, not of rotations
    l->fSetThreadChk(1);
    return l;
  }();
  return log;
}

CVellLog* Threaded() {
  static CVellLog* log = [] {
    auto* l = new CVellLog(2, "BENCH", 7, 1);
    l->fSetLogPath((g_strDir + "/thread/").c_str());
    l->fSetLogSize(0, 3);
    l->fSetThreadChk(1);
    return l;
  }();
  return log;
}

void BM_FwriteFloor(benchmark::State& state) {
  static FILE* out = std::fopen((g_strDir + "/floor.log").c_str(), "a");
  char line[256];
  const int n = std::snprintf(line, sizeof(line), "[101112][INFO][bench_logger.cpp][42]%s\n", kText);
  for (auto _ : state) {
    std::fwrite(line, 1, static_cast<size_t>(n), out);
    std::fflush(out);  // the logger makes one write call per line
  }
}
BENCHMARK(BM_FwriteFloor)->Threads(1)->Threads(8)->UseRealTime();

// A passing normal line. In thread mode the writer is paced at one line per 5 ms, so past the
// first 500 lines a burst costs the caller the queue check and the drop count.
void BM_Log(benchmark::State& state, CVellLog* (*logger)()) {
  logger();
  for (auto _ : state) {
    g_pclVellLog = logger();
    ORV_LOGN(LOG_MOD_UNI, LOG_ITEM_UNI_UNI, "%s", kText);
  }
}
BENCHMARK_CAPTURE(BM_Log, Direct, Direct)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK_CAPTURE(BM_Log, ThreadMode, Threaded)->Threads(1)->Threads(8)->UseRealTime();

void BM_LogMaskedOff(benchmark::State& state) {
  Direct();
  for (auto _ : state) {
    g_pclVellLog = Direct();
    ORV_LOGD(LOG_MOD_UNI, LOG_ITEM_UNI_UNI, "%s %d", kText, 42);
  }
}
BENCHMARK(BM_LogMaskedOff)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  char tmpl[] = "/tmp/orv-bench-log-XXXXXX";
  if (mkdtemp(tmpl) == nullptr) return 1;
  g_strDir = tmpl;
  std::filesystem::create_directories(g_strDir + "/direct");
  std::filesystem::create_directories(g_strDir + "/thread");
  CVellLog::fSetLogModeBit("NORMAL");  // normal and error lines on, debug lines off
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  g_pclVellLog = nullptr;
  delete Threaded();
  delete Direct();
  std::filesystem::remove_all(g_strDir);
  return 0;
}

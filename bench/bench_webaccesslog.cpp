// The web monitor's job thread reading an access log: one look over a million-line log with the
// reading pause off, beside mawk counting per IP and URL and summing the sizes of the same file;
// and the byte rate with the default pause (2000). Run by hand:
//   bench_webaccesslog [--benchmark_filter=...]   (needs mawk; the logs are written once into
//   $TMPDIR)
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "labors/netweb/WebAccessLog.h"

namespace {

// n common-format lines over 10,000 client IPs and 5,000 URLs (about 82 bytes each), written once.
std::string LogFile(size_t n) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string path =
      std::string(tmp != nullptr ? tmp : "/tmp") + "/bench_webaccesslog_" + std::to_string(n) + ".log";
  if (::access(path.c_str(), R_OK) == 0) return path;
  FILE* f = std::fopen(path.c_str(), "w");
  std::mt19937 rng(43);
  for (size_t i = 0; i < n; ++i) {
    const unsigned ip = rng() % 10000, url = rng() % 5000;
    std::fprintf(f, "10.%u.%u.7 - - [17/Dec/2026:10:00:00 +0000] \"GET /page%u.html HTTP/1.1\" 200 %u\n", ip / 256,
                 ip % 256, url, static_cast<unsigned>(rng() % 100000));
  }
  std::fclose(f);
  return path;
}

// One reader's look at the whole of log: the job's position at 0 in a file it has not seen.
void WholeLook(const std::string& log, int sleepCount, benchmark::State* state) {
  CWebJob job;
  fWebJobInit(&job.m_stInfo, 1, 0, 0);
  std::snprintf(job.m_stInfo.m_strLogPattern, sizeof(job.m_stInfo.m_strLogPattern), "%s", log.c_str());
  job.m_stInfo.m_nThreadFirstFlag = 1;
  CWebLogReader reader(&job, "/nonexistent/bin", sleepCount, 10);
  reader.fPull();
  reader.fpagelogGtr();
  if (reader.fInterval().m_nTotalRequestCnt == 0) state->SkipWithError("nothing counted");
}

void BM_ThreadLookWithoutPause(benchmark::State& state) {
  const std::string log = LogFile(static_cast<size_t>(state.range(0)));
  for (auto _ : state) WholeLook(log, 1000000000, &state);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_ThreadLookWithoutPause)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MawkCountsTheSameLog(benchmark::State& state) {
  const std::string log = LogFile(static_cast<size_t>(state.range(0)));
  const std::string cmd =
      "mawk '{ ip[$1]++; url[$7]++; sum += $10 } END { print sum }' " + log + " > /dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("mawk failed");
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * state.range(0)));
}
BENCHMARK(BM_MawkCountsTheSameLog)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The default pause: the byte rate of one look over 60,000 lines (about 5 MB), as a counter.
void BM_PacedByteRate(benchmark::State& state) {
  const std::string log = LogFile(60000);
  FILE* f = std::fopen(log.c_str(), "r");
  std::fseek(f, 0, SEEK_END);
  const double bytes = static_cast<double>(std::ftell(f));
  std::fclose(f);
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    WholeLook(log, 2000, &state);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["MB_per_s"] = bytes * static_cast<double>(state.iterations()) / seconds / 1e6;
  // The rule's own rate: 2001 pieces of 255 bytes every 200 ms.
  state.counters["rule_MB_per_s"] = 2001.0 * 255.0 / 0.2 / 1e6;
}
BENCHMARK(BM_PacedByteRate)->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

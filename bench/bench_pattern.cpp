// Pattern expressions over a log file: build-rel/bench/bench_pattern (a build without
// sanitizers). One million 120-byte lines are written to a temporary file; each benchmark
// reads the file line by line and matches a 3-leaf expression; grep -c -F of one literal over
// the same file stands beside them for scale.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "PatternLog.h"
#include "common/CStrPattern.h"
#include "common/CStrRULPattern.h"

namespace {

using patternlog::kLines;
using patternlog::LogFile;
const char* const kExpr = "((error)|(fail.*disk))&(NOT:debug)";

template <typename Pattern>
void BM_MatchFile(benchmark::State& state) {
  const std::string& file = LogFile();
  Pattern p;
  if (p.fPatternComp(kExpr) != 1) state.SkipWithError("expression does not compile");
  long matched = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(file.c_str(), "r");
    char line[4096];
    matched = 0;
    while (std::fgets(line, sizeof(line), f) != nullptr) {
      line[std::strcspn(line, "\n")] = '\0';
      matched += p.fPatternEx(line);
    }
    std::fclose(f);
  }
  state.counters["matched"] = static_cast<double>(matched);
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_GrepCountFixed(benchmark::State& state) { patternlog::GrepCount(state, {"-c", "-F", "error"}); }

}  // namespace

BENCHMARK_TEMPLATE(BM_MatchFile, CStrPattern)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MatchFile, CStrRULPattern)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepCountFixed)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

// The regular-expression log monitor over a log file: build-rel/bench/bench_logregex (a build
// without sanitizers, pauses off). A string item "fail.*disk" and a numeric item with one
// capture read the million-line file of bench_pattern from its start, side by side with grep
// -c -P of the same expressions and a bare compile-once JIT loop over the same lines.
#include <benchmark/benchmark.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "PatternLog.h"
#include "labors/logmon/CLogRegexLabor.h"
#include "labors/logmon/LogMonSettings.h"
#include "messaging/CQapData.h"

namespace {

using patternlog::kLines;
using patternlog::LogFile;

const char* const kString = "fail.*disk";
const char* const kNumeric = "host(\\d+)";

// A labor holding item 1, read from the start of the file at each iteration.
void RunItem(benchmark::State& state, const std::string& text, bool numeric) {
  g_nLogMonitorWaitCount = INT_MAX;  // pauses off
  CLogRegexLabor labor;
  if (labor.fLogRegexLoad(2, text.c_str()) != 1) {
    state.SkipWithError("item refused");
    return;
  }
  _ST_LOGREGEXMONITOR_INFO* item = labor.m_LogRegexMap.begin()->second;
  int events = 0;
  for (auto _ : state) {
    item->m_nFirstFlag = 0;
    item->m_lOffSet = 0;
    CQapData message;
    events = numeric ? labor.fNumericalCompare(item, &message) : labor.fStringCompare(item, &message);
  }
  state.counters["events"] = events;
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_StringItem(benchmark::State& state) {
  RunItem(state,
          "{\"index\":1,\"monitortype\":0,\"createtype\":0,\"logtype\":2,\"logfile\":\"" + LogFile() +
              "\",\"logpattern\":\"1\\u0003\\u001f~" + kString + "\"}",
          false);
}

void BM_NumericItem(benchmark::State& state) {
  RunItem(state,
          "{\"index\":1,\"monitortype\":1,\"createtype\":0,\"logtype\":2,\"compare\":5,\"logfile\":\"" + LogFile() +
              "\",\"regex\":\"host(\\\\d+)\",\"logpattern\":\"1\\u0003\\u001f~990\"}",
          true);
}

// The floor: fgets and a compile-once JIT match of each line, nothing else.
void BM_JitLoop(benchmark::State& state) {
  CLogRegex regex;
  regex.fCompile(kString, std::strlen(kString));
  CLogRegexBlock block;
  long matched = 0;
  for (auto _ : state) {
    FILE* f = std::fopen(LogFile().c_str(), "r");
    char line[4096];
    matched = 0;
    while (std::fgets(line, sizeof(line), f) != nullptr) {
      const size_t n = std::strcspn(line, "\n");
      matched += regex.fMatch(line, n, block.fGet()) > 0 ? 1 : 0;
    }
    std::fclose(f);
  }
  state.counters["matched"] = static_cast<double>(matched);
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_GrepP(benchmark::State& state) { patternlog::GrepCount(state, {"-c", "-P", kString}); }
void BM_GrepPNumeric(benchmark::State& state) { patternlog::GrepCount(state, {"-c", "-P", kNumeric}); }

}  // namespace

BENCHMARK(BM_StringItem)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_JitLoop)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepP)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NumericItem)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepPNumeric)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

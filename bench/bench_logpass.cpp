// A text-log monitor thread's pass over bench_pattern's file (one million 120-byte lines), pauses
// off, beside grep over the same file: one row with one literal, case kept (against grep -c -F)
// and lowered (against grep -c -F -i); and a pass with the default pauses, for its rate.
// build-rel/bench/bench_logpass (use a build without sanitizers).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "PatternLog.h"
#include "labors/logmon/CLogRULFileList.h"
#include "labors/logmon/CSelfFilterList.h"
#include "labors/logmon/LogEventQueue.h"
#include "labors/logmon/LogMonPass.h"
#include "labors/logmon/LogMonSettings.h"
#include "labors/logmon/LogOffsetHold.h"

namespace {

using patternlog::kLines;
using patternlog::LogFile;

// One pass of a fresh row (read whole at its first look) over the file, per iteration.
void PassOverFile(benchmark::State& state, const std::string& file, long lines, int caseFlag, bool blockMode,
                  int waitCount) {
  char dir[] = "/tmp/orv_bench_logpass_XXXXXX";
  if (mkdtemp(dir) == nullptr) std::abort();
  const int savedWait = g_nLogMonitorWaitCount;
  const int savedSave = g_nLogMonitorRestartEventSaveFlag;
  g_nLogMonitorWaitCount = waitCount;
  g_nLogMonitorRestartEventSaveFlag = 0;
  CLogOffsetHold hold;
  CLogMonPass pass(&hold, nullptr, nullptr, dir);
  LogMonPassOptions options;
  options.m_bBlockMode = blockMode;
  options.m_nLowerMax = 4096;
  int queued = 0;
  for (auto _ : state) {
    state.PauseTiming();
    CLogRULFileList rows;
    // Log type 2: the whole file at the first look.
    rows.fAddLogFile(1, file.c_str(), 1, 2, 1, "EMPTY", "", 0, 0, caseFlag, 1);
    rows.fAddLogPattern(1, "error");
    state.ResumeTiming();
    pass.fPass(&rows, options, 2, &queued);
    state.PauseTiming();
    fClearLogEventQueues();
    hold.fForget(1);
    state.ResumeTiming();
  }
  state.counters["matched"] = static_cast<double>(queued);
  state.SetItemsProcessed(state.iterations() * lines);
  g_nLogMonitorWaitCount = savedWait;
  g_nLogMonitorRestartEventSaveFlag = savedSave;
  rmdir(dir);
}

// The first 20,000 lines of the file, in a file of their own (removed at exit).
const std::string& ShortFile() {
  static const std::string path = [] {
    const std::string file = LogFile() + ".short";
    FILE* in = std::fopen(LogFile().c_str(), "r");
    FILE* out = std::fopen(file.c_str(), "w");
    if (in == nullptr || out == nullptr) std::abort();
    char line[4096];
    for (int i = 0; i < 20000 && std::fgets(line, sizeof(line), in) != nullptr; ++i) std::fputs(line, out);
    std::fclose(in);
    std::fclose(out);
    static std::string keep = file;
    std::atexit([] { std::remove(keep.c_str()); });
    return file;
  }();
  return path;
}

// Block mode: no cap of 100 matches per pass, so every matching line becomes an event.
void BM_PassLiteral(benchmark::State& state) { PassOverFile(state, LogFile(), kLines, 1, true, 1 << 30); }
void BM_PassLowered(benchmark::State& state) { PassOverFile(state, LogFile(), kLines, 0, true, 1 << 30); }
// Line mode with the default pause count (a 200-ms nap per 1,000 255-byte pieces) over 20,000
// lines: about 4 s.
void BM_PassDefaultPauses(benchmark::State& state) {
  PassOverFile(state, ShortFile(), 20000, 1, false, g_nLogMonitorWaitCount);
}
void BM_GrepCountFixed(benchmark::State& state) { patternlog::GrepCount(state, {"-c", "-F", "error"}); }
void BM_GrepCountFixedIgnoreCase(benchmark::State& state) {
  patternlog::GrepCount(state, {"-c", "-F", "-i", "error"});
}

}  // namespace

BENCHMARK(BM_PassLiteral)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepCountFixed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PassLowered)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepCountFixedIgnoreCase)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PassDefaultPauses)->Unit(benchmark::kSecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();

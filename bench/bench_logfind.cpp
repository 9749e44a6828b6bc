// Log reading of the column-log service and the customer event log against their command-line
// peers on the same files: a log find whose five matches lie in the last 1% of a 1,000,000-line
// log against `grep -m5 -F`, and one read-and-parse pass of the customer event log (pauses and
// hand-overs off) against `awk -F',+'` computing the same texts.
// Run by hand: build-rel/bench/bench_logfind
#include <cstdio>
#include <cstdlib>
#include <string>

#include <benchmark/benchmark.h>

#include "labors/filemon/CColumnLogServiceLabor.h"
#include "labors/filemon/CLogFileList.h"
#include "labors/filemon/CTamEventLogLabor.h"

namespace {

constexpr int kLines = 1000000;

// A temporary folder with the two logs; removed at the end.
class Logs {
 public:
  Logs() {
    char tmpl[] = "/tmp/orv-bench-XXXXXX";
    m_dir = mkdtemp(tmpl);
    find = m_dir + "/find.log";
    events = m_dir + "/events.log";
    FILE* f = std::fopen(find.c_str(), "w");
    FILE* e = std::fopen(events.c_str(), "w");
    for (int i = 0; i < kLines; ++i) {
      const bool hit = i >= kLines - kLines / 100 && (i % 2000) == 0;
      std::fprintf(f, "%d,app,%s,request served in %d ms,host%d\n", i, hit ? "DISKFULL" : "INFO", i % 977, i % 13);
      std::fprintf(e, "APP%d,x,ORDER%d,y,DBX,%s failure,disk %d gone\n", i % 7, i % 101,
                   i % 5 == 0 ? "CRITICAL" : "INFO", i);
    }
    std::fclose(f);
    std::fclose(e);
    conf = m_dir + "/config";
    FILE* c = std::fopen(conf.c_str(), "w");
    std::fprintf(c, "LOG_TYPE=2\nLOG_CHECK_TYPE=1\nLOG_NAME_PATTERN_1=%s\n", events.c_str());
    std::fclose(c);
  }
  ~Logs() { std::system(("rm -rf '" + m_dir + "'").c_str()); }
  std::string find, events, conf;

 private:
  std::string m_dir;
};

Logs& Files() {
  static Logs logs;
  return logs;
}

const std::string kSeparator = std::string(",") + "\x03\x1f~" + "NULL" + "\x03\x1f~";

void BM_LogFindLast1Percent(benchmark::State& state) {
  Files();  // the logs are written before the timing starts
  CColumnLogServiceLabor labor;
  const std::string pattern = std::string("1") + "\x03\x1f|" + "DISKFULL";
  for (auto _ : state) {
    labor.fGetLogFileList()->fFreeAll();
    labor.fGetLogFileList()->fAddLogFile(1, Files().find.c_str(), 1, 1);
    labor.fGetLogFileList()->fAddLogPattern(1, pattern.c_str());
    const_cast<char*>(labor.fGetFindResult())[0] = '\0';
    if (labor.fFindLogPatternNum(kSeparator.c_str(), 0) != 5) state.SkipWithError("not five lines");
  }
}
BENCHMARK(BM_LogFindLast1Percent)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepM5(benchmark::State& state) {
  const std::string command = "grep -m5 -F DISKFULL '" + Files().find + "' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("grep failed");
  }
}
BENCHMARK(BM_GrepM5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_EventLogPass(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    CTamEventLogLabor labor;
    labor.m_strConfPath = Files().conf;
    labor.m_lPieceNapUs = 0;
    labor.m_bHandOver = false;
    labor.fGetConfInfo();
    state.ResumeTiming();
    labor.fTamGatherLog();
  }
}
BENCHMARK(BM_EventLogPass)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_AwkEventTexts(benchmark::State& state) {
  const std::string command =
      "grep '[a-z0-9]' '" + Files().events +
      "' | awk -F',+' '{lv=0; if(index($6,\"INFO\"))lv=1; else if(index($6,\"WARNING\"))lv=2; "
      "else if(index($6,\"MINOR\"))lv=3; else if(index($6,\"CRITICAL\"))lv=4; else if(index($6,\"FATAL\"))lv=5; "
      "s=index($1,\"DB\")?$5:$3; m=\"\"; for(i=7;i<=NF;i++) m=m (i>7?\",\":\"\") $i; "
      "printf \"%d|%s %s %s\\n\", lv, s, m, $1}' > /dev/null";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("awk failed");
  }
}
BENCHMARK(BM_AwkEventTexts)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

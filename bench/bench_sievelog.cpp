// The column logger's pass over a generated 1,000,000-line, 93 MB CSV log, beside grep and
// mawk on the same file: build-bench/bench/bench_sievelog 2>/dev/null (a build without
// sanitizers; the reading pauses write a line to standard error). Each pass reads the whole
// file (an entry of type 1); the pauses go through a clock that counts them instead of
// sleeping. Counters: allocations per pass (operator new and the project's malloc and calloc
// calls), pauses and chunks read per pass.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "AllocCount.h"
#include "common/Clock.h"
#include "tools/sievelog/CSievelog.h"

extern char** environ;

namespace {

constexpr int kLines = 1000000;

// Wall time from the system; pauses counted, not slept.
class CountingClock : public CClockSource {
 public:
  void now(struct timeval* tv) override { gettimeofday(tv, nullptr); }
  void sleepUs(long us) override {
    ++m_lPauses;
    m_llSleptUs += us;
  }
  long m_lPauses = 0;
  long long m_llSleptUs = 0;
};
CountingClock g_clClock;

struct Files {
  std::string dir;
  std::string log;
  long long chunks = 0;  // chunks of 255 characters a whole reading takes
  long long bytes = 0;
};

// The CSV log (time, method, path, a number below 10000, status, client), written once.
const Files& TheFiles() {
  static const Files files = [] {
    char dir[] = "/tmp/orv_bench_sievelog_XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    Files f;
    f.dir = dir;
    f.log = f.dir + "/access.csv";
    ::mkdir((f.dir + "/result").c_str(), 0755);
    FILE* out = std::fopen(f.log.c_str(), "w");
    if (out == nullptr) std::abort();
    static const char* const kMethods[] = {"GET", "POST", "GET", "PUT", "GET", "POST", "DELETE", "GET"};
    static const char* const kClients[] = {"curl/8.5.0", "Mozilla/5.0 (X11)", "python-requests/2.31", "Go-http-client/1.1"};
    unsigned seed = 47;
    for (int i = 0; i < kLines; ++i) {
      seed = seed * 1103515245u + 12345u;
      const unsigned r = seed >> 8;
      char line[256];
      const int n = std::snprintf(line, sizeof(line),
                                  "2024-01-01 %02d:%02d:%02d,%s,/shop/item/%06u/detail?session=%08x,%u,%u,%s\n",
                                  (i / 3600) % 24, (i / 60) % 60, i % 60, kMethods[r % 8], r % 1000000,
                                  r * 2654435761u, (r >> 3) % 10000, 200 + (r >> 5) % 4 * 100, kClients[(r >> 7) % 4]);
      std::fwrite(line, 1, static_cast<size_t>(n), out);
      f.chunks += (n + 254) / 255;
      f.bytes += n;
    }
    std::fclose(out);
    static std::string keep = f.dir;
    std::atexit([] { std::system(("rm -rf '" + keep + "'").c_str()); });
    return f;
  }();
  return files;
}

// A logger of one type-1 entry over the log: the line pattern and a number pattern.
std::unique_ptr<CSievelog> Logger(const std::string& pattern, const std::string& number) {
  const Files& f = TheFiles();
  const std::string sep = "\x03\x1f~";
  const std::string conf = f.dir + "/servicelog.conf";
  FILE* out = std::fopen(conf.c_str(), "w");
  std::fprintf(out,
               "LOG_MODE=NOLOG\nLOG_PATH=%s/\nLOG_VALIDDAY=2\nOUTPUT_PATH=%s/result/\nLINE_WAIT_CNT=5000000\n"
               "PRINT=OFF\nLOG01_NAME=%s\nLOG01_TYPE=1\nLOG01_CHECK_TYPE=1\nLOG01_PATTERN=%s\n"
               "LOG01_DELIMITOR=,%sNULL\nLOG01_NUMBER_PATTERN=%s\nLOG01_CHAR_PATTERN=NULL\n"
               "LOG01_DATE_PATTERN=NULL\nLOG01_SECLOG_LEVEL_CNT=NULL\n",
               f.dir.c_str(), f.dir.c_str(), f.log.c_str(), pattern.c_str(), sep.c_str(), number.c_str());
  std::fclose(out);
  auto s = std::make_unique<CSievelog>();
  if (s->fSetConfManager(conf.c_str()) != 1 || fMakeVellLog(s->fGetConfManager()) != 1 || s->fLoadConfInfo() != 1) {
    return nullptr;
  }
  return s;
}

// Passes of one configuration: allocations, pauses and chunks per pass.
void Passes(benchmark::State& state, const std::string& pattern, const std::string& number) {
  fgClockSet(&g_clClock);
  auto s = Logger(pattern, number);
  if (s == nullptr) {
    state.SkipWithError("the logger does not load");
    return;
  }
  s->fLogGather();  // sizes the buffers
  const long allocs = fgBenchAllocs();
  const long pauses = g_clClock.m_lPauses;
  for (auto _ : state) s->fLogGather();
  state.counters["allocs"] = benchmark::Counter(static_cast<double>(fgBenchAllocs() - allocs),
                                                benchmark::Counter::kAvgIterations);
  state.counters["pauses"] = benchmark::Counter(static_cast<double>(g_clClock.m_lPauses - pauses),
                                                benchmark::Counter::kAvgIterations);
  state.counters["chunks"] = static_cast<double>(TheFiles().chunks);
  state.counters["MB"] = static_cast<double>(TheFiles().bytes) / 1e6;
  state.SetItemsProcessed(state.iterations() * kLines);
  fgClockSet(nullptr);
}

void BM_SievelogLinePattern(benchmark::State& state) { Passes(state, "POST", "NULL"); }
// A number pattern that never hits, so no result limit ends the tests: every POST line (or
// every line) has its column 4 cut and compared.
void BM_SievelogLinePatternNumberTest(benchmark::State& state) {
  Passes(state, "POST", "4\x03\x1f~1\x03\x1f~99999\x03\x1f~1\x03\x1f~\x03\x1f~");
}
void BM_SievelogEveryLineNumberTest(benchmark::State& state) {
  Passes(state, "NULL", "4\x03\x1f~1\x03\x1f~99999\x03\x1f~1\x03\x1f~\x03\x1f~");
}

// Runs a program with its standard output to a file.
void Spawn(benchmark::State& state, std::initializer_list<const char*> args, const std::string& output) {
  std::vector<char*> argv;
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    state.SkipWithError("the program can't be run");
  } else {
    int status = 0;
    waitpid(pid, &status, 0);
  }
  posix_spawn_file_actions_destroy(&actions);
}

void BM_GrepCountPost(benchmark::State& state) {
  const Files& f = TheFiles();
  // The count goes to a file: with its output on /dev/null grep stops at the first match.
  for (auto _ : state) Spawn(state, {"grep", "-c", "-F", "POST", f.log.c_str()}, f.dir + "/grep.out");
  state.SetItemsProcessed(state.iterations() * kLines);
}

void BM_MawkColumn4(benchmark::State& state) {
  const Files& f = TheFiles();
  for (auto _ : state) Spawn(state, {"mawk", "-F,", "$4>4900", f.log.c_str()}, "/dev/null");
  state.SetItemsProcessed(state.iterations() * kLines);
}

}  // namespace

BENCHMARK(BM_GrepCountPost)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SievelogLinePattern)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MawkColumn4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SievelogLinePatternNumberTest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SievelogEveryLineNumberTest)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

// Log following and the repeated-message filter: the newest of 100,000 directory entries
// beside find | sort | tail, one read pass over a 120 MB log of 1 million lines beside
// grep -c '', and the filter question with 1, 1,000 and 10,000 distinct texts:
// build-rel/bench/bench_logfollow (a build without sanitizers; the files go to $TMPDIR or /tmp).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "NewestFileBench.h"
#include "labors/logmon/CLogFollow.h"
#include "labors/logmon/CSelfFilterList.h"
#include "labors/logmon/LogLineReader.h"
#include "labors/logmon/LogMonSettings.h"

namespace {

std::string Scratch() { return BenchScratch("bench-logfollow"); }

const std::string& ManyEntries() { return BenchManyEntries(Scratch()); }

// 1 million lines of 120 bytes.
const std::string& BigLog() {
  static std::string path;
  if (path.empty()) {
    path = Scratch() + "/big.log";
    FILE* f = std::fopen(path.c_str(), "w");
    std::string line(119, 'x');
    for (int i = 0; i < 1000000; ++i) {
      const std::string number = std::to_string(i);
      line.replace(0, number.size(), number);
      std::fputs(line.c_str(), f);
      std::fputc('\n', f);
    }
    std::fclose(f);
  }
  return path;
}

void BM_NewestFile100k(benchmark::State& state) {
  const std::string dir = ManyEntries() + "/";
  CLogFollow follow;
  std::string chosen;
  for (auto _ : state) {
    follow.fNewestFile(dir, "app_*.log", &chosen);
    benchmark::DoNotOptimize(chosen);
  }
}
BENCHMARK(BM_NewestFile100k)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_NewestFileFindSortTail(benchmark::State& state) { BenchFindSortTail(state, ManyEntries()); }
BENCHMARK(BM_NewestFileFindSortTail)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PassOver120MB(benchmark::State& state) {
  const std::string path = BigLog();
  CLogLineReader reader;
  unsigned long long lines = 0;
  for (auto _ : state) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    CLogLineReader::Pass pass;
    reader.fReadFrom(fd, 0, true, [&](const char*, size_t kept, unsigned long long) { lines += kept > 0; }, &pass);
    close(fd);
  }
  benchmark::DoNotOptimize(lines);
}
BENCHMARK(BM_PassOver120MB)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_GrepCount120MB(benchmark::State& state) {
  // Not to /dev/null: grep stops at the first match when it sees its output discarded.
  const std::string command = "grep -c '' " + BigLog() + " > " + Scratch() + "/grep.out";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}
BENCHMARK(BM_GrepCount120MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The question for texts already in the filter (repeats, the common case), cycling through n
// distinct texts.
void BM_FilterQuestion(benchmark::State& state) {
  g_nFilteringInterval = 300;
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> texts;
  for (int i = 0; i < n; ++i) texts.push_back("Mar  5 10:00:00 host app[123]: message number " + std::to_string(i));
  CSelfFilterList filter;
  for (const std::string& t : texts) filter.fAddFilter(1000, t.c_str());
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(filter.fAddFilter(1001, texts[i].c_str()));
    if (++i == texts.size()) i = 0;
  }
}
BENCHMARK(BM_FilterQuestion)->Arg(1)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();

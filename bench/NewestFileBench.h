// What the file benchmarks share: a scratch folder; for the newest-file choice a directory of
// 100,000 entries and the find | sort | tail reference it is measured against.
#pragma once

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

// A scratch folder "<TMPDIR or /tmp>/<prefix>-XXXXXX", made once.
inline std::string BenchScratch(const char* prefix) {
  static std::string dir;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    dir = mkdtemp(name.data()) != nullptr ? name.data() : "/tmp";
  }
  return dir;
}

// Creates path (empty) with the modification and access time when.
inline void BenchTouch(const std::string& path, long when) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  struct timespec times[2] = {{when, 0}, {when, 0}};
  futimens(fd, times);
  close(fd);
}

// scratch/many, 100,000 entries: every other one matches app_*.log, with spread modification
// times. Made once.
inline const std::string& BenchManyEntries(const std::string& scratch) {
  static std::string dir;
  if (dir.empty()) {
    dir = scratch + "/many";
    mkdir(dir.c_str(), 0700);
    for (int i = 0; i < 100000; ++i) {
      BenchTouch(dir + (i % 2 == 0 ? "/app_" : "/other_") + std::to_string(i) + ".log",
                 1700000000 + (i * 7919) % 100000);
    }
  }
  return dir;
}

// The reference: find -maxdepth 1 -name 'app_*.log' -printf '%T@ %p' | sort -n | tail -1.
inline void BenchFindSortTail(benchmark::State& state, const std::string& dir) {
  const std::string command =
      "find " + dir + " -maxdepth 1 -name 'app_*.log' -printf '%T@ %p\\n' | sort -n | tail -1 > /dev/null";
  for (auto _ : state) benchmark::DoNotOptimize(std::system(command.c_str()));
}

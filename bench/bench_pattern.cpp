// Pattern expressions over a log file: build-rel/bench/bench_pattern (a build without
// sanitizers). One million 120-byte lines are written to a temporary file; each benchmark
// reads the file line by line and matches a 3-leaf expression; grep -c -F of one literal over
// the same file stands beside them for scale.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/CStrPattern.h"
#include "common/CStrRULPattern.h"

extern char** environ;

namespace {

constexpr int kLines = 1000000;
const char* const kExpr = "((error)|(fail.*disk))&(NOT:debug)";

// The log file, written once and removed at exit.
const std::string& LogFile() {
  static const std::string path = [] {
    char dir[] = "/tmp/orv_bench_pattern_XXXXXX";
    if (mkdtemp(dir) == nullptr) std::abort();
    std::string file = std::string(dir) + "/messages";
    FILE* f = std::fopen(file.c_str(), "w");
    if (f == nullptr) std::abort();
    static const char* const kTexts[] = {
        "kernel: sd 0:0:0:0: [sda] Synchronizing SCSI cache for the attached volume now",
        "sshd[2211]: Accepted publickey for admin from 10.20.30.40 port 52144 ssh2 ok",
        "systemd[1]: Started Session 4711 of user operator on the console terminal ttyS",
        "kernel: EXT4-fs error (device sdb1): htree_dirblock_to_tree: bad entry in dir",
        "app[99]: debug error in cache refresh loop, retrying with the next backend now",
        "multipathd: sdc: fail path on disk array controller B, switching the path group",
    };
    for (int i = 0; i < kLines; ++i) {
      // About 1 line in 50 is of interest; the rest is everyday noise.
      const int pick = (i % 50 == 7) ? 3 + (i / 50) % 3 : (i % 3);
      char line[160];
      const int n = std::snprintf(line, sizeof(line), "Jan 12 03:%02d:%02d host%03d %s", (i / 60) % 60,
                                  i % 60, i % 1000, kTexts[pick]);
      std::fprintf(f, "%-*.*s\n", 119, n < 119 ? n : 119, line);
    }
    std::fclose(f);
    static std::string keep = file;
    std::atexit([] {
      std::remove(keep.c_str());
      rmdir(keep.substr(0, keep.rfind('/')).c_str());
    });
    return file;
  }();
  return path;
}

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

void BM_GrepCountFixed(benchmark::State& state) {
  const std::string& file = LogFile();
  // The count goes to a file: with its output on /dev/null grep stops at the first match.
  const std::string countFile = file + ".count";
  for (auto _ : state) {
    char* argv[] = {const_cast<char*>("grep"), const_cast<char*>("-c"), const_cast<char*>("-F"),
                    const_cast<char*>("error"), const_cast<char*>(file.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, countFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "grep", &actions, nullptr, argv, environ) != 0) {
      state.SkipWithError("grep can't be run");
      break;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  std::remove(countFile.c_str());
  state.SetItemsProcessed(state.iterations() * kLines);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_MatchFile, CStrPattern)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_TEMPLATE(BM_MatchFile, CStrRULPattern)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GrepCountFixed)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();

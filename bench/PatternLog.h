// The log file of the pattern benchmarks: one million 120-byte lines of everyday system-log
// noise, about one in 50 of interest, written once to a temporary file and removed at exit;
// and grep over it, for scale.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

extern char** environ;

namespace patternlog {

constexpr int kLines = 1000000;

// The log file, written once and removed at exit.
inline const std::string& LogFile() {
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

// Runs grep with args over the file once per iteration (the count goes to a file: with its
// output on /dev/null grep stops at the first match).
inline void GrepCount(benchmark::State& state, const std::vector<std::string>& args) {
  const std::string& file = LogFile();
  const std::string countFile = file + ".count";
  std::vector<char*> argv{const_cast<char*>("grep")};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(const_cast<char*>(file.c_str()));
  argv.push_back(nullptr);
  for (auto _ : state) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, countFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "grep", &actions, nullptr, argv.data(), environ) != 0) {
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

}  // namespace patternlog

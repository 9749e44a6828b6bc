// Configuration rewrites racing each other: two processes rewrite one file in a loop while
// this one reads it, and the serialised-command flag.
#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <set>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "common/CConfManager.h"
#include "common/Clock.h"
#include "common/CmdSync.h"
#include "support/TempDir.h"

namespace {

// A clock on which a lock wait of one second takes one real millisecond, so the ten waits
// before a take-over also happen while the writers run.
class FastSleepClock : public CClockSource {
 public:
  void now(struct timeval* tv) override { gettimeofday(tv, nullptr); }
  void sleepUs(long us) override { usleep(static_cast<useconds_t>(us / 1000 > 0 ? us / 1000 : 1)); }
};

constexpr int kPadLines = 300;

std::string Expected(int w1, int w2) {
  std::string s = "# shared settings\nHEAD=1\nW1=" + std::to_string(w1) + "\nW2=" + std::to_string(w2) + "\n";
  for (int i = 0; i < kPadLines; ++i) s += "PAD" + std::to_string(i) + "=" + std::string(40, 'p') + "\n";
  return s + "TAIL=end\n";
}

// Checks a whole file: every line in place, whatever values W1 and W2 hold.
bool IsWhole(const std::string& text) {
  size_t w1 = text.find("\nW1=");
  size_t w2 = text.find("\nW2=");
  if (w1 == std::string::npos || w2 == std::string::npos) return false;
  int v1 = std::atoi(text.c_str() + w1 + 4);
  int v2 = std::atoi(text.c_str() + w2 + 4);
  return text == Expected(v1, v2);
}

int Writer(const std::string& path, const char* key, int rounds) {
  FastSleepClock clock;
  fgClockSet(&clock);
  CConfManager conf;
  if (conf.fFileInfoSet(path.c_str(), nullptr) != 1) return 1;
  for (int i = 1; i <= rounds; ++i) {
    conf.fReFresh();
    if (conf.fUpdateOpt(key, std::to_string(i).c_str()) != 1) return 2;
    if (conf.fFileWrite() != 1) return 3;
  }
  return 0;
}

}  // namespace

TEST(ConfRace, TwoWritersNeverTearOrRemoveTheFile) {
  TempDir dir;
  std::string path = dir.write("shared.conf", Expected(0, 0));
  pid_t writers[2];
  const char* keys[2] = {"W1", "W2"};
  for (int w = 0; w < 2; ++w) {
    writers[w] = fork();
    if (writers[w] == 0) _exit(Writer(path, keys[w], 150));
    ASSERT_GT(writers[w], 0);
  }
  int running = 2, reads = 0;
  int status[2] = {-1, -1};
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (running > 0 && std::chrono::steady_clock::now() < deadline) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "r");
    ASSERT_NE(f, nullptr) << "the file was missing after " << reads << " reads";
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    ASSERT_TRUE(IsWhole(text)) << "torn file after " << reads << " reads:\n" << text.substr(0, 200);
    ++reads;
    for (int w = 0; w < 2; ++w) {
      int st = 0;
      if (status[w] == -1 && waitpid(writers[w], &st, WNOHANG) == writers[w]) {
        status[w] = st;
        --running;
      }
    }
  }
  for (int w = 0; w < 2; ++w) {
    if (status[w] == -1) {
      kill(writers[w], SIGKILL);
      waitpid(writers[w], &status[w], 0);
      FAIL() << "writer " << w << " did not finish in time";
    }
    ASSERT_TRUE(WIFEXITED(status[w]));
    EXPECT_EQ(WEXITSTATUS(status[w]), 0) << "writer " << w;
  }
  EXPECT_GT(reads, 0);
  EXPECT_TRUE(IsWhole(ReadFile(path)));
  // Nothing left beside the file but its backup: no lock, no temporary copy, no output files.
  std::set<std::string> names;
  DIR* d = opendir(dir.path().c_str());
  while (struct dirent* e = readdir(d)) {
    if (e->d_name[0] != '.') names.insert(e->d_name);
  }
  closedir(d);
  EXPECT_EQ(names, (std::set<std::string>{"shared.conf", "shared.conf_b"}));
}

TEST(CmdSync, RunsACommandAndClearsTheFlag) {
  TempDir dir;
  std::string marker = dir.file("ran");
  EXPECT_EQ(fgCmdSyncRun(("echo some output; : > '" + marker + "'").c_str()), 1);
  EXPECT_EQ(access(marker.c_str(), F_OK), 0);
  EXPECT_EQ(g_nCmdSync.load(), 0);
  EXPECT_EQ(fgCmdSyncRun(nullptr), -1);
}

TEST(CmdSync, SecondEntrantWaitsForTheFirst) {
  fgCmdSyncEnter("first");
  std::atomic<bool> entered{false};
  std::thread second([&] {
    fgCmdSyncEnter("second");
    entered = true;
    fgCmdSyncLeave();
  });
  usleep(100000);
  EXPECT_FALSE(entered.load());
  fgCmdSyncLeave();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!entered.load() && std::chrono::steady_clock::now() < deadline) usleep(10000);
  second.join();
  EXPECT_TRUE(entered.load());
  EXPECT_EQ(g_nCmdSync.load(), 0);
}

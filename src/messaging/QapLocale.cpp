// Cached reading of "./locale.txt" and the one-time run of "./localechk.sh".
#include "messaging/QapLocale.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "common/Clock.h"

extern char** environ;

namespace {

const char* const kLocaleFile = "./locale.txt";
const char* const kLocaleScript = "./localechk.sh";

struct LocaleCache {
  std::mutex mutex;
  bool fileKnown = false;  // fileValue belongs to the file identity below
  struct timespec mtime = {0, 0};
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  int fileValue = 0;
  bool scriptRan = false;
  int scriptValue = 0;
  bool looked = false;  // lastValue holds what the look at lastLookUs decided
  long long lastLookUs = 0;
  int lastValue = 0;
};

// The file is looked at no more than once a second: a look is a system call, and every message
// asks for the selector.
constexpr long long kLookEveryUs = 1000000;

LocaleCache& Cache() {
  static LocaleCache cache;
  return cache;
}

// The number after the first "=" of a line: leading blanks, digits up to the first other one.
int NumberAfterEq(const char* eq) {
  const char* p = eq + 1;
  while (*p == ' ' || *p == '\t') ++p;
  long long v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + (*p - '0');
    if (v > INT_MAX) v = INT_MAX;
  }
  return static_cast<int>(v);
}

// Lines of up to 255 characters; the first that holds "=" decides. 0 when none does.
int ReadSelector(FILE* fp) {
  char line[256];
  while (std::fgets(line, sizeof line, fp) != nullptr) {
    const char* eq = std::strchr(line, '=');
    if (eq != nullptr) return NumberAfterEq(eq);
  }
  return 0;
}

int ReadFileSelector() {
  FILE* fp = std::fopen(kLocaleFile, "re");
  if (fp == nullptr) return -1;
  int v = ReadSelector(fp);
  std::fclose(fp);
  return v;
}

// Runs the script directly (no shell) with its standard output on a pipe.
int RunScriptSelector() {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return 0;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
  char* const argv[] = {const_cast<char*>(kLocaleScript), nullptr};
  pid_t pid = -1;
  int rc = posix_spawn(&pid, kLocaleScript, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  ::close(fds[1]);
  if (rc != 0) {
    ::close(fds[0]);
    return 0;
  }
  int v = 0;
  FILE* fp = ::fdopen(fds[0], "r");
  if (fp != nullptr) {
    v = ReadSelector(fp);
    std::fclose(fp);
  } else {
    ::close(fds[0]);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return v;
}

}  // namespace

namespace {

int LookSelector(LocaleCache& c) {
  struct stat st;
  if (::stat(kLocaleFile, &st) == 0) {
    if (c.fileKnown && st.st_mtim.tv_sec == c.mtime.tv_sec && st.st_mtim.tv_nsec == c.mtime.tv_nsec &&
        st.st_dev == c.dev && st.st_ino == c.ino && st.st_size == c.size) {
      return c.fileValue;
    }
    int v = ReadFileSelector();
    if (v < 0) {  // present but unreadable: no line, and try again next time
      c.fileKnown = false;
      return 0;
    }
    c.fileKnown = true;
    c.mtime = st.st_mtim;
    c.dev = st.st_dev;
    c.ino = st.st_ino;
    c.size = st.st_size;
    c.fileValue = v;
    return v;
  }
  c.fileKnown = false;
  if (!c.scriptRan) {
    c.scriptRan = true;
    c.scriptValue = RunScriptSelector();
  }
  return c.scriptValue;
}

}  // namespace

int fgLocaleSelector() {
  LocaleCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  const long long now = fgClockNowUs();
  // A clock set back counts as a second gone by.
  if (c.looked && now >= c.lastLookUs && now - c.lastLookUs < kLookEveryUs) return c.lastValue;
  c.lastValue = LookSelector(c);
  c.lastLookUs = now;
  c.looked = true;
  return c.lastValue;
}

void fgLocaleSelectorReset() {
  LocaleCache& c = Cache();
  std::lock_guard<std::mutex> lock(c.mutex);
  c.fileKnown = false;
  c.fileValue = 0;
  c.scriptRan = false;
  c.scriptValue = 0;
  c.looked = false;
}

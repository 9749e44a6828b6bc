// Starting and waiting for programs without a shell, and the companion programs' signals.
#include "tools/shared/ToolProcess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>

#include "common/CaughtSignals.h"

extern char** environ;

namespace {

void IgnoreSignal(int) {}

// Starts path with argv, no signal blocked, the file actions applied (none when null); search
// looks path up on PATH. The child's process id, or -1 (errno set).
pid_t Spawn(const char* path, char* const argv[], const posix_spawn_file_actions_t* actions, bool search) {
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return -1;
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t child = -1;
  const int err = search ? posix_spawnp(&child, path, actions, &attr, argv, environ)
                         : posix_spawn(&child, path, actions, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (err != 0) {
    errno = err;
    return -1;
  }
  return child;
}

}  // namespace

pid_t fgToolSpawn(const char* path, char* const argv[]) { return Spawn(path, argv, nullptr, false); }

int fgToolWait(pid_t child) {
  int status = 0;
  for (;;) {
    if (::waitpid(child, &status, 0) == child) return status;
    if (errno != EINTR) return -1;
  }
}

int fgToolLogLevel(const char* mode) {
  if (mode == nullptr) return 0;
  if (std::strcmp(mode, "DEBUG") == 0) return 1;
  if (std::strcmp(mode, "NORMAL") == 0) return 2;
  if (std::strcmp(mode, "ERROR") == 0) return 3;
  return 0;
}

int fgToolRun(const char* path, const char* arg) { return fgToolRunArgs(path, {arg}); }

int fgToolRunArgs(const char* path, const std::vector<const char*>& args, const char* stdoutFile, bool search,
                  const char* dir, const char* stderrFile) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(path));
  for (const char* a : args) argv.push_back(const_cast<char*>(a));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return -1;
  if (stdoutFile != nullptr) {
    posix_spawn_file_actions_addopen(&actions, 1, stdoutFile, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0644);
  }
  if (stderrFile != nullptr) {
    posix_spawn_file_actions_addopen(&actions, 2, stderrFile, O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW, 0644);
  }
  if (dir != nullptr) posix_spawn_file_actions_addchdir_np(&actions, dir);
  const pid_t child = Spawn(path, argv.data(), &actions, search);
  const int e = errno;
  posix_spawn_file_actions_destroy(&actions);
  if (child < 0) {
    errno = e;
    return -1;
  }
  return fgToolWait(child);
}

namespace {

// Installs handler for the given signals and onCrash for SIGSEGV and SIGBUS, all of them
// blocked while either handler runs.
void InstallSignals(const int* signals, int count, void (*handler)(int), void (*onCrash)(int)) {
  static const int kCrash[] = {SIGSEGV, SIGBUS};
  struct sigaction act {};
  sigemptyset(&act.sa_mask);
  for (int i = 0; i < count; ++i) sigaddset(&act.sa_mask, signals[i]);
  for (int s : kCrash) sigaddset(&act.sa_mask, s);
  act.sa_flags = 0;
  act.sa_handler = handler;
  for (int i = 0; i < count; ++i) ::sigaction(signals[i], &act, nullptr);
  act.sa_handler = onCrash;
  for (int s : kCrash) ::sigaction(s, &act, nullptr);
}

}  // namespace

void fgToolSignals(const int* ignored, int count, void (*onCrash)(int)) {
  InstallSignals(ignored, count, IgnoreSignal, onCrash);
}

void fgToolRecordSignals(const int* noted, int count, void (*onCrash)(int)) {
  InstallSignals(noted, count, fgSignalRecord, onCrash);
}

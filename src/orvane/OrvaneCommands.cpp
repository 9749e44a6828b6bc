// Running an outside program's words and the file identity that waiters compare.
#include "orvane/OrvaneCommands.h"

#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace {
// How often a stoppable wait looks at its stop flag, in milliseconds.
constexpr int kStopLookMs = 100;
// Longest standard input text fgRunWithInput takes, its line feed excluded.
constexpr size_t kInputMax = 4095;

int StatusOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

// Waits for pid: the status it ended with, or -1.
int WaitFor(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return StatusOf(status);
}

// Starts argv[0] with the words of argv, every signal unblocked, and actions (null: none) done
// in the program before it runs. 0 with pid set, or the error number posix_spawn gives.
int Spawn(const char* const argv[], const posix_spawn_file_actions_t* actions, pid_t* pid) {
  posix_spawnattr_t attr;
  const int made = ::posix_spawnattr_init(&attr);
  if (made != 0) return made;
  sigset_t none;
  sigemptyset(&none);
  ::posix_spawnattr_setsigmask(&attr, &none);
  ::posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  const int spawned = ::posix_spawn(pid, argv[0], actions, &attr, const_cast<char* const*>(argv), environ);
  ::posix_spawnattr_destroy(&attr);
  return spawned;
}

// Starts argv with the program's descriptor childFd on one end of a new pipe: the program's
// standard output on the write end (childFd 1) or its standard input on the read end
// (childFd 0), every signal unblocked. 1 with pid set and ours the other end of the pipe,
// close-on-exec; -1 when the pipe or the program could not be made (nothing left open).
int SpawnOnPipe(const char* const argv[], int childFd, pid_t* pid, int* ours) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return -1;
  const int theirs = childFd == STDOUT_FILENO ? fds[1] : fds[0];
  *ours = childFd == STDOUT_FILENO ? fds[0] : fds[1];
  posix_spawn_file_actions_t actions;
  if (::posix_spawn_file_actions_init(&actions) != 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    return -1;
  }
  // dup2 clears close-on-exec on the copy the program keeps.
  ::posix_spawn_file_actions_adddup2(&actions, theirs, childFd);
  const int spawned = Spawn(argv, &actions, pid);
  ::posix_spawn_file_actions_destroy(&actions);
  ::close(theirs);
  if (spawned != 0) {
    ::close(*ours);
    return -1;
  }
  return 1;
}
}  // namespace

int fgRunAndWait(const char* const argv[], const std::atomic<bool>* stop) {
  if (argv == nullptr || argv[0] == nullptr) return -1;
  pid_t pid = 0;
  if (Spawn(argv, nullptr, &pid) != 0) return -1;
  if (stop == nullptr) return WaitFor(pid);
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return StatusOf(status);
    if (done < 0 && errno != EINTR) return -1;
    if (stop->load(std::memory_order_acquire)) {
      ::kill(pid, SIGTERM);
      return WaitFor(pid);
    }
    ::poll(nullptr, 0, kStopLookMs);
  }
}

std::string fgShownCommand(const char* const argv[]) {
  std::string text;
  for (int i = 0; argv[i] != nullptr; ++i) {
    if (i > 0) text += ' ';
    text += argv[i];
  }
  return text;
}

int fgRunReadLines(const char* const argv[], const std::function<void(const char* line)>& line) {
  if (argv == nullptr || argv[0] == nullptr) return -1;
  pid_t pid = 0;
  int fd = -1;
  if (SpawnOnPipe(argv, STDOUT_FILENO, &pid, &fd) != 1) return -1;
  if (FILE* out = ::fdopen(fd, "r")) {
    char* text = nullptr;
    size_t cap = 0;
    ssize_t got;
    while ((got = ::getline(&text, &cap, out)) > 0) {
      if (text[got - 1] == '\n') text[got - 1] = '\0';
      line(text);
    }
    std::free(text);
    std::fclose(out);
  } else {
    ::close(fd);
  }
  return WaitFor(pid);
}

int fgRunWithInput(const char* const argv[], const std::string& input) {
  if (argv == nullptr || argv[0] == nullptr || input.size() >= kInputMax) return -1;
  pid_t pid = 0;
  int fd = -1;
  if (SpawnOnPipe(argv, STDIN_FILENO, &pid, &fd) != 1) return -1;
  // The line fits the pipe's buffer: written whole at once, whether the program reads it or
  // not. A program that ended early makes the write fail with EPIPE, which is its own outcome.
  std::string line = input + "\n";
  const sigset_t pipeOnly = [] {
    sigset_t s;
    sigemptyset(&s);
    sigaddset(&s, SIGPIPE);
    return s;
  }();
  sigset_t old;
  ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &old);
  ssize_t written;
  do {
    written = ::write(fd, line.data(), line.size());
  } while (written < 0 && errno == EINTR);
  if (written < 0 && errno == EPIPE) {
    // Take the pending SIGPIPE of this write before the mask goes back.
    const struct timespec zero = {0, 0};
    ::sigtimedwait(&pipeOnly, nullptr, &zero);
  }
  ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ::explicit_bzero(&line[0], line.size());
  ::close(fd);
  return WaitFor(pid);
}

ST_FILE_STAMP::ST_FILE_STAMP(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0) return;
  exists = true;
  ino = st.st_ino;
  sec = st.st_mtim.tv_sec;
  nsec = st.st_mtim.tv_nsec;
}

// The crash path: the descriptor that follows the logger's file, lines formatted by hand and
// written with write(2), the frames, the stack-dump script and the guard.
#include "common/CrashLog.h"

#include <execinfo.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "common/ProcessFlags.h"

namespace {

constexpr int kMaxFrames = 30;
constexpr long kQueueStepMs = 10;
constexpr long kQueueStallMs = 100;  // a writer that takes no line for this long is stuck
constexpr long kQueueMaxMs = 3000;

// The crash descriptor (-1 until a logger opened a file) and the logger whose file it follows.
// Changed only under g_clFollowLock by ordinary code; the handler reads the number alone.
std::atomic<int> g_nCrashFd{-1};
std::atomic<const void*> g_pOwner{nullptr};
std::mutex g_clFollowLock;
std::atomic<long> g_lUtcOffset{0};
// Lines ever queued to and written by writer threads.
std::atomic<long long> g_llQueued{0};
std::atomic<long long> g_llWritten{0};
std::atomic<int> g_nDumpMs{30000};
std::atomic<int> g_nTotalMs{40000};
// The thread in the crash path (0: none) and the stack-dump script it runs (0: none).
std::atomic<long> g_lCrashTid{0};
std::atomic<pid_t> g_nDumpPid{0};
static_assert(std::atomic<long>::is_always_lock_free && std::atomic<pid_t>::is_always_lock_free &&
                  std::atomic<long long>::is_always_lock_free,
              "the handler may not take a lock");

long MonotonicMs() {
  struct timespec ts;
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * 1000L + ts.tv_nsec / 1000000L;
}

void SleepMs(long ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void WriteAll(int fd, const char* data, size_t length) {
  while (length > 0) {
    const ssize_t done = ::write(fd, data, length);
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return;
    data += done;
    length -= static_cast<size_t>(done);
  }
}

// "[HHMMSS][INFO][" in local time from the system clock and the logger's UTC offset.
void Head(CCrashText* line) {
  struct timespec ts;
  ::clock_gettime(CLOCK_REALTIME, &ts);
  long day = (static_cast<long>(ts.tv_sec) + g_lUtcOffset.load(std::memory_order_relaxed)) % 86400L;
  if (day < 0) day += 86400L;
  const long parts[3] = {day / 3600, day / 60 % 60, day % 60};
  char hms[6];
  for (int i = 0; i < 3; ++i) {
    hms[2 * i] = static_cast<char>('0' + parts[i] / 10);
    hms[2 * i + 1] = static_cast<char>('0' + parts[i] % 10);
  }
  line->Add("[").Add(hms, sizeof(hms)).Add("][INFO][");
}

void Emit(CCrashText* line, const CCrashText& text) {
  line->Add(text.Data(), text.Length()).Add("\n");
  const int fd = g_nCrashFd.load(std::memory_order_acquire);
  if (g_nPrint == 1) WriteAll(STDERR_FILENO, line->Data(), line->Length());
  if (fd >= 0) WriteAll(fd, line->Data(), line->Length());
}

// Ends the process with status 1 and takes the stack-dump script, when one runs, with it.
[[noreturn]] void EndNow() {
  const pid_t dump = g_nDumpPid.load();
  if (dump > 0) ::kill(-dump, SIGKILL);
  ::_exit(1);
}

// Ends the process when the crash path overran its time.
void GuardExpired(int) { EndNow(); }

}  // namespace

CCrashText& CCrashText::Add(const char* text) { return Add(text != nullptr ? text : "", text != nullptr ? std::strlen(text) : 0); }

CCrashText& CCrashText::Add(const char* text, size_t length) {
  const size_t room = sizeof(m_strText) - 1 - m_nLength;
  if (length > room) length = room;
  std::memcpy(m_strText + m_nLength, text, length);
  m_nLength += length;
  m_strText[m_nLength] = '\0';
  return *this;
}

CCrashText& CCrashText::Int(long value) {
  char digits[24];
  size_t n = 0;
  long rest = value < 0 ? value : -value;  // the negative side holds LONG_MIN too
  do {
    digits[sizeof(digits) - 1 - n++] = static_cast<char>('0' - rest % 10);
    rest /= 10;
  } while (rest != 0);
  if (value < 0) digits[sizeof(digits) - 1 - n++] = '-';
  return Add(digits + sizeof(digits) - n, n);
}

CCrashText& CCrashText::Hex(unsigned long value) {
  char digits[24];
  size_t n = 0;
  do {
    digits[sizeof(digits) - 1 - n++] = "0123456789abcdef"[value & 0xf];
    value >>= 4;
  } while (value != 0);
  return Add(digits + sizeof(digits) - n, n);
}

int fgCrashLogFollow(int fd, const void* owner) {
  std::lock_guard<std::mutex> hold(g_clFollowLock);
  int crash = g_nCrashFd.load();
  if (crash < 0) {
    // A descriptor of its own, above the standard three, for the life of the process.
    crash = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (crash < 0) return -1;
    g_nCrashFd.store(crash, std::memory_order_release);
  } else if (::dup3(fd, crash, O_CLOEXEC) < 0) {
    return -1;
  }
  g_pOwner.store(owner);
  return 1;
}

void fgCrashLogForget(const void* owner) {
  std::lock_guard<std::mutex> hold(g_clFollowLock);
  const int crash = g_nCrashFd.load();
  if (crash < 0 || g_pOwner.load() != owner) return;
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null < 0) return;
  ::dup3(null, crash, O_CLOEXEC);
  ::close(null);
  g_pOwner.store(nullptr);
}

void fgCrashLogSetUtcOffset(long seconds) { g_lUtcOffset.store(seconds, std::memory_order_relaxed); }

void fgCrashLogQueued() { g_llQueued.fetch_add(1, std::memory_order_acq_rel); }

void fgCrashLogWritten() { g_llWritten.fetch_add(1, std::memory_order_acq_rel); }

bool fgCrashLogUnpaced() { return g_lCrashTid.load(std::memory_order_relaxed) != 0; }

void fgCrashSetLimits(int dumpMs, int totalMs) {
  g_nDumpMs.store(dumpMs);
  g_nTotalMs.store(totalMs);
}

void fgCrashEnter() {
  const long self = ::syscall(SYS_gettid);
  long none = 0;
  if (!g_lCrashTid.compare_exchange_strong(none, self)) {
    if (none == self) EndNow();  // this thread faulted again inside the path
    // Another thread writes the crash log and ends the process (or its guard does).
    for (;;) ::pause();
  }
  struct sigaction guard {};
  guard.sa_handler = GuardExpired;
  sigemptyset(&guard.sa_mask);
  ::sigaction(SIGALRM, &guard, nullptr);
  const long total = g_nTotalMs.load();
  struct itimerval limit {};
  limit.it_value.tv_sec = total / 1000;
  limit.it_value.tv_usec = (total % 1000) * 1000;
  ::setitimer(ITIMER_REAL, &limit, nullptr);
  // A second fault must reach the handler again (which ends the process above) rather than
  // wait behind its mask, which would let the kernel end the process by the signal.
  sigset_t faults;
  sigemptyset(&faults);
  sigaddset(&faults, SIGSEGV);
  sigaddset(&faults, SIGBUS);
  sigaddset(&faults, SIGALRM);
  ::sigprocmask(SIG_UNBLOCK, &faults, nullptr);
}

void fgCrashLogCode(const char* code, const CCrashText& text) {
  CCrashText line;
  Head(&line);
  line.Add(code).Add("]");
  Emit(&line, text);
}

void fgCrashLogAt(const char* file, int line, const CCrashText& text) {
  CCrashText out;
  Head(&out);
  out.Add(file).Add("][").Int(line).Add("]");
  Emit(&out, text);
}

void fgCrashLogFrames(const char* file, int line, bool symbols) {
  void* frames[kMaxFrames];
  const int n = ::backtrace(frames, kMaxFrames);
  // Symbol texts come through a pipe: backtrace_symbols_fd writes them without allocating.
  char names[8192];
  size_t used = 0;
  int pipefd[2];
  if (symbols && ::pipe2(pipefd, O_CLOEXEC | O_NONBLOCK) == 0) {
    ::backtrace_symbols_fd(frames, n, pipefd[1]);
    ::close(pipefd[1]);
    for (;;) {
      const ssize_t got = ::read(pipefd[0], names + used, sizeof(names) - 1 - used);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      used += static_cast<size_t>(got);
    }
    ::close(pipefd[0]);
  }
  size_t at = 0;
  for (int i = 0; i < n; ++i) {
    CCrashText text;
    text.Add("[").Int(i).Add("]:[0x").Hex(reinterpret_cast<uintptr_t>(frames[i]) & 0xffffffffu).Add("]");
    if (symbols) {
      size_t end = at;
      while (end < used && names[end] != '\n') ++end;
      text.Add(" ").Add(names + at, end - at);
      at = end < used ? end + 1 : end;
    }
    fgCrashLogAt(file, line, text);
  }
}

int fgCrashRunScript(const char* script, const char* file, int line, bool log, void (*eachLine)(const char* text)) {
  int out[2];
  int go[2];  // the script starts once its process is known here, so an end can take it along
  if (::pipe2(out, O_CLOEXEC) != 0) return -1;
  if (::pipe2(go, O_CLOEXEC) != 0) {
    const int err = errno;
    ::close(out[0]);
    ::close(out[1]);
    errno = err;
    return -1;
  }
  CCrashText pid;
  pid.Int(static_cast<long>(::getpid()));
  const long deadline = MonotonicMs() + g_nDumpMs.load();
  // _Fork runs no fork handlers and takes no lock that another thread may hold.
  const pid_t child = ::_Fork();
  if (child == 0) {
    ::setpgid(0, 0);
    ::close(go[1]);
    char mark;
    while (::read(go[0], &mark, 1) < 0 && errno == EINTR) {
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::dup2(out[1], STDOUT_FILENO);
    char* const argv[] = {const_cast<char*>(script), const_cast<char*>(pid.Data()), nullptr};
    ::execv(script, argv);
    ::_exit(127);
  }
  const int forkErr = errno;
  ::close(out[1]);
  ::close(go[0]);
  if (child < 0) {
    ::close(out[0]);
    ::close(go[1]);
    errno = forkErr;
    return -1;
  }
  ::setpgid(child, child);  // whichever of the two comes first
  g_nDumpPid.store(child);
  ::close(go[1]);
  char text[256];
  size_t used = 0;
  auto flush = [&]() {
    if (log) {
      CCrashText one;
      one.Add(text, used);
      fgCrashLogAt(file, line, one);
      text[used] = '\0';
      if (eachLine != nullptr) eachLine(text);
    }
    used = 0;
  };
  bool inTime = true;
  for (;;) {
    const long left = deadline - MonotonicMs();
    if (left <= 0) {
      inTime = false;
      break;
    }
    struct pollfd p = {out[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;  // the deadline is checked above
    char chunk[512];
    const ssize_t n = ::read(out[0], chunk, sizeof(chunk));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n; ++i) {
      if (chunk[i] == '\n') {
        flush();
      } else {
        text[used++] = chunk[i];
        if (used == sizeof(text) - 1) flush();
      }
    }
  }
  if (used > 0) flush();
  ::close(out[0]);
  // The script closed its output: it gets what is left of its time to end.
  for (;;) {
    const pid_t done = ::waitpid(child, nullptr, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    if (!inTime || MonotonicMs() >= deadline) {
      ::kill(-child, SIGKILL);
      ::kill(child, SIGKILL);
      while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
      }
      g_nDumpPid.store(0);
      return 0;
    }
    SleepMs(kQueueStepMs);
  }
  g_nDumpPid.store(0);
  return inTime ? 1 : 0;
}

void fgCrashDrainQueue() {
  const long long goal = g_llQueued.load();
  const long start = MonotonicMs();
  long lastMove = start;
  long long last = g_llWritten.load();
  while (last < goal) {
    const long now = MonotonicMs();
    if (now - start >= kQueueMaxMs || now - lastMove >= kQueueStallMs) return;
    SleepMs(kQueueStepMs);
    const long long written = g_llWritten.load();
    if (written != last) lastMove = MonotonicMs();
    last = written;
  }
}

void fgCrashExit() { EndNow(); }

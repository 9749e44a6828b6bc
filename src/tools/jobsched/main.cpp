// jobsched HOME_DIR: the command-file scheduler daemon of one scheduler home. Checks its
// argument, puts itself in the background and runs the home's command files until its status
// file is removed or two hours pass without a command.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/StdDescriptors.h"
#include "tools/jobsched/JobSched.h"
#include "tools/shared/ToolProcess.h"

namespace {

// A crash ends the daemon with a line in its log and a non-zero status.
void OnCrash(int signo) {
  CJobSchedLog::fCrashLine(signo == SIGBUS ? "Catched SIGBUS signal" : "Catched SIGSEGV signal");
  ::_exit(128 + signo);
}

}  // namespace

// 255 on a wrong call (the reason on standard error), 0 in the parent once the daemon is
// forked; the daemon itself ends with 1 (255 when its status file exists already).
int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  if (argc != 2) {
    std::fprintf(stderr, "usage : %s <home dir>\n", argv[0]);
    return 255;
  }
  struct stat st;
  if (::stat(argv[1], &st) != 0) {
    std::fprintf(stderr, "<%s> dir check error : %s\n", argv[1], std::strerror(errno));
    return 255;
  }
  if (!S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "<%s> is not directory\n", argv[1]);
    return 255;
  }
  const pid_t child = ::fork();
  if (child < 0) {
    std::fprintf(stderr, "<%s> daemon fork error : %s\n", argv[1], std::strerror(errno));
    return 255;
  }
  if (child > 0) return 0;
  static const int kIgnored[] = {SIGINT, SIGHUP, SIGTTIN, SIGTTOU, SIGTSTP, SIGPIPE, SIGALRM};
  fgToolSignals(kIgnored, sizeof(kIgnored) / sizeof(kIgnored[0]), OnCrash);
  return fgJobSchedRun(argv[0], argv[1]);
}

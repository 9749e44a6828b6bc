// Standard-error redirection for print mode, the signal handler and the start-up files.
#include "orvane/OrvaneStatus.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "common/CaughtSignals.h"
#include "common/CommonUtil.h"
#include "common/CrashLog.h"
#include "common/DebugDetail.h"
#include "common/LogCall.h"
#include "orvane/OrvaneGlobals.h"

namespace {

int fOntoStderr(int fd) {
  const int rc = ::dup2(fd, STDERR_FILENO);
  const int saved = errno;
  ::close(fd);
  errno = saved;
  return rc < 0 ? -1 : 1;
}

}  // namespace

int fgRedirectStderrToTerminal(const char* name) {
  if (name == nullptr || std::strstr(name, "..") != nullptr ||
      (std::strncmp(name, "/dev/pts/", 9) != 0 && std::strncmp(name, "/dev/tty", 8) != 0)) {
    errno = EINVAL;
    return -1;
  }
  const int fd = ::open(name, O_WRONLY | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return -1;
  if (::isatty(fd) != 1) {
    ::close(fd);
    errno = ENOTTY;
    return -1;
  }
  return fOntoStderr(fd);
}

int fgRedirectStderrToNull() {
  const int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  return fd < 0 ? -1 : fOntoStderr(fd);
}

void fgSignal_Catch(int signo) {
  if (signo == SIGSEGV || signo == SIGBUS) {
    // A crash is a failure: the exit status says so, and nothing of the process runs on. The
    // line goes out without the logger's locks, which the faulting thread may hold.
    fgCrashEnter();
    fgCrashDrainQueue();
    if (fgLogOn(LOG_ERROR, LOG_MOD_UNI, LOG_ITEM_UNI_UNI) == 1) {
      CCrashText text;
      text.Add("Catched ").Add(fgSignalName(signo)).Add(" signal").Add(fgDebugDetail());
      fgCrashLogCode("UNI", text);
    }
    fgCrashExit();
  }
  fgSignalRecord(signo);
}

int fgSignal_LogPending() {
  return fgSignalForEachPending([](const char* name, int signo) {
    if (fgLogOn(LOG_ERROR, LOG_MOD_UNI, LOG_ITEM_UNI_UNI) != 1) return;
    if (name != nullptr) {
      fgLogCode(LOG_ERROR, "UNI", "Catched %s signal%s", name, fgDebugDetail());
    } else {
      fgLogCode(LOG_ERROR, "UNI", "Catched UNKNOWN:%d signal%s", signo, fgDebugDetail());
    }
  });
}

int fgSignal_Setup() {
  fgSignalInstall(fgSignal_Catch);
  return 1;
}

int fgRunPatchScript() {
  static const char kScript[] = "../../utils/INSTALL/patch.sh";
  struct stat st;
  if (::stat(kScript, &st) != 0) return 0;
  if ((st.st_mode & S_IWOTH) != 0) {
    // Anyone could have put commands in it: it is not run as root.
    g_nPatchRefused = 1;
    return -1;
  }
  if (std::system("../../utils/INSTALL/patch.sh > ../../utils/INSTALL/patch.out 2>&1") == -1) return -1;
  return fgFileMove(kScript, "../../utils/INSTALL/patch.sh_b") == 1 ? 1 : -1;
}

int fgTakeRestartMarker() {
  if (::access("./restart", F_OK) != 0) return 1;
  ::unlink("./restart");
  return 0;
}

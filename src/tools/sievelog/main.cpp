// sievelog <servicelog.conf>: the column logger. Loads its configuration and then runs a gather
// pass every second and keeps ./LoggerAlive fresh, until it is killed. Exits 1 without its
// argument, 0 when the configuration does not let it start; a crash ends it with a line on
// standard error and a non-zero status.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "common/CVellLog.h"
#include "common/ProcessFlags.h"
#include "common/StdDescriptors.h"
#include "tools/shared/ToolProcess.h"
#include "tools/sievelog/CSievelog.h"

namespace {

void OnCrash(int signo) {
  const char* line = signo == SIGBUS ? "sievelog: Catched SIGBUS signal\n" : "sievelog: Catched SIGSEGV signal\n";
  (void)!::write(2, line, std::strlen(line));
  ::_exit(128 + signo);
}

}  // namespace

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  // The logger runs detached: a hang-up, a terminal or a closed pipe does not stop it.
  static const int kIgnored[] = {SIGHUP, SIGTTIN, SIGTTOU, SIGTSTP, SIGPIPE, SIGUSR1, SIGUSR2};
  fgToolSignals(kIgnored, sizeof(kIgnored) / sizeof(kIgnored[0]), OnCrash);
  if (argc < 2) {
    std::fprintf(stderr, "usage: sievelog <servicelog.conf>\n");
    return 1;
  }
  g_nPrint = 0;
  g_pclVellLog = nullptr;
  // One instance for the life of the process: the loop never ends, only a start that fails
  // returns here.
  std::unique_ptr<CSievelog> sievelog(new CSievelog);
  sievelog->fSetConfManager(argv[1]);
  if (fMakeVellLog(sievelog->fGetConfManager()) == 1 && sievelog->fLoadConfInfo() == 1) sievelog->fRun();
  delete g_pclVellLog;
  g_pclVellLog = nullptr;
  return 0;
}

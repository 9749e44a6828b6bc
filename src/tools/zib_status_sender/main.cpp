// zib_status_sender DIR: reads DIR/zib_status.d/zib_status.conf and sends the agent's status
// packet to the manager there twice, 30 seconds apart (by TCP then a "Close" packet); DIR
// "NULL" is the working directory up to its part "zib_status.d". Exits 0; a crash ends it
// with a line on standard error and a non-zero status.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "common/StdDescriptors.h"
#include "tools/shared/ToolProcess.h"
#include "tools/zib_status_sender/ZibStatus.h"

namespace {

void OnCrash(int signo) {
  const char* line = signo == SIGBUS ? "zib_status_sender: signal SIGBUS\n" : "zib_status_sender: signal SIGSEGV\n";
  (void)!::write(2, line, std::strlen(line));
  ::_exit(128 + signo);
}

}  // namespace

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  std::string base;
  if (argc < 2 || fgZibBase(argv[1], &base) != 1) {
    std::fputs("/path/zib_status_sender /path\n", stderr);
    return 0;
  }
  static const int kNoted[] = {SIGHUP, SIGPIPE, SIGALRM, SIGTSTP, SIGTTIN, SIGTTOU, SIGUSR1, SIGUSR2};
  // The log lines of the noted signals come from the run.
  fgToolRecordSignals(kNoted, sizeof(kNoted) / sizeof(kNoted[0]), OnCrash);
  fgZibInit(base);
  fgZibLog("start\n");
  fgZibReadConf(base);
  fgZibBuildPackets();
  return fgZibRun();
}

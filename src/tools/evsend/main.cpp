// evsend [-port N] EVENT-ID FAULT-NO MESSAGE... [-phone=LIST] [-nodeid=ID]: sends one user event
// to the monitoring agent on 127.0.0.1; exit status 1 when the agent took it, else 0.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "common/StdDescriptors.h"
#include "tools/evsend/EvSend.h"
#include "tools/shared/ToolProcess.h"

namespace {

void OnCrash(int signo) {
  const char* line = signo == SIGBUS ? "evsend: Catched SIGBUS signal\n" : "evsend: Catched SIGSEGV signal\n";
  (void)!::write(2, line, std::strlen(line));
  ::_exit(128 + signo);
}

}  // namespace

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  static const int kIgnored[] = {SIGPIPE};
  fgToolSignals(kIgnored, 1, OnCrash);
  return gfEvSendRun(argc, argv);
}

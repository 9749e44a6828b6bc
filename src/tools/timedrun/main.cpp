// timedrun KEY SECONDS COMMAND...: runs the command text (the words joined, each followed by a
// blank) with /bin/sh under a time limit in seconds, from the starter's bin directory, and
// keeps "../aproc/shell/runto_p_KEY" while it runs. Exits 0 (also on a wrong call, which does
// nothing); a crash ends it with a line on standard error and a non-zero status.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "common/StdDescriptors.h"
#include "tools/shared/ToolProcess.h"
#include "tools/timedrun/TimedRun.h"

namespace {

void OnCrash(int signo) {
  const char* line = signo == SIGBUS ? "timedrun: Catched SIGBUS signal\n" : "timedrun: Catched SIGSEGV signal\n";
  (void)!::write(2, line, std::strlen(line));
  ::_exit(128 + signo);
}

}  // namespace

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  // A hang-up or an interrupt from a terminal does not stop the runner.
  static const int kIgnored[] = {SIGINT, SIGHUP, SIGTTIN, SIGTTOU, SIGTSTP, SIGPIPE, SIGALRM};
  fgToolSignals(kIgnored, sizeof(kIgnored) / sizeof(kIgnored[0]), OnCrash);
  if (argc < 3) return 0;
  if (const char* fault = fgTimedRunKeyFault(argv[1])) {
    std::fprintf(stderr, "timedrun: job key <%s> %s\n", argv[1], fault);
    return 0;
  }
  fgTimedRunChildSignal();
  CTimedRun run(argv[1], fgTimedRunLimit(argv[2]), fgTimedRunCommand(argc - 3, argv + 3));
  return run.fRun();
}

// ptyrun WORD...: runs the words (joined, each followed by a blank) as a shell command with its
// standard output and error on a pseudo-terminal, and prints what the terminal shows as it
// comes. Exits 0.
#include <signal.h>
#include <unistd.h>

#include <cstring>

#include "common/StdDescriptors.h"
#include "tools/ptyrun/PtyRun.h"
#include "tools/shared/ToolProcess.h"

namespace {

void OnCrash(int signo) {
  const char* line = signo == SIGBUS ? "ptyrun: Catched SIGBUS signal\n" : "ptyrun: Catched SIGSEGV signal\n";
  (void)!::write(2, line, std::strlen(line));
  ::_exit(128 + signo);
}

}  // namespace

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  // A reader of our output that goes away does not end the run: the command runs to its end.
  static const int kIgnored[] = {SIGPIPE};
  fgToolSignals(kIgnored, 1, OnCrash);
  fgPtyRun(fgPtyRunCommand(argc - 1, argv + 1), 1);
  return 0;
}

// ftpship <ftpinfo.conf>: uploads the previous day's file named in the configuration to its FTP
// server and leaves the outcome in ./ftpstatus. Exits 1 after a normal run (and without its
// argument, after the usage), 0 when a time limit struck, 128 + the signal after a crash.
#include <signal.h>

#include <cstdio>

#include "common/StdDescriptors.h"
#include "tools/ftpship/CFtpship.h"
#include "tools/shared/ToolProcess.h"

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  // A hang-up, a terminal or a closed connection only interrupts the call in progress: a broken
  // connection shows as a failed send, and the limits are deadlines of the FTP calls.
  static const int kIgnored[] = {SIGINT, SIGHUP, SIGTTIN, SIGTTOU, SIGTSTP, SIGPIPE, SIGALRM};
  fgToolSignals(kIgnored, sizeof(kIgnored) / sizeof(kIgnored[0]), fgFtpshipCrash);
  if (argc < 2) {
    std::fprintf(stderr, "usage: ftpship <ftpinfo.conf>\n");
    return 1;
  }
  CFtpship ship;
  return ship.FStartSend(argv[1]);
}

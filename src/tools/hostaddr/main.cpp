// hostaddr SERVER_IP SERVER_PORT: prints "LOCALIP=<address>", the local IPv4 address with which
// this host reaches the server (for the installation scripts). Exit status 0, or 1 on a wrong
// call.
#include <cstdio>

#include "common/StdDescriptors.h"
#include "tools/hostaddr/HostAddr.h"

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  const int status = fgHostAddrRun(argc, argv);
  std::fflush(stdout);
  return status;
}

// statrix [option [cycle [count]]]: prints the figures of one metric domain pass after pass
// (1 CPU, 2 load, 3 memory, 4 file systems, 5 disk I/O, 6 network, 7 processes, 8 VM, 9 all of
// 1-8, 10 other hardware, 11 HBA, 12 GPU), run from the monitoring agent's bin folder.
// ORV_HOST_ROOT, when set, is the root of the host paths the readers read. Exits 0.
#include <cstdio>
#include <cstdlib>

#include "common/StdDescriptors.h"
#include "tools/statrix/Statrix.h"

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  statrix::fgStatrixSettings();
  int option = 0;
  int cycle = 1;
  int count = 0;
  const int args = statrix::fgParseArgs(argc, argv, &option, &cycle, &count);
  if (args == 0) {
    statrix::fgUsage(stderr);
    return 0;
  }
  if (args < 0) {
    std::fprintf(stderr, "statrix: option, cycle (0-86400) and count are decimal numbers of 0 or more\n");
    statrix::fgUsage(stderr);
    return 0;
  }
  const char* root = std::getenv("ORV_HOST_ROOT");
  statrix::CStatrix tool(root != nullptr ? root : "", stdout, stderr);
  tool.test_lib(option, cycle, count);
  return 0;
}

// procrix [cycle] [x] [count]: scans the process table twice, cycle seconds apart (count 1:
// once), and prints one line per process on the second scan: user, pid, %CPU, %MEM, VSZ and
// RSS in KB, command line. Run from the monitoring agent's bin folder; ORV_HOST_ROOT, when
// set, is the root of the host paths it reads. Exits 0.
#include <cstdio>
#include <cstdlib>

#include "common/Clock.h"
#include "common/StdDescriptors.h"
#include "tools/procrix/Procrix.h"

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  procrix::fgProcrixSettings();
  int cycle = 1;
  int count = 0;
  if (procrix::fgParseArgs(argc, argv, &cycle, &count) < 0) {
    std::fprintf(stderr, "procrix: usage: procrix [cycle] [x] [count], cycle (0-86400) and count decimal numbers\n");
    return 0;
  }
  const char* root = std::getenv("ORV_HOST_ROOT");
  procrix::test_lib(root != nullptr ? root : "", cycle, count, stdout, stderr, [](long us) { fgUSleep(us); });
  return 0;
}

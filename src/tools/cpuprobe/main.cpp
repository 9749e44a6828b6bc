// cpuprobe: prints "ZARVCPU|implementation|type|clock|count" from the "cpu_info" kernel
// statistics (here a `kstat -p` dump named by CPUPROBE_KSTAT_DUMP). Exits 1 after the line, 255
// after an error message.
#include <cstdio>

#include "common/StdDescriptors.h"
#include "tools/cpuprobe/CpuProbe.h"

int main() {
  fgKeepStdDescriptors();
  const int rc = fCpuProbe(stdout);
  std::fflush(stdout);
  return rc == 1 ? 1 : 255;
}

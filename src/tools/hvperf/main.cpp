// hvperf CPUCOUNT: one esxtop sample of the hypervisor console into ../aproc/shell/vmware_esx.dat,
// its known counters printed as "name:value" and "column|value" lines. Exits 0, or 255 after
// the usage or a file message.
#include "common/StdDescriptors.h"
#include "tools/hvperf/HvPerf.h"

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  return fgHvPerfMain(argc, argv);
}

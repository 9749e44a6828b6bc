// vmprocperf: the hypervisor's virtual machines of ../aproc/shell/vmware_esx.dat (hvperf's
// sample) printed as process-table rows. No arguments; exits 0, or 255 without a sample.
#include "common/StdDescriptors.h"
#include "tools/vmprocperf/VmProcPerf.h"

int main() {
  fgKeepStdDescriptors();
  return fgVmProcPerfMain();
}

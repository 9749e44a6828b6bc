// vmnicinfo: the hypervisor's physical adapters of ./shell/LINUX/ifconfig.sh's listing, one
// "name,address,MTU,speed-in-kb/s" line each, on standard output. No arguments; exits 0.
#include "common/StdDescriptors.h"
#include "tools/vmnicinfo/VmNicInfo.h"

int main() {
  fgKeepStdDescriptors();
  return fgVmNicInfoMain();
}

// bootregctl: adds ("-d=<install path> -add[=<rc file>]") or removes ("-del[=<dir>]",
// "<install path> -del[=<rc file>]") the agents' start at boot through the installation
// script AgentConf.sh. Exit status 1 after a success message, else 0.
#include <cstdio>

#include "common/StdDescriptors.h"
#include "tools/bootregctl/BootReg.h"

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  const int status = fgBootRegRun(argc, argv);
  std::fflush(stdout);
  return status;
}

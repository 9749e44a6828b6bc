// pcilist [debug]: writes the PCI devices of /proc/pci to ../aproc/shell/pcilist.dat; a single
// argument of 1 prints what it reads and writes on standard error. Exits 0 in every case.
#include <cstdlib>

#include "common/StdDescriptors.h"
#include "tools/pcilist/Pcilist.h"

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  const int debug = argc == 2 ? std::atoi(argv[1]) : 0;
  CPcilist list;
  list.fPcilist(debug);
  return 0;
}

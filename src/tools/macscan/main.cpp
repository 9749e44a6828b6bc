// macscan [-net=<prefix,...>] [-all] [-netdeny=<prefix,...>]: prints the first interface's MAC
// address, every MAC (-all), every IPv4 address (-all with -net= or -netdeny=), or the one
// address chosen by the -net= prefixes. Exits 0, or 255 when the interface list cannot be read.
#include <cstdio>

#include "common/StdDescriptors.h"
#include "tools/macscan/Macscan.h"

int main(int argc, char** argv) {
  fgKeepStdDescriptors();
  MacscanOptions options;
  fgMacscanOptions(argc, argv, &options);
  const int rc = fMacscan(options, stdout);
  std::fflush(stdout);
  return rc == 0 ? 0 : 255;
}
